/*
 * Checks JSONLineRPCProbe, which writes a JSON-RPC request as a line and waits for the answer with
 * the same id. ProbeRig plays the other end: the probe's write callback notes the message and
 * starts a thread that passes the reply to consume(), while request() waits on the test's own
 * thread. The tests cover odd chunk borders, stray lines, answers that come early, errors and
 * time-outs. The last one starts real programs instead.
 */
#include "providers/JSONLineRPCProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>

#include <functional>

namespace kestrove::providers {
namespace {

// A probe whose peer is the test: written lines are noted, and once a request is
// written `answer` feeds chunks back from another thread, as a reader thread would.
struct ProbeRig
{
    // Held while a message is noted. The tests read the list without it, but only after request()
    // or write() has returned.
    QMutex mutex;
    QList<QJsonObject> written;
    // Set after construction and before the first request; left empty, the peer stays silent.
    // Messages without an id are noted but not put to it.
    std::function<QList<QByteArray>(const QJsonObject &)> answer;
    std::unique_ptr<JSONLineRPCProbe> probe;
    // Owned by the rig, which joins and deletes the threads in its destructor.
    QList<QThread *> feeders;

    explicit ProbeRig(int timeoutMs = 2000)
    {
        // The callback keeps a pointer to the rig, so the rig must stay where it is. It reads
        // `probe` only when a message is written, by which time the member has been assigned.
        probe = std::make_unique<JSONLineRPCProbe>(
            [this](const QByteArray &bytes, QString *) {
                const QJsonObject object = QJsonDocument::fromJson(bytes).object();
                {
                    QMutexLocker lock(&mutex);
                    written.append(object);
                }
                if (answer && object.contains(QStringLiteral("id"))) {
                    const QList<QByteArray> chunks = answer(object);
                    JSONLineRPCProbe *target = probe.get();
                    // The target and the chunks are captured by value because the thread goes on
                    // running after this callback has returned.
                    QThread *feeder = QThread::create([target, chunks] {
                        for (const QByteArray &chunk : chunks)
                            target->consume(chunk);
                    });
                    feeders.append(feeder);
                    feeder->start();
                }
                return true;
            },
            timeoutMs);
    }
    // The body of a destructor runs before the members are destroyed, so the probe still exists
    // while the last feeder calls consume(). Without the wait a late feeder could reach a deleted
    // probe.
    ~ProbeRig()
    {
        for (QThread *feeder : feeders) {
            feeder->wait();
            delete feeder;
        }
    }
};

// Builds one complete message. The tail is raw JSON members placed after the id, and the line
// break is what ends the message for the probe.
QByteArray reply(qint64 id, const QByteArray &tail)
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id) + "," + tail + "}\n";
}

TEST(SessionProbeTest, AnswersArriveWhateverTheChunking)
{
    struct Case
    {
        const char *name;
        std::function<QList<QByteArray>(qint64)> chunks;
    };
    const QList<Case> cases = {
        { "split over two chunks",
            [](qint64 id) {
                // Ten bytes cut the line right after the key "jsonrpc", so neither chunk can be
                // parsed by itself.
                const QByteArray whole = reply(id, "\"result\":{\"ok\":true}");
                return QList<QByteArray> { whole.left(10), whole.mid(10) };
            } },
        { "notification between",
            [](qint64 id) {
                // The first line carries the awaited id but also a method, so it must not be taken
                // for the answer. The text that is not JSON, the empty line and the array after it
                // have to be skipped as well.
                return QList<QByteArray> { "{\"jsonrpc\":\"2.0\",\"method\":\"note\",\"id\":"
                        + QByteArray::number(id)
                        + "}\n"
                          "not json\n\n[1]\n",
                    reply(id, "\"result\":{\"ok\":true}") };
            } },
        { "error not an object, result an object",
            [](qint64 id) {
                // An error that is not an object is ignored, and the result counts.
                return QList<QByteArray> { reply(id, "\"error\":3,\"result\":{\"ok\":true}") };
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        rig.answer = [&](const QJsonObject &request) {
            return c.chunks(qint64(request.value(QStringLiteral("id")).toDouble()));
        };
        ExternalSessionCatalogError error;
        const auto result = rig.probe->request(QStringLiteral("m"), {}, &error);
        ASSERT_TRUE(result) << error.description().toStdString();
        EXPECT_EQ(result->value(QStringLiteral("ok")), QJsonValue(true));
    }
}

TEST(SessionProbeTest, TwoAnswersInOneChunkAndIdsCountUp)
{
    ProbeRig rig;
    rig.answer = [](const QJsonObject &request) {
        // Request 1 gets its own answer, the answer to request 2 and the start of a third line,
        // all in one chunk. Request 2 gets nothing, so it can succeed only if its early answer was
        // kept.
        if (request.value(QStringLiteral("id")).toInt() == 1)
            return QList<QByteArray> { reply(1, "\"result\":{\"n\":1}")
                + reply(2, "\"result\":{\"n\":2}") + "{\"id\":3," };
        return QList<QByteArray> {};
    };
    ExternalSessionCatalogError error;
    EXPECT_EQ(rig.probe->request(QStringLiteral("a"), {}, &error)->value(QStringLiteral("n")), 1);
    // The first request may return while the feeder is still inside consume(). Joining it makes
    // sure that the whole chunk has been taken in.
    for (QThread *feeder : rig.feeders)
        feeder->wait();
    // The second answer came already and is collected; the half line stays buffered.
    EXPECT_EQ(rig.probe->request(QStringLiteral("b"), {}, &error)->value(QStringLiteral("n")), 2);
    // The unfinished line {"id":3, is 8 bytes long.
    EXPECT_EQ(rig.probe->bufferedBytes(), 8);
    QString writeError;
    // write() sends the object as it is: no id is added, which makes this a notification.
    ASSERT_TRUE(rig.probe->write({ { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
                                     { QStringLiteral("method"), QStringLiteral("initialized") } },
        &writeError));
    ASSERT_EQ(rig.written.size(), 3);
    EXPECT_EQ(rig.written.at(0).value(QStringLiteral("id")), 1);
    EXPECT_EQ(rig.written.at(0).value(QStringLiteral("jsonrpc")), QStringLiteral("2.0"));
    EXPECT_EQ(rig.written.at(0).value(QStringLiteral("method")), QStringLiteral("a"));
    // Empty parameters are still sent, as an object.
    EXPECT_TRUE(rig.written.at(0).value(QStringLiteral("params")).isObject());
    EXPECT_EQ(rig.written.at(1).value(QStringLiteral("id")), 2);
    EXPECT_FALSE(rig.written.at(2).contains(QStringLiteral("id")));
}

TEST(SessionProbeTest, ErrorsAndTimeOuts)
{
    struct Case
    {
        const char *name;
        QByteArray answer;
        QString description;
    };
    // The error message is trimmed before use, and a missing message and a blank one get different
    // texts. An id given as the text "1" does not match the number 1, so that request runs into
    // its time-out.
    const QList<Case> cases = {
        { "error without message", reply(1, "\"error\":{\"code\":1}"),
            QStringLiteral("The provider rejected session discovery.") },
        { "error with message", reply(1, "\"error\":{\"message\":\" not signed in \"}"),
            QStringLiteral("not signed in") },
        { "blank message", reply(1, "\"error\":{\"message\":\"  \"}"),
            QStringLiteral("The provider could not list sessions.") },
        { "id as text", "{\"id\":\"1\",\"result\":{}}\n",
            QStringLiteral("The provider did not answer the session-list request in time.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new rig, so its only request has the id 1 used in the answers. The
        // limit of 300 ms keeps the time-out case short.
        ProbeRig rig(300);
        const QByteArray answer = c.answer;
        rig.answer = [answer](const QJsonObject &) { return QList<QByteArray> { answer }; };
        ExternalSessionCatalogError error;
        EXPECT_FALSE(rig.probe->request(QStringLiteral("m"), {}, &error));
        EXPECT_EQ(error.description(), c.description);
    }
}

TEST(SessionProbeTest, AnAnswerWithNeitherResultNorErrorIsAnEmptySuccess)
{
    ProbeRig rig;
    rig.answer = [](const QJsonObject &) { return QList<QByteArray> { reply(1, "\"x\":1") }; };
    ExternalSessionCatalogError error;
    const auto result = rig.probe->request(QStringLiteral("m"), {}, &error);
    ASSERT_TRUE(result);
    // Members other than result and error, here "x", are not handed on.
    EXPECT_TRUE(result->isEmpty());
}

TEST(SessionProbeTest, AProbeOfAChildThatAlreadyExitedClosesQuietly)
{
    QString error;
    // The program ends at once, but starting it has worked, so a probe is returned.
    auto probe = JSONLineRPCProbe::start(QStringLiteral("/bin/true"), {}, QDir::tempPath(),
        QProcessEnvironment::systemEnvironment(), &error, 200);
    ASSERT_TRUE(probe) << error.toStdString();
    probe->close();
    // Closing twice must do no harm.
    probe->close();
    // A program that cannot be started gives no probe, and the reason is in the error text.
    EXPECT_FALSE(JSONLineRPCProbe::start(QStringLiteral("/nonexistent/tool"), {}, QDir::tempPath(),
        QProcessEnvironment::systemEnvironment(), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace kestrove::providers
