/*
 * Composes the texts of the About box from two sources: build facts fixed at construction, and
 * provider states asked of the application model on each read. A change of install status in the
 * model is passed on as runtimesChanged, which makes views read the runtimes again. Opening the
 * logs folder is the one action, and its outcome is kept as an error text.
 */
#include "ui/settings/AboutPresenter.h"

#include "engine/AppModel.h"
#include "model/AgentProvider.h"
#include "platform/AppLog.h"
#include "platform/AppPaths.h"
#include "platform/DesktopHandoff.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/settings/SettingsRules.h"

#include <QCoreApplication>

namespace kestrove::ui::settings {

// The model is held by reference and must outlive this presenter.
AboutPresenter::AboutPresenter(engine::AppModel &model, Build build, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_build(std::move(build))
{
    connect(
        &m_model, &engine::AppModel::installStatusChanged, this, &AboutPresenter::runtimesChanged);
}

AboutPresenter::Build AboutPresenter::thisBuild()
{
    // The version is read from the running application, so it has to be set there before this
    // call.
    return { QCoreApplication::applicationVersion(), rules::buildNumber(),
        QStringLiteral(KESTROVE_GIT_COMMIT), QStringLiteral(KESTROVE_GIT_DATE),
        QStringLiteral(KESTROVE_LICENSE) };
}

QString AboutPresenter::versionText() const
{
    return QStringLiteral("Version ") + rules::appVersion(m_build.version, m_build.number);
}

QString AboutPresenter::buildText() const
{
    // Without a commit the date is dropped too, since it would say nothing by itself.
    if (m_build.commit.isEmpty())
        return {};
    QString text = QStringLiteral("Build ") + m_build.commit;
    if (!m_build.date.isEmpty())
        text += QStringLiteral(" of ") + m_build.date;
    return text;
}

QString AboutPresenter::licenceText() const
{
    const QString own = m_build.licence.isEmpty()
        ? QStringLiteral("No licence was set for this build.")
        : QStringLiteral("Licence: ") + m_build.licence;
    // qVersion() names the Qt library loaded at run time, which can differ from the one compiled
    // against.
    return own
        + QStringLiteral("\nBuilt with Qt %1, used under the GNU LGPL v3.")
              .arg(QString::fromLatin1(qVersion()));
}

QString AboutPresenter::runtimesText() const
{
    QStringList found;
    bool checking = false;
    // The Tasklet webhook is a cloud hand-off, not a runtime on this computer.
    for (model::AgentProvider provider : model::allCases<model::AgentProvider>()) {
        if (provider == model::AgentProvider::tasklet)
            continue;
        const ProviderStatusDescriptor status = SettingsPresenter::statusOf(m_model, provider);
        if (status.isDetected())
            found << rules::providerTitle(provider) + QStringLiteral(": ") + status.label;
        else if (status.state == ProviderStatusDescriptor::State::checking)
            checking = true;
    }
    // Found runtimes take precedence over a running check: with one detected and another still
    // checking, only the detected one is listed.
    if (!found.isEmpty())
        return found.join(u'\n');
    if (checking)
        return QStringLiteral("Looking for runtimes…");
    return QStringLiteral("None found; see Settings → Providers.");
}

QString AboutPresenter::logsFolder() const
{
    return platform::AppPaths::logsDir();
}

void AboutPresenter::openLogsFolder()
{
    const QString folder = platform::AppLog::ensureFolder();
    const QString error = platform::DesktopHandoff::shared().open(folder)
        ? QString()
        : platform::DesktopHandoff::openRefusedMessage(folder);
    // A repeated identical failure emits nothing, while a success after a failure clears the text
    // and does emit.
    if (error == m_errorText)
        return;
    m_errorText = error;
    Q_EMIT errorTextChanged();
}

} // namespace kestrove::ui::settings
