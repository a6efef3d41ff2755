// The remote host in the running model: a real AppModel with fake runtimes over a
// temporary Git project, and scripted clients speaking sealed frames over 127.0.0.1.

#include "RemoteHostFixture.h"

#include "model/WorkspaceStore.h"
#include "remote/RemoteHost.h"
#include "remote/RemoteSnapshotProjection.h"
#include "remote/relay/RemotePairingCode.h"
#include "remote/relay/RemotePairingCodeResolver.h"
#include "remote/wire/FrameReader.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemotePairID.h"

#include "engine/ThreadManagement.h"
#include "model/ConversationText.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace kestrove::remote {
namespace {

using engine::testing::acpNewSession;
using engine::testing::script;
using kestrove::testing::concat;
using kestrove::testing::waitUntil;
using model::AgentProvider;

// A scripted agent turn: the prompt request is captured under the name "prompt", one text chunk is
// streamed, and the closing reply takes its id from ${prompt.id}. That end_turn result ends the
// turn, which the tests then see as a "completed" task event.
QJsonArray acpTurn()
{
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Done"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

// QUuid prints lower-case hex, while the tests compare wire ids as plain strings, so the
// upper-case 36-character form has to be built the same way everywhere.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A paired client: sealed frames in both directions, every envelope it receives kept.
class TestClient
{
public:
    // Returns once TCP is connected, which says nothing yet about the host accepting the key. The
    // lambdas capture this object, so it must stay at one address; tests that keep several clients
    // hold them through unique_ptr. The flags and the received list change only while the event
    // loop runs, in practice inside a wait.
    TestClient(quint16 port, QByteArray key)
        : m_key(std::move(key))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            // One readyRead may bring part of a frame or several frames at once, so the bytes are
            // collected in the reader and whatever is complete is taken out. A truthy result from
            // read() means the stream could not be read.
            m_reader.append(m_socket.readAll());
            if (m_reader.read(m_key, [this](RemoteEnvelope &&e) { received.append(std::move(e)); }))
                failed = true;
        });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(m_socket.waitForConnected(5000));
    }

    // The envelope must be encodable and the key usable, because both results are unwrapped
    // without a check.
    void send(const RemoteEnvelope &envelope)
    {
        sendRaw(RemoteCrypto::seal(*envelope.encode(), m_key).value());
    }
    // Writes bytes as they are, so a test can also send something that is not a sealed frame. The
    // flush hands them to the system now instead of at the next turn of the event loop.
    void sendRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Arrival order and repeats are kept, since tests compare both the sequence and the number of
    // envelopes of a type.
    QStringList types() const
    {
        QStringList list;
        for (const auto &e : received)
            list << e.type;
        return list;
    }
    // Searches from the back, so the newest envelope of the type wins. The copy stays valid when
    // further envelopes are appended; with no match the result is empty and must not be
    // dereferenced.
    std::optional<RemoteEnvelope> last(const QString &type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->type == type)
                return *it;
        }
        return std::nullopt;
    }
    // The count is a total over everything in received, not the number of new arrivals. After
    // pairing, one snapshot is already there, so waiting for the next one means asking for 2.
    bool waitFor(const QString &type, int count = 1, int timeoutMs = 10000)
    {
        return waitUntil([&] { return types().count(type) >= count; }, timeoutMs);
    }

    // Public so that a test can clear it and count from zero after the pairing traffic.
    QList<RemoteEnvelope> received;
    bool closed = false;
    bool failed = false;

private:
    QByteArray m_key;
    QTcpSocket m_socket;
    FrameReader m_reader;
};

// Adds two adjustable time limits to the shared fixture and records the host's state changes. A
// test sets the limits first, then calls startHost(), waits for the port and connects clients with
// m_key.
class RemoteHostTest : public testing::RemoteHostFixture
{
protected:
    // The limits are copied when the options are built, so changing the members after the host has
    // started has no effect on it.
    RemoteHost::Options hostOptions() override
    {
        RemoteHost::Options options = RemoteHostFixture::hostOptions();
        options.server.proofDeadlineMs = m_proofDeadlineMs;
        options.maximumWaitMs = m_maximumWaitMs;
        return options;
    }

    // The connections are made as soon as the host exists, so the first "Starting…" is recorded
    // too. With m_host as the context object they end together with the host.
    void hostMade() override
    {
        QObject::connect(m_host, &RemoteHost::hostStateChanged, m_host,
            [this] { m_states << m_host->hostState().label(); });
        QObject::connect(m_host, &RemoteHost::relayStateChanged, m_host,
            [this] { m_relayStates << m_host->relayState(); });
    }

    // A client that has proven the key (its hello drew the snapshot).
    std::unique_ptr<TestClient> pairedClient(quint16 port)
    {
        // The client sends hello first because an unproven connection gets no snapshot. The
        // snapshot it waits for remains in received and counts in later waits.
        auto client = std::make_unique<TestClient>(port, m_key);
        client->send(RemoteEnvelope::make(QStringLiteral("hello")));
        EXPECT_TRUE(client->waitFor(QStringLiteral("snapshot")));
        return client;
    }

    void waitQuiet()
    {
        // Lets the debounced snapshot of earlier changes go out.
        QElapsedTimer timer;
        // The two seconds are an upper bound: a host that keeps producing snapshots ends the loop
        // instead of hanging the test.
        timer.start();
        int seen = m_host->snapshotCount();
        while (timer.elapsed() < 2000) {
            // A condition that is always false makes this a plain pause that still runs the event
            // loop; a sleep would hold up the timers and sockets being waited for. If the count is
            // unchanged after 150 ms, the host is taken to be quiet.
            waitUntil([] { return false; }, 150);
            if (m_host->snapshotCount() == seen)
                break;
            seen = m_host->snapshotCount();
        }
        // The last snapshot may still be queued in the server. Flushing pushes it out, and the
        // short pause lets the clients read it before a test clears or counts what they received.
        m_host->server().flush();
        waitUntil([] { return false; }, 50);
    }

    // The labels in the order they were signalled. Tests clear the list to look at one phase, such
    // as a key rotation.
    QStringList m_states;
    QList<RemoteRelayState> m_relayStates;
    // How long a connection may stay without proving the key. The long default keeps slow runs
    // from losing clients; the test of silent connections shortens it.
    int m_proofDeadlineMs = 10000;
    // The longest time that continuing changes may hold back a snapshot. At 300 ms, a second of
    // steady changes is enough to see several.
    int m_maximumWaitMs = 300;
};

// Follows one LAN client through a whole session: hello and snapshot, a prompt with attachments,
// the agent's turn, and switching remote access off, which must close the client and the listener.
TEST_F(RemoteHostTest, HelloPromptWithAttachmentsEventAndOff)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    engine::AppModel &model = startHost();
    const quint16 port = waitListening();
    // Compares just the first two states, because more may follow.
    EXPECT_EQ(m_states.mid(0, 2),
        (QStringList {
            QStringLiteral("Starting\u2026"), QStringLiteral("Available on port %1").arg(port) }));

    auto client = pairedClient(port);
    // The count is updated separately from the snapshot reaching the client, so it is waited for
    // rather than read at once.
    EXPECT_TRUE(waitUntil([&] { return m_host->clientCount() == 1; }));
    // The model publishes the count the host reports (the inspector's "Remote" tile).
    EXPECT_EQ(model.remoteClientCount(), 1);
    const auto snapshot = *client->last(QStringLiteral("snapshot"))->snapshot;
    ASSERT_FALSE(snapshot.workspaces.isEmpty());
    EXPECT_EQ(snapshot.hostName, QStringLiteral("Test Box"));
    EXPECT_EQ(snapshot.fleetHosts->first().name, QStringLiteral("Test Box"));
    const auto key = *model.selectedKey();
    bool found = false;
    // The workspace is found by its wire id, and its thread count must match the model's, which
    // shows that the snapshot describes the running model.
    for (const auto &workspace : snapshot.workspaces) {
        if (workspace.id == upper(key.workspaceID))
            found = workspace.threads.size() == model.workspace(key)->threads.size();
    }
    EXPECT_TRUE(found);

    // Two bytes, "n" and a newline, which is the byteCount expected further down. The other
    // attachment, missing.png, has no file on purpose.
    kestrove::testing::writeFile(m_project + QStringLiteral("/notes.txt"), "n\n");
    QList<model::ChatAttachment> paths;
    for (const QString &path : { QStringLiteral("notes.txt"), QStringLiteral("missing.png") }) {
        model::ChatAttachment a;
        a.path = path;
        a.displayName = path;
        paths << a;
    }
    RemoteEnvelope prompt = RemoteEnvelope::make(QStringLiteral("prompt"));
    prompt.workspaceID = upper(key.workspaceID);
    prompt.threadID = upper(key.threadID);
    // The attachments travel inside the prompt text: compose() writes them in, and the host has to
    // take them out again for the user entry to show two.
    prompt.text = model::ChatAttachmentPrompt::compose(QStringLiteral("Look at these"), paths);
    client->send(prompt);
    ASSERT_TRUE(client->waitFor(QStringLiteral("ack")));
    EXPECT_EQ(client->last(QStringLiteral("ack"))->acknowledgesID, prompt.id);
    // The ack confirms that the prompt was received, while this event follows the agent's turn,
    // hence the longer limit.
    ASSERT_TRUE(client->waitFor(QStringLiteral("task_event"), 1, 20000));
    const auto event = *client->last(QStringLiteral("task_event"));
    EXPECT_EQ(event.eventKind, QStringLiteral("completed"));
    EXPECT_EQ(event.text, QStringLiteral("Grok finished the task."));
    EXPECT_EQ(event.threadID, upper(key.threadID));
    const auto users = entriesOf(model::ChatEntryKind::user);
    ASSERT_FALSE(users.isEmpty());
    // Stops the test on a wrong size, since the lines below index both elements.
    ASSERT_EQ(users.last().attachments.size(), 2);
    EXPECT_EQ(users.last().attachments[0].path, QStringLiteral("notes.txt"));
    EXPECT_EQ(users.last().attachments[0].byteCount, 2);
    // There is no file content to inspect, so the image kind can come only from the name.
    EXPECT_EQ(users.last().attachments[1].kind, model::ChatAttachmentKind::image);

    model.setRemoteEnabled(false);
    EXPECT_TRUE(waitUntil([&] {
        return client->closed && m_host->clientCount() == 0
            && m_host->hostState().kind == RemoteHostState::Kind::disabled;
    }));
    // A closed client alone would not show that the port is free, so a new connection is tried and
    // must fail.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000));
}

// Three connections go wrong in three ways while a fourth stays paired; each must be closed
// without taking the good one along.
TEST_F(RemoteHostTest, BadFramesAndSilenceCloseOnlyThatConnection)
{
    m_proofDeadlineMs = 300;
    startHost();
    const quint16 port = waitListening();
    auto good = pairedClient(port);

    // The key has the right length of 32 bytes but the wrong content, so the frame is well formed
    // and fails when it is opened.
    TestClient otherKey(port, QByteArray(32, '\x01'));
    otherKey.send(RemoteEnvelope::make(QStringLiteral("hello")));
    TestClient zero(port, m_key);
    // The stream starts each frame with a 4-byte length, so four zero bytes announce a frame of
    // length zero, too short for any sealed box.
    zero.sendRaw(QByteArray(4, '\0'));
    // Sends nothing, so the 300 ms proof deadline is what has to close it.
    TestClient silent(port, m_key);
    EXPECT_TRUE(waitUntil([&] { return otherKey.closed && zero.closed && silent.closed; }));
    EXPECT_EQ(m_host->clientCount(), 1);
    EXPECT_TRUE(otherKey.received.isEmpty());
    EXPECT_TRUE(silent.received.isEmpty());
    EXPECT_FALSE(good->closed);
    good->send(RemoteEnvelope::make(QStringLiteral("refresh")));
    // The second snapshot counts from pairing onwards: the first was the answer to hello, this one
    // answers the refresh.
    EXPECT_TRUE(good->waitFor(QStringLiteral("snapshot"), 2));
}

TEST_F(RemoteHostTest, UnprovenConnectionsAreLimitedAndTheOldestGivesWay)
{
    startHost();
    const quint16 port = waitListening();
    std::vector<std::unique_ptr<TestClient>> waiting;
    // The clients hold the right key but send nothing. The default deadline of 10 seconds stays
    // far off, so a closed connection here comes from the limit.
    for (int i = 0; i < 9; ++i)
        waiting.push_back(std::make_unique<TestClient>(port, m_key));
    // One address keeps its newest four unproven connections.
    EXPECT_TRUE(waitUntil([&] {
        // With four places, connection 4 pushes out 0, connection 5 pushes out 1, and so on until
        // 8 pushes out 4. That closes indexes 0 to 4 and leaves 5 to 8.
        return std::all_of(
            waiting.begin(), waiting.begin() + 5, [](const auto &c) { return c->closed; });
    }));
    m_host->server().flush();
    for (int i = 5; i < 9; ++i)
        EXPECT_FALSE(waiting[i]->closed) << i;
    // Open but unproven connections are not counted as clients.
    EXPECT_EQ(m_host->clientCount(), 0);
}

// One client sends three requests that are refused, and both clients must see the same errors and
// acknowledgements in the same order. Sending the first request again then checks how repeated ids
// are treated.
TEST_F(RemoteHostTest, RefusalsReachEveryClientInOrder)
{
    engine::AppModel &model = startHost();
    const quint16 port = waitListening();
    auto first = pairedClient(port);
    auto second = pairedClient(port);
    // Without this, a late snapshot from pairing could land after the lists are cleared and
    // disturb the sequences below.
    waitQuiet();
    first->received.clear();
    second->received.clear();

    RemoteEnvelope full = RemoteEnvelope::make(QStringLiteral("set_permission_mode"));
    full.permissionMode = QStringLiteral("full_access");
    first->send(full);
    const auto key = *model.selectedKey();
    RemoteEnvelope move = RemoteEnvelope::make(QStringLiteral("move_thread"));
    move.workspaceID = upper(key.workspaceID);
    move.threadID = upper(key.threadID);
    // A freshly made id names no workspace in the model, so the move has no valid destination.
    move.destinationWorkspaceID = upper(QUuid::createUuid());
    first->send(move);
    RemoteEnvelope model_ = RemoteEnvelope::make(QStringLiteral("set_session_model"));
    first->send(model_);

    for (TestClient *client : { first.get(), second.get() }) {
        ASSERT_TRUE(client->waitFor(QStringLiteral("ack"), 3))
            << client->types().join(u',').toStdString();
        QStringList types = client->types();
        // Debounced snapshots may fall between the replies at any point, so they are removed
        // before the order is compared. What is fixed is that each error comes before the ack of
        // its request.
        types.removeIf([](const QString &t) { return t == QLatin1String("snapshot"); });
        EXPECT_EQ(types, (QStringList { "error", "ack", "error", "ack", "error", "ack" }));
        QStringList texts;
        for (const auto &e : client->received) {
            if (e.type == QLatin1String("error"))
                texts << *e.text;
        }
        EXPECT_EQ(texts[0],
            QStringLiteral("Full Access can only be enabled on the Mac after confirmation."));
        EXPECT_FALSE(texts[1].isEmpty());
        EXPECT_EQ(texts[2], QStringLiteral("Wait for the agent to finish before changing models."));
        // The refused move: error, then its snapshot, then the acknowledgement.
        const QStringList all = client->types();
        // The move is the second request, so its error is the first one after the first ack. In
        // "error, ack, error, snapshot, ack" the first ack is at 1, the search starts at 2 and
        // finds 2, and the three entries from there are compared.
        const int moveError
            = int(all.indexOf(QStringLiteral("error"), all.indexOf(QStringLiteral("ack")) + 1));
        EXPECT_EQ(all.mid(moveError, 3), (QStringList { "error", "snapshot", "ack" }));
    }
    // The server drops a repeated id; one that reaches the model is acknowledged alone.
    first->send(full);
    // Calling the host directly goes round the server's check for repeated ids. The model must
    // then recognise the id itself: it acknowledges the request again without a second refusal,
    // which makes four acks and still three errors.
    m_host->handleRemote(full);
    ASSERT_TRUE(first->waitFor(QStringLiteral("ack"), 4));
    // The flush and the pause give an unwanted extra reply time to arrive before the counts are
    // checked.
    m_host->server().flush();
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(first->types().count(QStringLiteral("error")), 3);
    EXPECT_EQ(first->types().count(QStringLiteral("ack")), 4);
    EXPECT_EQ(first->last(QStringLiteral("ack"))->acknowledgesID, full.id);
}

// Ids are taken in their canonical 36-character form only: braces or missing hyphens
// name nothing.
TEST_F(RemoteHostTest, OnlyCanonicalIdsNameAThread)
{
    // The host is not listening here; the envelopes are handed to it directly, so no client or key
    // is involved.
    engine::AppModel &model = startHost(false);
    const auto first = *model.selectedKey();
    // Creating a thread also selects it. The selection is therefore on the second thread, and a
    // successful request for the first one becomes visible.
    model.threadManagement().newThread(first.workspaceID);
    const auto second = *model.selectedKey();
    ASSERT_NE(first.threadID, second.threadID);

    // Returns the thread selected afterwards. A request whose ids are not accepted leaves the
    // selection alone, so the result is still the second thread.
    const auto select = [&](const QString &workspace, const QString &thread) {
        RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("select_thread"));
        e.workspaceID = workspace;
        e.threadID = thread;
        m_host->handleRemote(e);
        return model.selectedKey()->threadID;
    };
    const QString ws = upper(first.workspaceID);
    const QString th = upper(first.threadID);
    const auto braced = [](const QString &id) { return QLatin1Char('{') + id + QLatin1Char('}'); };
    EXPECT_EQ(select(braced(ws), braced(th)), second.threadID);
    EXPECT_EQ(select(ws, braced(th)), second.threadID);
    // Without hyphens the id is 32 hex digits, which is refused although the digits are correct.
    // The thread id is valid here, so the workspace id alone decides.
    EXPECT_EQ(select(QString(ws).remove(QLatin1Char('-')), th), second.threadID);
    EXPECT_EQ(select(ws, th), first.threadID);
    // Lower case is accepted, so the form of the id matters but its letter case does not.
    EXPECT_EQ(select(upper(second.workspaceID).toLower(), upper(second.threadID).toLower()),
        second.threadID);
}

// Sends one file in three chunks and checks both the reply and the file written to the project.
TEST_F(RemoteHostTest, ChunksOutOfOrderBecomeOneAttachment)
{
    engine::AppModel &model = startHost();
    auto client = pairedClient(waitListening());
    const auto key = *model.selectedKey();
    // Left in lower case, unlike the other ids: the reply must return the media id exactly as the
    // client wrote it.
    const QString mediaID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QList<QByteArray> parts = { "first-", "second-", "third" };
    // The last chunk goes first, so the host can neither join the data in order of arrival nor
    // treat the highest index as the end.
    for (const int index : { 2, 0, 1 }) {
        RemoteEnvelope chunk = RemoteEnvelope::make(QStringLiteral("attachment_chunk"));
        chunk.workspaceID = upper(key.workspaceID);
        chunk.threadID = upper(key.threadID);
        chunk.mediaID = mediaID;
        // The directories in a client's file name must be dropped. Otherwise the two ".." steps
        // could take the file out of the attachments folder; only "plan.md" may remain.
        chunk.fileName = QStringLiteral("../../notes/plan.md");
        chunk.chunkIndex = index;
        chunk.chunkCount = 3;
        chunk.data = QString::fromLatin1(parts[index].toBase64());
        client->send(chunk);
    }
    ASSERT_TRUE(client->waitFor(QStringLiteral("attachment_ready")));
    const auto ready = *client->last(QStringLiteral("attachment_ready"));
    // The first eight characters of the media id come before the name, so files with the same name
    // from different uploads stay apart. An id starting "1a2b3c4d" gives "1a2b3c4d-plan.md".
    const QString relative
        = QStringLiteral(".kestrove/attachments/") + mediaID.left(8) + QStringLiteral("-plan.md");
    EXPECT_EQ(ready.text, relative);
    EXPECT_EQ(ready.fileName, QStringLiteral("plan.md"));
    EXPECT_EQ(ready.mediaID, mediaID);
    EXPECT_EQ(ready.workspaceID, upper(key.workspaceID));
    QFile file(m_project + QLatin1Char('/') + relative);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first-second-third"));
}

// Checks the pairing link field by field, then rotates the key: the old client is dropped, the old
// key stops working, and the key in the new link pairs.
TEST_F(RemoteHostTest, PairingLinkAndRotation)
{
    engine::AppModel &model = startHost();
    const quint16 port = waitListening();
    const QUrl link = *m_host->pairingURL();
    EXPECT_EQ(link.scheme(), QStringLiteral("kestrove"));
    EXPECT_EQ(link.host(), QStringLiteral("pair"));
    const auto items = QUrlQuery(link).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto &item : items)
        names << item.first;
    // The order of the items is part of the check, and the indexes below depend on it.
    EXPECT_EQ(names, (QStringList { "host", "port", "key", "pair", "relay", "name" }));
    EXPECT_EQ(items[0].second, QStringLiteral("127.0.0.1"));
    // The bound port, not the default one: the listener was asked for any free port.
    EXPECT_EQ(items[1].second, QString::number(port));
    // Base64 turns 32 bytes into 44 characters, the last being one "=" of padding. Without the
    // padding, 43 remain.
    EXPECT_EQ(items[2].second.size(), 43);
    EXPECT_EQ(
        QByteArray::fromBase64(items[2].second.toLatin1(), QByteArray::Base64UrlEncoding), m_key);
    EXPECT_EQ(items[3].second, remotePairID(m_key));
    EXPECT_EQ(items[5].second, QStringLiteral("Test Box"));
    // The space must be written as %20, because QUrlQuery does not read a "+" as a space.
    EXPECT_TRUE(link.toString(QUrl::FullyEncoded).contains(QStringLiteral("name=Test%20Box")));

    auto client = pairedClient(port);
    // From here the list holds just the states of the rotation, so "Off" appearing in it would
    // mean that the host was switched off in between.
    m_states.clear();
    model.rotateRemoteAccessKey();
    // The host reads as starting through the rotation, never as off.
    EXPECT_EQ(model.remoteHostState().kind, RemoteHostState::Kind::starting);
    EXPECT_TRUE(model.remoteKeyRotating());
    EXPECT_TRUE(waitUntil([&] { return client->closed; }));
    // Being in the listening state is not enough, as that was also true before the rotation; the
    // link must have changed as well.
    EXPECT_TRUE(waitUntil([&] {
        return m_host->hostState().kind == RemoteHostState::Kind::listening && m_host->pairingURL()
            && *m_host->pairingURL() != link;
    }));
    // The listener takes any free port, so the port after the rotation may be a different one and
    // is read again.
    const quint16 newPort = m_host->hostState().port;
    EXPECT_FALSE(model.remoteKeyRotating());
    EXPECT_FALSE(m_states.contains(QStringLiteral("Off"))) << m_states.join(", ").toStdString();
    EXPECT_EQ(m_states.value(0), QStringLiteral("Starting…"));
    EXPECT_EQ(QUrlQuery(*model.remotePairingURL()).queryItemValue(QStringLiteral("port")),
        QString::number(newPort));
    // m_key still holds the old key at this point. TCP connects, but the hello cannot be opened
    // with the new key, so the connection closes without a reply.
    TestClient old(newPort, m_key);
    old.send(RemoteEnvelope::make(QStringLiteral("hello")));
    EXPECT_TRUE(waitUntil([&] { return old.closed; }));
    EXPECT_TRUE(old.received.isEmpty());
    const QString newKey = QUrlQuery(*m_host->pairingURL()).queryItemValue(QStringLiteral("key"));
    // pairedClient() seals with m_key, so the new key has to be taken from the link before the
    // next client is made.
    m_key = QByteArray::fromBase64(newKey.toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(m_key.size(), 32);
    auto fresh = pairedClient(newPort);
    EXPECT_FALSE(fresh->closed);
}

TEST_F(RemoteHostTest, ABurstOfChangesGivesOneSnapshot)
{
    // Twenty changes about 10 ms apart take at least 200 ms, close to the default cap of 300 ms. A
    // cap of 5 seconds cannot split the burst, so only the debounce is tested.
    m_maximumWaitMs = 5000;
    engine::AppModel &model = startHost();
    // Snapshots are made only for a proven client.
    const auto client = pairedClient(waitListening());
    waitQuiet();
    QSignalSpy spy(m_host, &RemoteHost::snapshotBroadcast);
    for (int i = 0; i < 20; ++i) {
        model.setImagineProgress(QStringLiteral("Step %1").arg(i));
        // The gap must stay shorter than the quiet time the host waits for, or the burst would
        // break into several snapshots.
        waitUntil([] { return false; }, 10);
    }
    EXPECT_TRUE(waitUntil([&] { return spy.count() >= 1; }));
    // Waits on after the first snapshot, so that a second one would be noticed.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(RemoteHostTest, ChangesThatNeverPauseStillSendSnapshots)
{
    engine::AppModel &model = startHost();
    // Snapshots are made only for a proven client.
    const auto client = pairedClient(waitListening());
    waitQuiet();
    QSignalSpy spy(m_host, &RemoteHost::snapshotBroadcast);
    QElapsedTimer timer;
    timer.start();
    // A change about every 20 ms keeps restarting the debounce. With the 300 ms cap, one second
    // has room for about three snapshots, and two are required.
    for (int i = 0; timer.elapsed() < 1000; ++i) {
        model.setImagineProgress(QStringLiteral("Step %1").arg(i));
        waitUntil([] { return false; }, 20);
    }
    EXPECT_GE(spy.count(), 2);
}

TEST_F(RemoteHostTest, NothingIsProjectedWithoutAClientAndTheFirstClientGetsTheState)
{
    engine::AppModel &model = startHost();
    const quint16 port = waitListening();
    waitQuiet();
    const int before = m_host->snapshotCount();
    // The 100 ms pauses give the host time to make a snapshot after each change, so an unchanged
    // count shows that it held back for lack of a client.
    for (int i = 0; i < 5; ++i) {
        model.setImagineProgress(QStringLiteral("Step %1").arg(i));
        waitUntil([] { return false; }, 100);
    }
    EXPECT_EQ(m_host->snapshotCount(), before);

    auto client = pairedClient(port);
    const auto snapshot = client->last(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot && snapshot->snapshot);
    // The last of the five steps must be there: the first client gets the state as it is now, not
    // the one from before the skipped changes.
    EXPECT_EQ(snapshot->snapshot->imagineLabel, QStringLiteral("Step 4"));
}

TEST_F(RemoteHostTest, OnlyChangesOfPublishedDataScheduleASnapshot)
{
    engine::AppModel &model = startHost();
    waitListening();
    waitQuiet();
    // The flag is read straight after each change, with no event loop in between, so a timer
    // cannot clear it before it is checked.
    ASSERT_FALSE(m_host->snapshotPending());
    model.setCliLog(QStringLiteral("working\n"));
    EXPECT_FALSE(m_host->snapshotPending());
    // Inverts the current value, so this is a real change whatever the setting was.
    model.setNoMeteredAPIs(!model.noMeteredAPIs());
    EXPECT_TRUE(m_host->snapshotPending());
}

TEST_F(RemoteHostTest, TaskEventForADeletedThreadIsTitledTask)
{
    engine::AppModel &model = startHost();
    auto client = pairedClient(waitListening());
    // The workspace exists but the thread id is new, as for a thread deleted before its event was
    // sent. With no thread to take a title from, the event falls back to "Task".
    const engine::ThreadExecutionKey gone { model.selectedKey()->workspaceID, QUuid::createUuid() };
    model.sendRemoteTaskEvent(QStringLiteral("needs_attention"), QStringLiteral("Stuck"), gone);
    ASSERT_TRUE(client->waitFor(QStringLiteral("task_event")));
    EXPECT_EQ(client->last(QStringLiteral("task_event"))->title, QStringLiteral("Task"));
}

// JSON has no way to write NaN, so the projection must leave such a percentage out. The other
// field of the same usage must still arrive, and the envelope must still encode.
TEST_F(RemoteHostTest, ProjectionLeavesNonFinitePercentagesOut)
{
    engine::AppModel &model = startHost(false);
    model::ProviderUsage usage;
    usage.provider = AgentProvider::codex;
    usage.primaryUsedPercent = std::nan("");
    usage.secondaryUsedPercent = 12.5;
    model.setProviderUsage({ { AgentProvider::codex, usage } });
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
    envelope.snapshot = projectSnapshot(model, QStringLiteral("Box"));
    ASSERT_TRUE(envelope.encode().has_value());
    EXPECT_FALSE(envelope.snapshot->providerUsages[0].primaryUsedPercent.has_value());
    EXPECT_EQ(envelope.snapshot->providerUsages[0].secondaryUsedPercent, 12.5);
    EXPECT_EQ(m_host->hostState().kind, RemoteHostState::Kind::disabled);
}

// Requests an image of 500000 bytes, too large for one chunk, and puts it together again from the
// envelopes received.
TEST_F(RemoteHostTest, MediaIsSentChunkByChunkInOrder)
{
    engine::AppModel &model = startHost();
    auto client = pairedClient(waitListening());
    QByteArray bytes(500000, '\0');
    // Because 7 is odd, i * 7 cut to a byte runs through all 256 values before it repeats, so
    // damaged bytes show up in the comparison.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    const QString path = m_root.filePath(QStringLiteral("picture.PNG"));
    kestrove::testing::writeFile(path, bytes);
    model::ImagineItem item;
    item.id = QUuid::createUuid();
    item.kind = model::ImagineKind::image;
    item.prompt = QStringLiteral("a cat");
    item.localPath = path;
    item.fileName = QStringLiteral("picture.PNG");
    item.createdAt = m_clock->now();
    model.setImagineItems({ item });
    RemoteEnvelope request = RemoteEnvelope::make(QStringLiteral("media_request"));
    request.mediaID = upper(item.id);
    client->send(request);
    ASSERT_TRUE(client->waitFor(QStringLiteral("media_chunk"), 3));
    QByteArray joined;
    qint64 expected = 0;
    for (const auto &e : client->received) {
        if (e.type != QLatin1String("media_chunk"))
            continue;
        // Counts up from zero in order of arrival, which checks the sending order itself and not
        // merely that every index is present.
        EXPECT_EQ(e.chunkIndex, expected++);
        EXPECT_EQ(e.chunkCount, 3);
        // The extension is in capitals, so the type must be found without regard to case.
        EXPECT_EQ(e.mimeType, QStringLiteral("image/png"));
        EXPECT_EQ(e.mediaKind, QStringLiteral("image"));
        EXPECT_EQ(e.mediaID, upper(item.id));
        EXPECT_FALSE(e.workspaceID.has_value());
        joined += QByteArray::fromBase64(e.data->toLatin1());
    }
    EXPECT_EQ(joined, bytes);
}

// Drives the server without a model: a bad key, then a state too large to send, then recovery once
// the state is small again, and finally the stop.
TEST(RemoteHostServer, ASnapshotOverTheFrameLimitSendsTheErrorInstead)
{
    RemoteHostServer::Options options;
    options.address = QHostAddress::LocalHost;
    RemoteHostServer server(options);
    std::optional<RemoteHostState> state;
    int count = 0;
    // Both callbacks are set before start(), so that no state change is missed.
    server.onStateChange = [&](const RemoteHostState &s) { state = s; };
    server.onClientCountChange = [&](int c) { count = c; };
    const QByteArray key(32, '\x05');
    // 16 bytes instead of the 32 a key needs: the server reports a failure and does not listen.
    // The same object must still start with a proper key afterwards.
    server.start(QByteArray(16, '\x05'), 0);
    ASSERT_TRUE(waitUntil([&] { return state && state->kind == RemoteHostState::Kind::failed; }));
    EXPECT_EQ(state->message, QStringLiteral("Could not create a valid pairing key."));
    server.start(key, 0);
    ASSERT_TRUE(
        waitUntil([&] { return state && state->kind == RemoteHostState::Kind::listening; }));

    // There is no state to send yet, so the hello proves the key and raises the count but brings
    // no snapshot.
    TestClient early(state->port, key);
    early.send(RemoteEnvelope::make(QStringLiteral("hello")));
    ASSERT_TRUE(waitUntil([&] { return count == 1; }));

    RemoteSnapshot huge;
    // The host name alone fills the largest plaintext allowed, so the JSON around it is certain to
    // exceed the limit.
    huge.hostName = QString(RemoteCrypto::kMaximumPlaintextSize, QLatin1Char('h'));
    huge.generatedAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    server.update(huge);
    ASSERT_TRUE(early.waitFor(QStringLiteral("error")));
    EXPECT_EQ(early.last(QStringLiteral("error"))->text, RemoteHostServer::kSnapshotTooLargeText);

    // A client that joins while the state is too large gets the same error in place of its first
    // snapshot.
    TestClient late(state->port, key);
    late.send(RemoteEnvelope::make(QStringLiteral("hello")));
    ASSERT_TRUE(late.waitFor(QStringLiteral("error")));
    EXPECT_EQ(late.types(), QStringList { QStringLiteral("error") });

    // While the state stays too large, its later changes send nothing more.
    RemoteSnapshot bigger = huge;
    // One more character makes this a different state, so silence cannot be put down to an
    // unchanged one.
    bigger.hostName += QStringLiteral("h");
    server.update(bigger);
    server.refuseTooLarge();
    server.flush();

    RemoteSnapshot small = huge;
    small.hostName = QStringLiteral("Box");
    server.update(small);
    EXPECT_TRUE(early.waitFor(QStringLiteral("snapshot")));
    EXPECT_TRUE(late.waitFor(QStringLiteral("snapshot")));
    // One error per client over the whole time, although too large a state was reported three
    // times before the small one.
    EXPECT_EQ(early.types().count(QStringLiteral("error")), 1);
    EXPECT_EQ(late.types().count(QStringLiteral("error")), 1);
    EXPECT_FALSE(early.closed || late.closed);

    server.stop();
    // Stopping closes both clients, brings the count back to zero and reports the server as
    // disabled, in no fixed order, so the conditions are awaited together.
    EXPECT_TRUE(waitUntil([&] {
        return early.closed && late.closed && count == 0
            && state->kind == RemoteHostState::Kind::disabled;
    }));
}

// A projector that is kept between calls must notice a changed title, and its result must equal a
// projection made from nothing.
TEST_F(RemoteHostTest, ProjectorSeesEveryChangeAndKeepsTheRest)
{
    engine::AppModel &model = startHost(false);
    model.threadManagement().newThread(model.selectedWorkspaceID());
    const auto key = *model.selectedKey();
    RemoteSnapshotProjector projector;
    // The first call gives the projector something to reuse; without it the second would have no
    // kept state to get wrong.
    const RemoteSnapshot before = projector.project(model, QStringLiteral("Box"));
    model.updateThread(
        key, [](model::ChatThread &thread) { thread.title = QStringLiteral("Renamed"); });
    const RemoteSnapshot after = projector.project(model, QStringLiteral("Box"));
    const RemoteSnapshot fresh = projectSnapshot(model, QStringLiteral("Box"));
    ASSERT_EQ(after.workspaces.size(), fresh.workspaces.size());
    for (qsizetype i = 0; i < after.workspaces.size(); ++i)
        EXPECT_EQ(after.workspaces[i].threads, fresh.workspaces[i].threads);
    bool renamed = false;
    for (const auto &workspace : after.workspaces) {
        for (const auto &thread : workspace.threads)
            renamed = renamed
                || (thread.id == upper(key.threadID) && thread.title == QStringLiteral("Renamed"));
    }
    EXPECT_TRUE(renamed);
    // The earlier snapshot must keep its old contents when the projector moves on, otherwise the
    // two would compare equal.
    EXPECT_NE(before.workspaces, after.workspaces);
}

// A history over the frame limit is refused from the sizes of its stored transcripts,
// none of them decoded; under the limit, a streamed chunk converts only the entry it
// changed, and the result equals a fresh projection.
TEST_F(RemoteHostTest, ProjectorMeasuresBeforeItConvertsAndReusesWhatDidNotChange)
{
    {
        // The history is saved before the model exists, so startHost() loads it as stored
        // transcripts. Adding the entries to a running model would not test the undecoded form.
        model::WorkspaceStore store(*m_defaults);
        QList<model::Workspace> list = store.load();
        model::Workspace big = model::Workspace::create(m_project);
        big.threads.clear();
        // 4 threads of 200 entries with 2000 characters each come to 1.6 million characters: well
        // over the limit of 100000 used first, and well under 16 << 20, which is 16777216.
        for (int t = 0; t < 4; ++t) {
            model::ChatThread thread = model::ChatThread::create(QStringLiteral("Big %1").arg(t));
            for (int e = 0; e < 200; ++e) {
                model::ChatEntry entry;
                entry.id = QStringLiteral("e%1-%2").arg(t).arg(e);
                entry.kind = model::ChatEntryKind::assistant;
                entry.text = QString(2000, QLatin1Char('x'));
                entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
                thread.entries.append(entry);
            }
            big.threads.append(thread);
        }
        list.append(big);
        ASSERT_TRUE(store.save(list));
    }
    engine::AppModel &model = startHost(false);
    RemoteSnapshotProjector projector;
    // The decode counter is shared by the whole process, so it is compared with its earlier value
    // and not with zero.
    const qint64 decodedBefore = model::StoredEntries::decodeCount();
    EXPECT_FALSE(projector.projectWithin(model, QStringLiteral("Box"), 100000).has_value());
    EXPECT_EQ(model::StoredEntries::decodeCount(), decodedBefore);
    EXPECT_EQ(projector.convertedThreads(), 0);

    const auto first = projector.projectWithin(model, QStringLiteral("Box"), 16 << 20);
    ASSERT_TRUE(first.has_value());
    // Every snapshot is written from the texts kept for its tasks and entries: the same
    // bytes as writing each field anew (a decoded snapshot keeps nothing).
    const auto encoded = [](const RemoteSnapshot &snapshot) {
        // The envelope gets a fixed id because make() would give each one its own, and the byte
        // comparisons would then fail on the id alone.
        RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.id = QStringLiteral("S");
        envelope.snapshot = snapshot;
        return envelope.encode().value_or(QByteArray());
    };
    const auto fieldByField = [&](const QByteArray &json) {
        // Reading the JSON back yields a snapshot without kept texts, so encoding it writes every
        // field anew. A failed decode gives an empty array, which cannot equal the real text.
        const auto decoded = RemoteEnvelope::decode(json);
        return decoded && decoded->snapshot ? encoded(*decoded->snapshot) : QByteArray();
    };
    const QByteArray firstText = encoded(*first);
    EXPECT_EQ(encoded(*first), firstText);
    EXPECT_EQ(fieldByField(firstText), firstText);
    // The baseline after the first full projection; the next one may add exactly one to it.
    const qint64 converted = projector.convertedThreads();
    qsizetype workspaceIndex = -1;
    for (qsizetype i = 0; i < model.workspaces().size(); ++i) {
        // The saved workspace is recognised by its four threads. If none matches, the index stays
        // at -1 and the test stops before using it.
        if (model.workspaces()[i].threads.size() == 4)
            workspaceIndex = i;
    }
    ASSERT_GE(workspaceIndex, 0);
    const engine::ThreadExecutionKey key { model.workspaces()[workspaceIndex].id,
        model.workspaces()[workspaceIndex].threads[2].id };
    model.updateThread(key,
        [](model::ChatThread &thread) { thread.entries.last().text += QStringLiteral(" more"); });
    const auto after = projector.projectWithin(model, QStringLiteral("Box"), 16 << 20);
    ASSERT_TRUE(after.has_value());
    // Only the thread whose entry grew is converted again; the other three must come from what was
    // kept.
    EXPECT_EQ(projector.convertedThreads(), converted + 1);
    const RemoteSnapshot fresh = projectSnapshot(model, QStringLiteral("Box"));
    ASSERT_EQ(after->workspaces.size(), fresh.workspaces.size());
    for (qsizetype i = 0; i < fresh.workspaces.size(); ++i)
        EXPECT_EQ(after->workspaces[i].threads, fresh.workspaces[i].threads);
    EXPECT_TRUE(after->workspaces[workspaceIndex].threads[2].entries.last().text.endsWith(
        QStringLiteral(" more")));
    // The changed task is written anew, the others from what was kept.
    const QByteArray afterText = encoded(*after);
    // The closing quote ties the match to the end of an entry's text. Exactly one hit means that
    // the changed text was written and not repeated.
    EXPECT_EQ(afterText.count("x more\""), 1);
    EXPECT_EQ(fieldByField(afterText), afterText);
}

// The value may be quoted or bare and may stand on any line; without the entry the result is
// empty. localComputerName() must give some name on every machine.
TEST(RemoteComputerName, PrettyHostNameFromMachineInfo)
{
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=\"Ada's Laptop\"\nCHASSIS=laptop\n"),
        QStringLiteral("Ada's Laptop"));
    EXPECT_EQ(prettyHostName("CHASSIS=laptop\nPRETTY_HOSTNAME=Box\n"), QStringLiteral("Box"));
    EXPECT_EQ(prettyHostName("CHASSIS=laptop\n"), QString());
    EXPECT_FALSE(localComputerName().isEmpty());
}

TEST_F(RemoteHostTest, ARotationThatCannotReplaceTheOldKeyLeavesTheHostStopped)
{
    engine::AppModel &model = startHost();
    auto client = pairedClient(waitListening());
    // A folder with content where the key file belongs can be neither replaced nor removed.
    const QString keyPath = m_root.filePath(QStringLiteral("data/remote-pairing.key"));
    ASSERT_TRUE(QFile::remove(keyPath));
    // Replacing the file fails on a folder, and because the folder has content it cannot simply be
    // removed either.
    ASSERT_TRUE(QDir().mkpath(keyPath + QStringLiteral("/inner")));
    model.rotateRemoteAccessKey();
    EXPECT_TRUE(waitUntil([&] {
        return client->closed && m_host->hostState().kind == RemoteHostState::Kind::failed;
    }));
    EXPECT_EQ(
        m_host->hostState().message, QStringLiteral("Could not replace the old pairing key."));
    // A link still offered here would hand out the key that the user wanted to replace.
    EXPECT_FALSE(m_host->pairingURL().has_value());
    // Switching on again does not bring the old key back.
    model.setRemoteEnabled(false);
    model.setRemoteEnabled(true);
    // Gives a mistaken start time to show itself. The check rules out listening and leaves open
    // which other state the host is in.
    waitUntil([] { return false; }, 200);
    EXPECT_NE(m_host->hostState().kind, RemoteHostState::Kind::listening);
}

} // namespace
} // namespace kestrove::remote

namespace kestrove::remote {
namespace {

// A client of the pair on the relay, played by the test: relay control messages as text,
// sealed envelopes as binary messages.
class RelayTestClient : public QObject
{
public:
    // Connecting runs in the background, so the constructor returns before the relay has answered;
    // tests wait for the first text or for the host's client count.
    RelayTestClient(const QUrl &url, const QByteArray &key)
        : m_key(key)
    {
        // The relay is told the version, the role and an id derived from the key, but not the key
        // itself.
        const QJsonObject hello { { "version", 1 }, { "role", "client" },
            { "pairID", remotePairID(key) } };
        QObject::connect(&socket, &QWebSocket::connected, this,
            [this, hello] { socket.sendTextMessage(kestrove::testing::compact(hello)); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &t) { texts.append(kestrove::testing::parseObject(t)); });
        QObject::connect(
            &socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &b) {
                // Each message is one sealed box, without the stream's 4-byte length.
                const auto opened = RemoteCrypto::open(b, m_key);
                // Opening must succeed and the message must be exactly the plaintext plus the
                // overhead of an empty box, so a leftover length prefix or trailing bytes count as
                // a failure.
                if (!opened.ok()
                    || b.size() != RemoteCrypto::kMinimumBoxSize + opened.value().size()) {
                    failed = true;
                    return;
                }
                if (auto envelope = RemoteEnvelope::decode(opened.value()))
                    received.append(std::move(*envelope));
                else
                    failed = true;
            });
        socket.open(url);
    }
    // The socket outlives texts, received and m_key during destruction. Signals from its closing
    // would reach lambdas that use those members, so they are disconnected first.
    ~RelayTestClient() override { socket.disconnect(this); }

    void send(const RemoteEnvelope &envelope)
    {
        const auto frame = RemoteCrypto::seal(*envelope.encode(), m_key);
        // seal() puts the stream's length in front. WebSocket messages keep their own boundaries,
        // so that prefix is cut off.
        socket.sendBinaryMessage(frame.value().mid(RemoteCrypto::kLengthSize));
    }
    std::optional<RemoteEnvelope> last(const QString &type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->type == type)
                return *it;
        }
        return std::nullopt;
    }
    // Succeeds at once if such an envelope has already arrived; there is no count here as there is
    // in TestClient.
    bool waitFor(const QString &type, int timeoutMs = 10000)
    {
        return waitUntil([&] { return last(type).has_value(); }, timeoutMs);
    }

    QWebSocket socket;
    QList<QJsonObject> texts;
    QList<RemoteEnvelope> received;
    bool failed = false;

private:
    QByteArray m_key;
};

// Turns the resolver's callback into a plain return value by running the event loop until it
// answers. After ten seconds without one, the result carries the error "no answer", so the
// caller's comparison fails with a readable text.
RemotePairingCodeResult lookUpCode(const QString &code, const QUrl &url)
{
    std::optional<RemotePairingCodeResult> result;
    QObject context;
    RemotePairingCodeResolver::resolve(
        code, url, &context, [&](RemotePairingCodeResult r) { result = std::move(r); });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    return result.value_or(RemotePairingCodeResult { {}, QStringLiteral("no answer") });
}

// Runs a real relay process and follows a remote client through pairing, a prompt and a
// disconnect, alongside a LAN client. It also checks the one-time pairing code and that the
// relay's output reveals nothing of the pair.
TEST_F(RemoteHostTest, ClientsReachTheRunningHostThroughTheRelay)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpTurn() }));
    kestrove::testing::RelayProcess relay;
    ASSERT_TRUE(relay.start());
    // The address must be set before startHost(), and it is known only once the relay is running.
    m_relayURL = relay.url();
    engine::AppModel &model = startHost();
    const quint16 port = waitListening();
    ASSERT_TRUE(waitUntil([&] { return m_host->relayState() == RemoteRelayState::connected(); }));
    EXPECT_EQ(m_relayStates.mid(0, 2),
        (QList<RemoteRelayState> {
            RemoteRelayState::connecting(), RemoteRelayState::connected() }));
    EXPECT_EQ(model.remoteRelayState(), RemoteRelayState::connected());
    EXPECT_EQ(model.remoteHostState(), m_host->hostState());

    // The code the relay issued, and the link with this relay in it.
    ASSERT_TRUE(
        waitUntil([&] { return !m_host->property("remotePairingCode").toString().isEmpty(); }));
    const QString code = m_host->property("remotePairingCode").toString();
    EXPECT_EQ(code.size(), 8);
    // Normalizing must leave the code as it is, so what the host shows is already the form that
    // gets looked up.
    EXPECT_EQ(RemotePairingCode::normalize(code), code);
    const QString link = m_host->property("remotePairingURL").toString();
    ASSERT_FALSE(link.isEmpty());
    EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("relay"), QUrl::FullyDecoded),
        relay.url().toString());

    RelayTestClient client(relay.url(), m_key);
    ASSERT_TRUE(waitUntil([&] { return !client.texts.isEmpty(); }));
    EXPECT_EQ(client.texts[0], (QJsonObject { { "type", "ready" }, { "hostOnline", true } }));
    // A relay client is counted when it joins, before it has sent its hello, whereas a LAN client
    // counts once its key is proven.
    ASSERT_TRUE(waitUntil([&] { return m_host->clientCount() == 1; }));
    // LAN and relay clients are counted together and see the same replies.
    auto lan = pairedClient(port);
    ASSERT_TRUE(waitUntil([&] { return m_host->clientCount() == 2; }));

    client.send(RemoteEnvelope::make(QStringLiteral("hello")));
    ASSERT_TRUE(client.waitFor(QStringLiteral("snapshot")));
    const auto snapshot = *client.last(QStringLiteral("snapshot"))->snapshot;
    EXPECT_EQ(snapshot.hostName, QStringLiteral("Test Box"));
    EXPECT_FALSE(snapshot.workspaces.isEmpty());

    const auto key = *model.selectedKey();
    RemoteEnvelope prompt = RemoteEnvelope::make(QStringLiteral("prompt"));
    prompt.workspaceID = upper(key.workspaceID);
    prompt.threadID = upper(key.threadID);
    prompt.text = QStringLiteral("Look around");
    client.send(prompt);
    ASSERT_TRUE(client.waitFor(QStringLiteral("ack")));
    EXPECT_EQ(client.last(QStringLiteral("ack"))->acknowledgesID, prompt.id);
    ASSERT_TRUE(client.waitFor(QStringLiteral("task_event"), 20000));
    EXPECT_EQ(client.last(QStringLiteral("task_event"))->eventKind, QStringLiteral("completed"));
    EXPECT_EQ(client.last(QStringLiteral("task_event"))->threadID, upper(key.threadID));
    // The prompt came through the relay, yet the LAN client must receive the event and the ack as
    // well.
    ASSERT_TRUE(lan->waitFor(QStringLiteral("task_event")));
    EXPECT_EQ(lan->last(QStringLiteral("ack"))->acknowledgesID, prompt.id);
    EXPECT_FALSE(client.failed);

    // The code, typed in lower case with a hyphen, gives exactly the host's link, once;
    // then the host shows a new code.
    const QString typed = code.left(4).toLower() + u'-' + code.mid(4).toLower();
    EXPECT_EQ(lookUpCode(typed, relay.url()).link, link);
    // The first lookup used up the code, so the same text must now fail without a link.
    const auto second = lookUpCode(typed, relay.url());
    EXPECT_FALSE(second.link.has_value());
    EXPECT_EQ(second.error, QStringLiteral("The relay could not resolve this pairing code."));
    ASSERT_TRUE(waitUntil([&] {
        const QString now = m_host->pairingCodeText();
        return !now.isEmpty() && now != code;
    }));
    const QString newCode = m_host->pairingCodeText();

    client.socket.close();
    // One client remains: closing the relay connection must not affect the LAN client.
    ASSERT_TRUE(waitUntil([&] { return m_host->clientCount() == 1; }));

    // Remote access off: the relay connection ends and the code goes.
    model.setRemoteEnabled(false);
    ASSERT_TRUE(waitUntil([&] {
        return m_host->relayState() == RemoteRelayState::disabled()
            && m_host->pairingCodeText().isEmpty();
    }));
    EXPECT_EQ(model.remoteRelayState(), RemoteRelayState::disabled());

    // The process is ended before its output is read, so the text covers its whole run.
    relay.kill();
    const QByteArray output = relay.output();
    // The same unpadded form as in the link; with the padding, a key printed by the relay would
    // not match the search.
    const QString keyText = QString::fromLatin1(
        m_key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    for (const QString &secret : { link, keyText, remotePairID(m_key), code, newCode })
        EXPECT_FALSE(output.contains(secret.toUtf8())) << output.toStdString();
}

TEST_F(RemoteHostTest, TheHostComesBackWhenTheRelayDoes)
{
    kestrove::testing::RelayProcess relay;
    ASSERT_TRUE(relay.start());
    m_relayURL = relay.url();
    startHost();
    ASSERT_TRUE(waitUntil([&] {
        return m_host->relayState() == RemoteRelayState::connected()
            && !m_host->pairingCodeText().isEmpty();
    }));
    RelayTestClient client(relay.url(), m_key);
    ASSERT_TRUE(waitUntil([&] { return m_host->clientCount() == 1; }));

    // Kept for the second process, because the host goes on trying the address it was given at the
    // start.
    const quint16 port = relay.port();
    relay.kill();
    // A lost relay leaves the host waiting, not disabled. The clients behind it are gone, and the
    // code it had issued must no longer be shown.
    ASSERT_TRUE(waitUntil([&] {
        return m_host->relayState().kind == RemoteRelayState::Kind::waiting
            && m_host->clientCount() == 0 && m_host->pairingCodeText().isEmpty();
    }));

    kestrove::testing::RelayProcess again;
    ASSERT_TRUE(again.start(port));
    // The longer limit leaves room for the host's pause between attempts. A code is required too,
    // since being connected alone would not let a new client pair by code.
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_host->relayState() == RemoteRelayState::connected()
                && !m_host->pairingCodeText().isEmpty();
        },
        15000));
}

} // namespace
} // namespace kestrove::remote
