#include "platform/DesktopHandoff.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kestrove::platform {

namespace {

QMutex sharedMutex;
std::shared_ptr<DesktopHandoff> &sharedSlot()
{
    static std::shared_ptr<DesktopHandoff> slot;
    return slot;
}

std::function<void(const QString &)> &refusalListener()
{
    static std::function<void(const QString &)> listener;
    return listener;
}

void reportRefusal(const QString &message)
{
    if (const auto &listener = refusalListener())
        listener(message);
}

// Hands `url` to the desktop's opener. False when it could not be handed on at all;
// `refusal` is reported when the opener ran and found nothing to take it. xdg-open says
// so by its exit status: 2 (no such file) or 3 (no method for it). Its 4 ("the action
// failed") also comes when the application it started for the file later ends badly, on a
// desktop where xdg-open waits for it: that application was found and started, so nothing
// is said. Without xdg-open, Qt's hand-off is all there is.
bool launchOpener(const QUrl &url, const QString &refusal)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !QCoreApplication::instance())
        return QDesktopServices::openUrl(url);
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments(
        { url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded) });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // On a desktop without a session of its own xdg-open runs the application in its
    // place, so the process may last as long as the document stays open.
    QObject::connect(process, &QProcess::finished, process,
        [process, refusal](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && (code == 2 || code == 3))
                reportRefusal(refusal);
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process,
        [process, refusal](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            reportRefusal(refusal);
            process->deleteLater();
        });
    process->start();
    return true;
}

} // namespace

bool DesktopHandoff::couldExecute(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    if (info.isExecutable()
        || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(2) == "#!";
}

bool DesktopHandoff::openOrReveal(const QString &path)
{
    if (!couldExecute(path))
        return open(path);
    reveal(path);
    return true;
}

QString DesktopHandoff::openRefusedMessage(const QString &path)
{
    return QStringLiteral("No application on this desktop opens \u201C")
        + QFileInfo(path).fileName() + QStringLiteral("\u201D.");
}

QString DesktopHandoff::revealRefusedMessage(const QString &path)
{
    return QStringLiteral("No file manager on this desktop can show \u201C")
        + QFileInfo(path).fileName() + QStringLiteral("\u201D.");
}

void DesktopHandoff::setRefusalListener(std::function<void(const QString &)> listener)
{
    refusalListener() = std::move(listener);
}

DesktopHandoff &DesktopHandoff::shared()
{
    QMutexLocker lock(&sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<SystemDesktopHandoff>();
    return *slot;
}

void DesktopHandoff::setShared(std::shared_ptr<DesktopHandoff> handoff)
{
    QMutexLocker lock(&sharedMutex);
    sharedSlot() = std::move(handoff);
}

bool SystemDesktopHandoff::open(const QString &path)
{
    return launchOpener(QUrl::fromLocalFile(path), openRefusedMessage(path));
}

QString DesktopHandoff::shareRefusedMessage()
{
    return QStringLiteral("No mail program is set up to share this conversation. Use \u201CCopy "
                          "conversation\u201D to paste it where you like.");
}

bool SystemDesktopHandoff::share(const QString &subject, const QString &text)
{
    return launchOpener(mailURL(subject, text), shareRefusedMessage());
}

QUrl SystemDesktopHandoff::mailURL(const QString &subject, const QString &text)
{
    const QByteArray mail = "mailto:?subject=" + QUrl::toPercentEncoding(subject)
        + "&body=" + QUrl::toPercentEncoding(text);
    return QUrl::fromEncoded(mail, QUrl::StrictMode);
}

void SystemDesktopHandoff::reveal(const QString &path)
{
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QString refusal = revealRefusedMessage(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!launchOpener(QUrl::fromLocalFile(parent), refusal))
            reportRefusal(refusal);
        return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString() } << QString();
    // Asynchronous: a missing file manager must not stall the window; without one the
    // parent folder is opened instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, parent, refusal] {
            if (watcher->isError() && !launchOpener(QUrl::fromLocalFile(parent), refusal))
                reportRefusal(refusal);
            watcher->deleteLater();
        });
}

} // namespace kestrove::platform
