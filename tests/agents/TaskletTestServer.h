/*
 * Gives tests a real socket to talk to and a record of what arrived. A connection's bytes gather
 * in a buffer until the headers and the declared body are complete; the request is then parsed,
 * recorded and passed to the handler, whose answer is written back or withheld. It runs on the
 * event loop of the thread that created the server, so a test has to keep that loop turning while
 * it waits.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the webhook and local-runtime tests: plain or
// TLS (with a certificate made for the test), one request per connection.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace kestrove::testing {

struct FakeHttpRequest
{
    QByteArray method;
    QByteArray path;
    // A repeated header keeps its last value, because insert replaces.
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Tests fill this by position, as in { 500, "", "text/plain", false }, so the order of the fields
// matters.
struct FakeHttpResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool sendContentLength = true;
    bool hold = false; // never answer
};

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    // Writes key.pem and cert.pem into dir and loads them back. Gives nullopt when the tool cannot
    // be run, fails or takes over 20 seconds, or when a file cannot be read.
    static std::optional<TestCertificate> make(const QString &dir)
    {
        const QString keyPath = dir + QStringLiteral("/key.pem");
        const QString certPath = dir + QStringLiteral("/cert.pem");
        QProcess openssl;
        // -nodes leaves the key without a passphrase, so QSslKey can load it. The subjectAltName
        // entry matters because clients match the address they connect to against it.
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", keyPath, "-out", certPath, "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1" });
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return std::nullopt;
        QFile keyFile(keyPath);
        if (!keyFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        TestCertificate result;
        // The algorithm has to agree with the -newkey argument above, or the key comes out null.
        result.key = QSslKey(keyFile.readAll(), QSsl::Ec);
        const auto certs = QSslCertificate::fromPath(certPath);
        if (certs.isEmpty() || result.key.isNull())
            return std::nullopt;
        result.certificate = certs.first();
        return result;
    }
};

class FakeHttpServer : public QTcpServer
{
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    explicit FakeHttpServer(Handler handler, std::optional<TestCertificate> tls = std::nullopt)
        : m_handler(std::move(handler))
        , m_tls(std::move(tls))
    {
        // Port 0 lets the system pick a free port, which baseUrl() then reports.
        listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort());
    }

    // Filled before the handler runs, so a held request counts too; tests use this to know that
    // one is in flight.
    QList<FakeHttpRequest> requests;

protected:
    // Replaces the default, which would make a plain QTcpSocket, so that TLS can be used when a
    // certificate was given.
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = nullptr;
        if (m_tls) {
            auto *ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(descriptor);
            // The certificate and key have to be in place before the handshake starts.
            ssl->setLocalCertificate(m_tls->certificate);
            ssl->setPrivateKey(m_tls->key);
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        // A request may arrive in pieces, so the bytes are kept between readyRead signals. The
        // lambda shares ownership of the buffer.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            FakeHttpRequest request;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                        lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a length of 20, 124
            // bytes are needed before going on.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            buffer->clear();
            requests << request;
            const FakeHttpResponse response = m_handler(request);
            if (response.hold)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
            out += "Content-Type: " + response.contentType + "\r\n";
            if (response.sendContentLength)
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + response.body;
            socket->write(out);
            // Closes once the pending bytes are written, which also marks the end of a body sent
            // without a length.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    Handler m_handler;
    std::optional<TestCertificate> m_tls;
};

} // namespace kestrove::testing
