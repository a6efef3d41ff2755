/*
 * Passes URLs from a later start to the running one over a local socket, or makes this process the
 * one that listens. The attempt to connect doubles as the test for a running instance, so the
 * server is created only after it fails. A message is UTF-8 URLs, one per line, ended by an empty
 * line. accept() gathers the pieces until that end shows, then closes the connection, which is
 * what the sender waits for.
 */
#include "platform/SingleInstance.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kestrove::platform {

namespace {

constexpr int kTimeoutMs = 2000;
// A handed-over message is a few URLs; anything larger is not ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/kestrove-") + qEnvironmentVariable("USER");
    AtomicFile::ensureDir(folder);
    return folder;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_path(runtimeFolder() + QLatin1Char('/') + name)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::handOverOrListen(const QStringList &urls)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(kTimeoutMs)) {
        QByteArray message;
        for (const QString &url : urls)
            message += url.toUtf8() + '\n';
        // The extra newline marks the end: "a" and "b" travel as "a\nb\n\n". Without URLs the
        // message is a lone "\n", which accept() takes as complete too.
        message += '\n';
        socket.write(message);
        socket.flush();
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kTimeoutMs)) { }
        // Wait until the running instance has read everything and closed its side.
        socket.waitForDisconnected(kTimeoutMs);
        return true;
    }
    // Nobody answers: a socket file left by a crashed run is removed before listening.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    // Has to come before listen(), which applies the option when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qWarning() << "single instance: cannot listen:" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return false;
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Checked before reading, with the bytes kept from earlier pieces counted in: 60 KiB
            // kept and 5 KiB waiting exceed the limit and drop the connection.
            if (socket->bytesAvailable() + socket->property("read").toLongLong()
                > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            socket->setProperty("read", buffer.size());
            if (!buffer.endsWith("\n\n") && buffer != "\n") {
                socket->setProperty("buffer", buffer);
                return;
            }
            QStringList urls;
            for (const QByteArray &line : buffer.split('\n')) {
                if (!line.isEmpty())
                    urls.append(QString::fromUtf8(line));
            }
            socket->disconnectFromServer();
            Q_EMIT urlsReceived(urls);
        });
    }
}

} // namespace kestrove::platform
