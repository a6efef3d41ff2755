#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace kestrove::platform {

// One running program per user. The first start listens on a local socket that only the
// same user may open; a later start hands its URLs to it and exits. The URLs may hold
// pairing keys, so they are never logged.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `name` is the socket's file name inside the user's runtime folder.
    explicit SingleInstance(
        QString name = QStringLiteral("kestrove.instance"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took the URLs (this process should exit). Otherwise this
    // instance starts listening and false is returned.
    bool handOverOrListen(const QStringList &urls);
    QString socketPath() const { return m_path; }
    bool isListening() const;

Q_SIGNALS:
    // URLs handed over by a later start, in their order.
    void urlsReceived(const QStringList &urls);

private:
    void accept();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace kestrove::platform
