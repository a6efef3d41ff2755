#include "OfflineWebProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <unistd.h>

namespace kestrove::ui::webpreview {

namespace {

// The engine's renderer sandbox refuses to start for root, and the engine with it; pages
// are previewed without scripts, so root gets the page without the sandbox instead of none.
const bool kSandboxSettled = [] {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

} // namespace

// The engine may ask from its own thread; the folder is read under a lock and the count
// is handed to the profile on its thread.
class FolderOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit FolderOnlyInterceptor(OfflineWebProfile *owner)
        : QWebEngineUrlRequestInterceptor(owner)
        , m_owner(owner)
    {
    }

    void setFolder(const QString &folder)
    {
        const QMutexLocker lock(&m_mutex);
        m_folder = folder;
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QString folder;
        {
            const QMutexLocker lock(&m_mutex);
            folder = m_folder;
        }
        if (OfflineWebProfile::allows(info.requestUrl(), folder))
            return;
        info.block(true);
        QMetaObject::invokeMethod(
            m_owner.data(),
            [owner = m_owner] {
                if (owner)
                    owner->countBlocked();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<OfflineWebProfile> m_owner;
    QMutex m_mutex;
    QString m_folder;
};

OfflineWebProfile::OfflineWebProfile(QObject *parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this)) // no storage name: off the record
    , m_interceptor(new FolderOnlyInterceptor(this))
{
    Q_UNUSED(kSandboxSettled);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(m_interceptor);
}

OfflineWebProfile::~OfflineWebProfile() = default;

void OfflineWebProfile::setFile(const QUrl &file)
{
    if (file == m_file)
        return;
    m_file = file;
    m_interceptor->setFolder(file.isLocalFile()
            ? QDir::cleanPath(QFileInfo(file.toLocalFile()).absolutePath())
            : QString());
    if (m_blocked != 0) {
        m_blocked = 0;
        Q_EMIT blockedRequestsChanged();
    }
    Q_EMIT fileChanged();
}

bool OfflineWebProfile::allows(const QUrl &url, const QString &folder)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme != QLatin1String("file") || folder.isEmpty())
        return false;
    // Cleaned, so "folder/../secret" cannot pass as inside; links are followed, so a link
    // in the folder that points elsewhere does not either.
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.startsWith(folder + QLatin1Char('/')) && path != folder)
        return false;
    const QFileInfo info(path);
    if (!info.exists())
        return true; // the page shows its own broken reference
    const QString real = info.canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    return real.startsWith(realFolder + QLatin1Char('/')) || real == realFolder;
}

void OfflineWebProfile::countBlocked()
{
    ++m_blocked;
    Q_EMIT blockedRequestsChanged();
}

} // namespace kestrove::ui::webpreview
