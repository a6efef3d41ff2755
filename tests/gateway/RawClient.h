#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace kestrove::testing {

// A blocking loopback client driven from its own thread while the test's thread keeps the
// event loop turning, so it reaches servers whose handler runs on the main thread too.
struct RawExchange
{
    QList<QByteArray> pieces; // sent one after another, each its own write
    bool halfClose = false; // shut our write side after the last piece
    bool readAnswer = true;
    int timeoutMs = 5000;
};

struct RawReply
{
    QByteArray bytes; // everything read until the server closed
    bool closedByServer = false;
    bool reset = false; // the connection was reset before the answer ended
    int status = 0;
    QString statusLine;
    QList<QPair<QString, QString>> headers; // in wire order
    QByteArray body;
    QJsonObject json() const;
    QString errorCode() const;
};

RawReply parseReply(const QByteArray &bytes);

// Connects to 127.0.0.1:port, sends, and reads the answer to the end.
RawReply exchange(quint16 port, const RawExchange &exchange);
RawReply exchange(quint16 port, const QByteArray &request);

// A connected socket left open (the caller closes it); -1 when the connect failed.
int openConnection(quint16 port);
// Reads until the peer closes or `timeoutMs` passes.
RawReply readToEnd(int fd, int timeoutMs = 5000);

// Runs `work` on another thread while spinning this thread's event loop.
void runBeside(const std::function<void()> &work, int timeoutMs = 15000);

} // namespace kestrove::testing
