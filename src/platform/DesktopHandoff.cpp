#include "platform/DesktopHandoff.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>

namespace kestrove::platform {

namespace {

QMutex sharedMutex;
std::shared_ptr<DesktopHandoff> &sharedSlot()
{
    static std::shared_ptr<DesktopHandoff> slot;
    return slot;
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
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString DesktopHandoff::shareRefusedMessage()
{
    return QStringLiteral("No mail program is set up to share this conversation. Use \u201CCopy "
                          "conversation\u201D to paste it where you like.");
}

bool SystemDesktopHandoff::share(const QString &subject, const QString &text)
{
    return QDesktopServices::openUrl(mailURL(subject, text));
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
    if (info.isDir()) {
        open(path);
        return;
    }
    const QString parent = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(parent);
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, parent] {
        if (watcher->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
        watcher->deleteLater();
    });
}

} // namespace kestrove::platform
