#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <QQuickWebEngineProfile>

namespace kestrove::ui::webpreview {

class FolderOnlyInterceptor;

// The web profile of one HTML preview: off the record (nothing of the page is kept on
// disk), and every request that leaves the previewed file's folder, or the machine, is
// refused and counted, so a page can neither phone home nor read the user's other files.
class OfflineWebProfile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT FINAL)
    Q_PROPERTY(QUrl file READ file WRITE setFile NOTIFY fileChanged FINAL)
    Q_PROPERTY(int blockedRequests READ blockedRequests NOTIFY blockedRequestsChanged FINAL)

public:
    explicit OfflineWebProfile(QObject *parent = nullptr);
    ~OfflineWebProfile() override;

    QQuickWebEngineProfile *profile() const { return m_profile; }
    QUrl file() const { return m_file; }
    void setFile(const QUrl &file);
    int blockedRequests() const { return m_blocked; }

    // Whether a request from a page previewed from `folder` (a cleaned absolute path) may
    // go ahead: files inside that folder and inline data, nothing else.
    static bool allows(const QUrl &url, const QString &folder);

Q_SIGNALS:
    void fileChanged();
    void blockedRequestsChanged();

private:
    friend class FolderOnlyInterceptor;
    void countBlocked();

    QQuickWebEngineProfile *m_profile;
    FolderOnlyInterceptor *m_interceptor;
    QUrl m_file;
    int m_blocked = 0;
};

} // namespace kestrove::ui::webpreview
