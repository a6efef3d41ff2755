/*
 * Keeps a prompt, a format and three visibility flags in step with the application model, which is
 * reached through the library model. setLibrary connects the model's signals to the refresh
 * methods; each of these works out one flag again and signals only when it flips. Generating,
 * stopping, opening and trashing run the other way, into that same application model, and do
 * nothing while no library is set. The column arithmetic stands apart and depends on nothing but
 * the width.
 */
#include "ui/imagine/ImagineSectionPresenter.h"

#include "ui/imagine/ImagineLibraryModel.h"

#include "engine/AppModel.h"
#include "model/AppSection.h"
#include "platform/DesktopHandoff.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kestrove::ui::imagine {

ImagineSectionPresenter::GridLayout ImagineSectionPresenter::gridLayoutFor(double width)
{
    // Adding one gap to the inner width lets every column count as tile plus gap. A width of 1000
    // leaves 964 inside, and 978 / 244 floors to 4 columns of 230.5 each.
    const double inner = std::max(0.0, width - 2 * kInset);
    GridLayout layout;
    // As many columns of the minimum width as fit, then widened to share the width, but
    // never past the maximum; what is left over goes evenly to both sides.
    layout.columns = std::max(1, int(std::floor((inner + kSpacing) / (kMinimumTile + kSpacing))));
    // The forced single column may be narrower than kMinimumTile: a width of 100 leaves 64 inside,
    // so its tile is 64 wide.
    const double shared = (inner - (layout.columns - 1) * kSpacing) / layout.columns;
    layout.tileWidth = std::max(0.0, std::min(kMaximumTile, shared));
    // Room is left over only when the maximum caps a lone column. A width of 500 leaves 464
    // inside, the tile stops at 360, and the spare 104 puts the leading edge at 18 + 52 = 70.
    const double used = layout.columns * layout.tileWidth + (layout.columns - 1) * kSpacing;
    layout.leading = kInset + std::max(0.0, (inner - used) / 2);
    return layout;
}

ImagineSectionPresenter::ImagineSectionPresenter(QObject *parent)
    : QObject(parent)
{
}

void ImagineSectionPresenter::setLibrary(ImagineLibraryModel *library)
{
    if (m_library == library)
        return;
    // The connections have two senders, the library and its application model, so both are cut;
    // otherwise a model no longer shown would still trigger refreshes.
    if (m_library) {
        disconnect(m_library, nullptr, this, nullptr);
        disconnect(&m_library->appModel(), nullptr, this, nullptr);
    }
    m_library = library;
    if (m_library) {
        engine::AppModel &model = m_library->appModel();
        connect(&model, &engine::AppModel::imagineStateChanged, this,
            &ImagineSectionPresenter::refreshState);
        connect(&model, &engine::AppModel::installStatusChanged, this,
            &ImagineSectionPresenter::refreshInstall);
        connect(m_library, &ImagineLibraryModel::countChanged, this,
            &ImagineSectionPresenter::refreshEmpty);
        // The request is not tied to a section, so it is passed on only while this one is
        // selected. With this as context object, the disconnect above removes the lambda too.
        connect(&model, &engine::AppModel::focusComposerRequested, this, [this, &model] {
            if (model.selectedSection() == model::AppSection::imagine)
                Q_EMIT focusRequested();
        });
    }
    Q_EMIT libraryChanged();
    // Runs for a null library as well: Stop and the install card then go away and the empty state
    // shows.
    refreshState();
    refreshInstall();
    refreshEmpty();
}

void ImagineSectionPresenter::setPrompt(const QString &prompt)
{
    if (m_prompt == prompt)
        return;
    // canGenerate is worked out from m_prompt, so its old value must be read before the
    // assignment. Going from "" to "a" sends both signals, from "a" to "ab" only promptChanged.
    const bool could = canGenerate();
    m_prompt = prompt;
    Q_EMIT promptChanged();
    if (could != canGenerate())
        Q_EMIT canGenerateChanged();
}

void ImagineSectionPresenter::setKind(model::ImagineKind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
}

QString ImagineSectionPresenter::kindText() const
{
    return model::rawValue(m_kind);
}

void ImagineSectionPresenter::setKindText(const QString &kind)
{
    // Text that names no kind leaves the current one in place.
    if (const auto parsed = model::fromRawValue<model::ImagineKind>(kind))
        setKind(*parsed);
}

QList<ImagineKindSegment> ImagineSectionPresenter::kinds()
{
    QList<ImagineKindSegment> segments;
    for (const auto kind : model::allCases<model::ImagineKind>()) {
        segments.append({ model::rawValue(kind), ImagineLibraryModel::kindLabel(kind),
            ImagineLibraryModel::kindSymbol(kind) });
    }
    return segments;
}

bool ImagineSectionPresenter::canGenerate() const
{
    return !m_prompt.trimmed().isEmpty();
}

void ImagineSectionPresenter::generate()
{
    // Copied first, because the field is cleared before the model gets the text.
    const QString prompt = m_prompt.trimmed();
    if (prompt.isEmpty() || !m_library)
        return;
    // The Generate button is hidden while working, but Return in the field still arrives.
    engine::AppModel &model = m_library->appModel();
    if (model.imagineState().kind() == model::ConnectionState::Kind::working)
        return;
    // Emptied before the model looks for Grok Build: a prompt typed while it is missing
    // is not kept.
    setPrompt(QString());
    model.generateImagine(prompt, m_kind);
}

bool ImagineSectionPresenter::handleReturn(bool inputMethodComposing)
{
    if (inputMethodComposing)
        return false;
    // The key counts as taken even when generate() does nothing, for example on a blank prompt.
    generate();
    return true;
}

void ImagineSectionPresenter::stop()
{
    if (m_library)
        m_library->appModel().cancelImagine();
}

void ImagineSectionPresenter::open(const QString &itemID)
{
    if (!m_library)
        return;
    const auto item = m_library->item(itemID);
    // A missing file opens nothing and says nothing; the desktop would report it itself.
    if (!item || !QFileInfo::exists(item->localPath))
        return;
    if (!platform::DesktopHandoff::shared().openOrReveal(item->localPath))
        m_library->appModel().setErrorMessage(
            platform::DesktopHandoff::openRefusedMessage(item->localPath));
}

void ImagineSectionPresenter::moveToTrash(const QString &itemID)
{
    if (!m_library)
        return;
    // The row is not removed here; the library drops it once the model publishes its changed list.
    if (const auto item = m_library->item(itemID))
        m_library->appModel().deleteImagineItem(*item);
}

ImagineGridLayout ImagineSectionPresenter::gridLayout(double width) const
{
    return gridLayoutFor(width);
}

void ImagineSectionPresenter::refreshState()
{
    const bool working = m_library
        && m_library->appModel().imagineState().kind() == model::ConnectionState::Kind::working;
    if (working == m_showsStop)
        return;
    m_showsStop = working;
    Q_EMIT showsStopChanged();
}

void ImagineSectionPresenter::refreshInstall()
{
    const bool missing
        = m_library && m_library->appModel().installStatus().state == model::InstallState::missing;
    if (missing == m_showsInstall)
        return;
    m_showsInstall = missing;
    Q_EMIT showsInstallChanged();
}

void ImagineSectionPresenter::refreshEmpty()
{
    const bool empty = !m_library || m_library->count() == 0;
    // m_showsEmpty starts out true, which matches having no library, so a first refresh without
    // one stays silent.
    if (empty == m_showsEmpty)
        return;
    m_showsEmpty = empty;
    Q_EMIT showsEmptyChanged();
}

} // namespace kestrove::ui::imagine
