// The remote client model driven through a scripted transport: no network, deliveries
// posted to the main thread the way the real client posts them.

#include "remote/MacRemoteModel.h"
#include "remote/RemoteHostText.h"

#include "platform/DesktopWords.h"
#include "platform/SecretStore.h"
#include "platform/TaskNotifications.h"
#include "support/RemoteStorage.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::remote {
namespace {

using kestrove::testing::waitUntil;
using State = MacRemoteConnectionState;

// Builds a pairing link whose 32-byte key is one byte repeated, so two letters give two different
// keys. The name goes in unescaped, which lets a caller pass percent-encoded text such as
// "Two%0Alines"; it is also lower-cased into the host, so linkFor('a', "Alpha") has
// host=alpha.local and name=Alpha.
QString linkFor(char keyByte, const QString &name)
{
    const QByteArray key(32, keyByte);
    // The URL-safe alphabet without padding keeps '+', '/' and '=' out of the query string; 32 key
    // bytes become 43 characters.
    return QStringLiteral("kestrove://pair?host=%1.local&port=7420&key=").arg(name.toLower())
        + QString::fromLatin1(
            key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral("&name=") + name;
}

// Stands in for the network client: it records what the model asks for and lets a test play the
// host. start() and stop() open a new generation in the base class, and a delivery is stamped with
// a generation, so whatever was posted before either call is stale by the time the main loop hands
// it over.
class FakeTransport final : public MacRemoteTransport
{
public:
    // Reports no state of its own, so a test that needs a connection has to post the connected
    // state and the ready signal after the model has called this.
    void start(const MacRemotePairing &pairing) override
    {
        openGeneration();
        started << pairing;
    }
    void stop() override
    {
        // The disconnected state is stamped with the generation just opened, not the one being
        // closed; under the old number it would be dropped together with the stale deliveries.
        deliverState(openGeneration(), State::disconnected());
        ++stops;
    }
    // Accepts everything, connected or not. An envelope that does not show up in `sent` was
    // therefore held back or refused by the model itself.
    void send(const RemoteEnvelope &envelope) override { sent << envelope; }

    // Posted now, delivered on a later turn of the main loop, like the real client.
    void postState(const State &state) { deliverState(currentGeneration(), state); }
    // This and its siblings read the generation when they are called, not when the event is
    // delivered. Post first and then stop or restart, and the delivery is out of date.
    void postReady() { deliverReady(currentGeneration()); }
    void postMessage(const RemoteEnvelope &envelope)
    {
        deliverMessage(currentGeneration(), envelope);
    }

    QList<MacRemotePairing> started;
    QList<RemoteEnvelope> sent;
    int stops = 0;
};

// Keeps the string-id notifications as one list of six strings in argument order (kind, title,
// message, source, project id, task id), so a test can compare a whole notification at once.
class RecordingNotifications final : public platform::TaskNotifications
{
public:
    // The overload with UUIDs is dropped, so waiting on `posted` never ends because of it.
    void post(
        const QString &, const QString &, const QString &, const QUuid &, const QUuid &) override
    {
    }
    void notify(const QString &kind, const QString &title, const QString &message,
        const QString &source, const QString &workspaceID, const QString &threadID) override
    {
        posted << QStringList { kind, title, message, source, workspaceID, threadID };
    }
    QList<QStringList> posted;
};

// A task with a fixed creation time; `updated`, in seconds since the epoch, is what tells tasks
// apart when the model orders recent ones.
RemoteThread thread(const QString &id, qint64 updated, bool archived = false)
{
    RemoteThread t;
    t.id = id;
    t.title = QStringLiteral("Task ") + id;
    t.createdAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    t.updatedAt = QDateTime::fromSecsSinceEpoch(updated, Qt::UTC);
    // Set only for archived tasks, so an ordinary task leaves the field at its default instead of
    // carrying an explicit false.
    if (archived)
        t.isArchived = true;
    return t;
}

// Name and path are derived from the id: "W" gives "Project W" and "/p/W". Ids here are short
// plain strings, and two hosts may well use the same one.
RemoteWorkspace workspace(const QString &id, QList<RemoteThread> threads)
{
    RemoteWorkspace w;
    w.id = id;
    w.name = QStringLiteral("Project ") + id;
    w.path = QStringLiteral("/p/") + id;
    w.threads = std::move(threads);
    return w;
}

// The generation time and the status are constants, so two snapshots made from equal arguments
// compare equal. A test that waits for a new snapshot must change something in it, such as a
// task's update time. Without the two selection arguments the host names no selection and the
// model has to choose.
RemoteEnvelope snapshotMessage(const QString &hostName, QList<RemoteWorkspace> workspaces,
    std::optional<QString> selectedWorkspace = std::nullopt,
    std::optional<QString> selectedThread = std::nullopt)
{
    RemoteSnapshot s;
    s.hostName = hostName;
    s.generatedAt = QDateTime::fromSecsSinceEpoch(5000, Qt::UTC);
    s.connectionStatus = QStringLiteral("ready");
    s.workspaces = std::move(workspaces);
    s.selectedWorkspaceID = selectedWorkspace;
    s.selectedThreadID = selectedThread;
    RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("snapshot"));
    e.snapshot = s;
    return e;
}

// Gives each test an in-memory secret store, recorded notifications and no pairing or draft files,
// then drives one model at a time through the fake transport. The stores belong to the fixture and
// outlive a model, so replacing the model acts like restarting the application.
class MacRemoteModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_secrets = std::make_shared<platform::MemorySecretStore>();
        // Shared by the whole process, so it is installed before a test builds a model, which
        // looks for a saved pairing as it starts.
        platform::SecretStore::setShared(m_secrets);
        m_notifications = std::make_shared<RecordingNotifications>();
        platform::TaskNotifications::setShared(m_notifications);
        // Files stay behind between tests. A leftover pairing would make the next model connect by
        // itself, leftover drafts would change the counts, and an old corrupt copy would break the
        // test that expects to find exactly one.
        QFile::remove(MacRemotePairingStore::defaultFilePath());
        QFile::remove(MacRemoteModel::composerDraftsPath());
        for (const QString &name : QDir(QFileInfo(MacRemoteModel::composerDraftsPath()).path())
                                       .entryList({ QStringLiteral("*.corrupt-*") }))
            QFile::remove(QFileInfo(MacRemoteModel::composerDraftsPath()).path() + u'/' + name);
    }
    void TearDown() override
    {
        // Order matters: storage work still under way finishes first, then the model is destroyed,
        // and last the shared stores are cleared, so neither the work nor the model finds its
        // store gone.
        if (m_model)
            kestrove::testing::waitForStorage(*m_model);
        m_model.reset();
        platform::TaskNotifications::setShared(nullptr);
        platform::SecretStore::setShared(nullptr);
    }

    // Finishes and destroys the previous model before building the next, so two models never work
    // on the same files at once. References returned by earlier calls dangle afterwards, and
    // m_transport points to a new, empty transport. With a pairing saved and autoConnect on, that
    // transport has already been started on return.
    MacRemoteModel &makeModel(bool autoConnect = true)
    {
        if (m_model)
            kestrove::testing::waitForStorage(*m_model);
        m_model.reset();
        auto transport = std::make_unique<FakeTransport>();
        // Taken before the move: the model owns the transport from then on, and this pointer is
        // the test's way to reach it.
        m_transport = transport.get();
        m_model = std::make_unique<MacRemoteModel>(std::move(transport), autoConnect);
        // Loading the saved state is storage work too; without this wait a test could look at the
        // pairing before it has been read.
        kestrove::testing::waitForStorage(*m_model);
        return *m_model;
    }

    // Paired with `link`, connected, and holding `snapshot`.
    void pairAndConnect(const QString &link, const RemoteEnvelope &snapshot)
    {
        // The order is needed: connect() uses the link in the field and starts the transport,
        // which opens a new generation, and the posts after it are stamped with that one. Posted
        // before connect(), they would be dropped as stale.
        m_model->setPairingInput(link);
        m_model->connect();
        m_transport->postState(State::connected(MacRemoteRoute::lan));
        m_transport->postReady();
        m_transport->postMessage(snapshot);
        // Compares with the snapshot as it was sent, so this works just for names the model shows
        // unchanged; one it cleans or cuts would never be equal. A failed ASSERT leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return m_model->snapshot() == snapshot.snapshot; }));
    }

    // Reads the file anew on every call. A missing file and one that holds no JSON object both
    // come back as an empty object, so an empty result does not say which it was. The keys have
    // the form pairID|project|task.
    QJsonObject draftsOnDisk() const
    {
        QFile file(MacRemoteModel::composerDraftsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::shared_ptr<platform::MemorySecretStore> m_secrets;
    std::shared_ptr<RecordingNotifications> m_notifications;
    std::unique_ptr<MacRemoteModel> m_model;
    // Not owned: it points into m_model and is replaced by every makeModel().
    FakeTransport *m_transport = nullptr;
};

TEST_F(MacRemoteModelTest, ASnapshotPostedBeforeForgetDoesNotBringTheHostBack)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha Mac"), { workspace("W", { thread("T", 10) }) }));
    // The name in the snapshot has taken the place of the one in the link, "Alpha".
    EXPECT_EQ(model.pairingName(), QStringLiteral("Alpha Mac"));

    // Already on its way when the user forgets the host.
    m_transport->postMessage(
        snapshotMessage(QStringLiteral("Alpha Mac"), { workspace("W", { thread("T", 11) }) }));
    m_transport->postState(State::connected(MacRemoteRoute::lan));
    // The event loop has not run since the two posts above, so both are still queued when the host
    // is forgotten. Running events before this line would deliver them in time and test nothing.
    model.disconnect(true);
    // The checks below say that something did not happen, which means little until the queued
    // deliveries have had their turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.hasSnapshot());
    EXPECT_EQ(
        model.pairingName(), kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac")));
    EXPECT_TRUE(model.pairingInput().isEmpty());
    EXPECT_EQ(model.connectionState(), State::disconnected());
    EXPECT_FALSE(model.selectedThreadID());
}

// Both hosts have a project "W" but different tasks. Alpha's snapshot, if taken as Beta's once the
// link is back to Beta, would show that Beta has no task "T" and so remove the draft.
TEST_F(MacRemoteModelTest, APreviousHostsSnapshotNeverPrunesTheNewHostsDrafts)
{
    MacRemoteModel &model = makeModel();
    const QString b = linkFor('b', QStringLiteral("Beta"));
    pairAndConnect(
        b, snapshotMessage(QStringLiteral("Beta"), { workspace("W", { thread("T", 10) }) }));
    model.saveComposerDraft(
        QStringLiteral("half a thought"), QStringLiteral("T"), QStringLiteral("W"));
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("X", 10) }) }));

    // Back to B while a snapshot of A (without B's task) is still on its way.
    m_transport->postMessage(
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("X", 12) }) }));
    // connect() starts the transport anew, so the snapshot posted just above now carries an old
    // generation, and the next turn of the loop has to drop it.
    model.setPairingInput(b);
    model.connect();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.composerDraft(QStringLiteral("T"), QStringLiteral("W")),
        QStringLiteral("half a thought"));
    EXPECT_EQ(model.snapshot()->hostName, QStringLiteral("Alpha")); // the stale one was dropped
}

TEST_F(MacRemoteModelTest, ARefusedPromptReturnsFalseAndKeepsItsFiles)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    kestrove::testing::writeFile(kestrove::testing::testHome() + QStringLiteral("/a.txt"), "a");
    model.uploadAttachments(
        { QUrl::fromLocalFile(kestrove::testing::testHome() + QStringLiteral("/a.txt")) });
    // One byte of content makes exactly one chunk; once it has been sent the upload waits for the
    // host's verdict.
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(m_transport->sent.begin(), m_transport->sent.end(),
                   [](const RemoteEnvelope &e) { return e.type == u"attachment_chunk"; })
            == 1;
    }));
    const QString id = model.draftAttachments().first().id;
    EXPECT_FALSE(model.sendPrompt(QStringLiteral("go"))); // still uploading: nothing, no message
    EXPECT_FALSE(model.errorMessage());
    // The host answers with the id of the upload and the path it stored the file under. That path,
    // not the local one, ends up in the prompt.
    RemoteEnvelope ready = RemoteEnvelope::make(QStringLiteral("attachment_ready"));
    ready.mediaID = id;
    ready.text = QStringLiteral(".kestrove/attachments/a.txt");
    m_transport->postMessage(ready);
    ASSERT_TRUE(waitUntil([&] {
        return model.draftAttachments().first().status
            == MacRemoteDraftAttachment::Status::ready(*ready.text);
    }));

    m_transport->postState(State::reconnecting(QStringLiteral("The direct connection closed.")));
    ASSERT_TRUE(waitUntil([&] { return !model.isConnected(); }));
    // The transport records every send, so an unchanged count shows that the refused prompt never
    // left the model.
    const qsizetype sent = m_transport->sent.size();
    EXPECT_FALSE(model.sendPrompt(QStringLiteral("go")));
    EXPECT_EQ(model.errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Reconnect to the host Mac before sending commands.")));
    ASSERT_EQ(model.draftAttachments().size(), 1);
    EXPECT_EQ(m_transport->sent.size(), sent);

    // The file was uploaded over the LAN and the prompt goes through the relay: an attachment that
    // is ready stays so across a reconnect and a change of route.
    m_transport->postState(State::connected(MacRemoteRoute::relay));
    ASSERT_TRUE(waitUntil([&] { return model.isConnected(); }));
    // A prompt that is accepted is trimmed, gets one "- @path" line per ready file, and clears the
    // draft attachments; the refused ones above left them in place.
    EXPECT_TRUE(model.sendPrompt(QStringLiteral(" go ")));
    EXPECT_EQ(m_transport->sent.last().text,
        QStringLiteral("go\n\nAttached context:\n- @.kestrove/attachments/a.txt"));
    EXPECT_TRUE(model.draftAttachments().isEmpty());
}

// A large file goes out a window of chunks at a time: each acknowledgement from the host
// lets one more go, and a lost connection sends (and so refuses) the rest at once.
TEST_F(MacRemoteModelTest, UploadChunksWaitForTheHostsAcknowledgements)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    const QString path = kestrove::testing::testHome() + QStringLiteral("/twelve.bin");
    // Eleven full chunks and five bytes make twelve. The file has to have more chunks than the
    // window plus the two places opened below, or there would be nothing left to refuse when the
    // connection drops.
    kestrove::testing::writeFile(path, QByteArray(11 * MacRemoteModel::kChunkSize + 5, 'z'));
    // Returns a fresh copy on each call, in sending order, so an index keeps meaning the same
    // chunk while more are added.
    const auto chunks = [&] {
        QList<RemoteEnvelope> list;
        for (const auto &e : std::as_const(m_transport->sent))
            if (e.type == u"attachment_chunk")
                list << e;
        return list;
    };
    // An acknowledgement names the id of the envelope it answers, not the attachment or the chunk
    // number.
    const auto acknowledge = [&](const RemoteEnvelope &chunk) {
        RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
        ack.acknowledgesID = chunk.id;
        m_transport->postMessage(ack);
    };
    model.uploadAttachments({ QUrl::fromLocalFile(path) });
    ASSERT_TRUE(waitUntil([&] { return chunks().size() == MacRemoteModel::kChunkWindow; }));
    // One more turn of the loop gives a chunk beyond the window the chance to show itself before
    // the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(chunks().size(), MacRemoteModel::kChunkWindow);

    // An acknowledgement of something else opens nothing; two of chunks open two places.
    RemoteEnvelope other = RemoteEnvelope::make(QStringLiteral("ack"));
    other.acknowledgesID = QStringLiteral("00000000-0000-0000-0000-000000000001");
    m_transport->postMessage(other);
    acknowledge(chunks()[0]);
    acknowledge(chunks()[1]);
    ASSERT_TRUE(waitUntil([&] { return chunks().size() == MacRemoteModel::kChunkWindow + 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(chunks().size(), MacRemoteModel::kChunkWindow + 2);
    for (qsizetype i = 0; i < chunks().size(); ++i)
        EXPECT_EQ(chunks()[i].chunkIndex, i);

    m_transport->postState(State::reconnecting(QStringLiteral("The direct connection closed.")));
    ASSERT_TRUE(waitUntil([&] { return !model.isConnected(); }));
    // Losing the connection lets go of the waiting chunks at once; each meets the model's own
    // check for a connection, so none reaches the transport and the banner asks for a reconnect.
    EXPECT_EQ(chunks().size(), MacRemoteModel::kChunkWindow + 2); // the rest were refused
    EXPECT_EQ(model.errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Reconnect to the host Mac before sending commands.")));
    // The lost connection does not mark the attachment as failed by itself; it still counts as
    // uploading.
    EXPECT_EQ(model.draftAttachments().first().status.kind,
        MacRemoteDraftAttachment::Status::Kind::uploading);

    // Nothing of that file is left to send after the connection comes back.
    m_transport->postState(State::connected(MacRemoteRoute::lan));
    ASSERT_TRUE(waitUntil([&] { return model.isConnected(); }));
    // This would have opened another place in the window, but the rest of the file is no longer
    // queued, so the count must not move.
    acknowledge(chunks()[2]);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(chunks().size(), MacRemoteModel::kChunkWindow + 2);
}

// A file that shrinks while it is sent (an editor's save, a rotated log) fails that one
// attachment with why; nothing is read past its new end.
TEST_F(MacRemoteModelTest, AFileCutShortWhileItIsSentFailsThatAttachmentAlone)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    const QString path = kestrove::testing::testHome() + QStringLiteral("/rotating.log");
    // Twenty chunks, so that after the first window has gone out there is still some of the file
    // to read.
    kestrove::testing::writeFile(path, QByteArray(20 * MacRemoteModel::kChunkSize, 'l'));
    const QString small = kestrove::testing::testHome() + QStringLiteral("/small.txt");
    kestrove::testing::writeFile(small, "small");
    const auto chunks = [&](const QString &mediaID) {
        QList<RemoteEnvelope> list;
        for (const auto &e : std::as_const(m_transport->sent))
            if (e.type == u"attachment_chunk" && e.mediaID == mediaID)
                list << e;
        return list;
    };
    model.uploadAttachments({ QUrl::fromLocalFile(path) });
    ASSERT_TRUE(waitUntil([&] {
        return chunks(model.draftAttachments()[0].id).size() == MacRemoteModel::kChunkWindow;
    }));
    // Kept by id because the chunks of both files are mixed in one list of sent envelopes.
    const QString id = model.draftAttachments()[0].id;
    // A second file waits behind the first.
    model.uploadAttachments({ QUrl::fromLocalFile(small) });
    ASSERT_EQ(model.draftAttachments().size(), 2);
    // Shortens the file in place, so a handle that is already open sees the new length too. One
    // chunk is left, while the next read would start at kChunkWindow times kChunkSize, at or past
    // that end.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), MacRemoteModel::kChunkSize), 0);
    // Acknowledging the whole window opens places for the next chunks, and that is what makes the
    // model read the file again and notice the change.
    for (const auto &chunk : chunks(id)) {
        RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
        ack.acknowledgesID = chunk.id;
        m_transport->postMessage(ack);
    }
    ASSERT_TRUE(waitUntil([&] {
        return model.draftAttachments()[0].status.kind
            == MacRemoteDraftAttachment::Status::Kind::failed;
    }));
    EXPECT_EQ(model.draftAttachments()[0].status.text,
        QStringLiteral(
            "The file “rotating.log” changed while it was being uploaded. Attach it again."));
    // No further chunk was sent for this file, and those sent hold the original bytes at full
    // length, not a short or padded piece.
    EXPECT_EQ(chunks(id).size(), MacRemoteModel::kChunkWindow);
    for (const auto &chunk : chunks(id))
        EXPECT_EQ(QByteArray::fromBase64(chunk.data->toLatin1()),
            QByteArray(MacRemoteModel::kChunkSize, 'l'));
    // The next file goes on.
    ASSERT_TRUE(waitUntil([&] { return chunks(model.draftAttachments()[1].id).size() == 1; }));
    EXPECT_EQ(
        model.draftAttachments()[1].status.kind, MacRemoteDraftAttachment::Status::Kind::uploading);
}

// A FIFO (or any file that is not a regular one) is refused before it is opened for
// reading: opening it would wait for a writer, and quitting would wait for that.
TEST_F(MacRemoteModelTest, AFifoIsRefusedAtOnceAndNothingWaitsForIt)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    const QString fifo = kestrove::testing::testHome() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const qsizetype sent = m_transport->sent.size();
    model.uploadAttachments({ QUrl::fromLocalFile(fifo) });
    ASSERT_TRUE(waitUntil([&] {
        return model.draftAttachments().first().status.kind
            == MacRemoteDraftAttachment::Status::Kind::failed;
    }));
    EXPECT_EQ(model.draftAttachments().first().status.text,
        QStringLiteral("The file “pipe” couldn’t be attached because it isn’t a regular file."));
    // The refusal is local: not even an empty chunk went to the transport.
    EXPECT_EQ(m_transport->sent.size(), sent);
    // Nothing is left running on the pool the application waits for when it quits.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

// A snapshot over the client's limits is refused with why and never drawn; the one shown
// before stays. At the limits it is taken.
TEST_F(MacRemoteModelTest, ASnapshotOverTheClientsLimitsIsRefusedWithWhy)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    // A copy of what is shown now, to compare with after every refused snapshot.
    const auto shown = model.snapshot();
    // Builds projects with ids "0", "1" and so on, and tasks with ids like "3-17", so no two tasks
    // share an id.
    const auto projects = [](int projectCount, int tasksEach) {
        QList<RemoteWorkspace> list;
        for (int p = 0; p < projectCount; ++p) {
            QList<RemoteThread> threads;
            for (int t = 0; t < tasksEach; ++t)
                threads << thread(QStringLiteral("%1-%2").arg(p).arg(t), 10);
            list << workspace(QString::number(p), threads);
        }
        return list;
    };
    // Each case breaks one limit alone. Here a single project with a single task has a title one
    // character over the maximum, so the counts cannot be the reason for the refusal.
    auto longTitle = projects(1, 1);
    longTitle[0].threads[0].title = QString(RemoteHostText::kMaximumNameLength + 1, u'x');
    auto longName = projects(1, 1);
    longName[0].name = QString(RemoteHostText::kMaximumNameLength + 1, u'x');
    struct Case
    {
        const char *name;
        QList<RemoteWorkspace> workspaces;
        QString error;
    };
    const QString over = kestrove::platform::DesktopWords::say(
        QStringLiteral("The host Mac sent more than this app shows: "));
    // 9 projects of 10,000 tasks stay under the project limit and break the one on tasks; 5,001
    // projects without tasks do the reverse.
    const Case cases[] = {
        { "90,000 tasks", projects(9, 10000),
            over + QStringLiteral("90000 tasks (at most 20000).") },
        { "5,001 projects", projects(5001, 0),
            over + QStringLiteral("5001 projects (at most 5000).") },
        { "a long title", longTitle, over + QStringLiteral("a task title over 64 KB.") },
        { "a long project name", longName, over + QStringLiteral("a project name over 64 KB.") },
    };
    for (const Case &c : cases) {
        m_transport->postMessage(snapshotMessage(QStringLiteral("Alpha"), c.workspaces));
        // The four messages differ, so this wait cannot be satisfied by the error left over from
        // the case before.
        ASSERT_TRUE(waitUntil([&] { return model.errorMessage() == c.error; })) << c.name;
        EXPECT_EQ(model.snapshot(), shown) << c.name;
    }
    // 5,000 projects of 4 tasks are 20,000 tasks: both counts stand exactly at their limit, which
    // is still allowed.
    const RemoteEnvelope atLimits = snapshotMessage(QStringLiteral("Alpha"), projects(5000, 4));
    m_transport->postMessage(atLimits);
    ASSERT_TRUE(waitUntil([&] { return model.snapshot() == atLimits.snapshot; }));
}

// Host names are shown as text, never as layout: direction controls dropped, line breaks
// and controls as spaces, right-to-left names isolated, long ones cut; the error banner
// is cut too.
TEST_F(MacRemoteModelTest, HostNamesAndMessagesAreShownInertAndCut)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    auto tasks = QList<RemoteThread> { thread("A", 10), thread("B", 10), thread("C", 10) };
    // U+202E would show what follows it from right to left, so that the name seems to end in
    // another extension; it is dropped together with the U+202C that closes it.
    tasks[0].title = QStringLiteral("invoice\u202Efdp.exe\u202C");
    tasks[1].title = hebrew;
    // Far below the length at which a snapshot is refused, but longer than a name is shown, so it
    // is cut and not rejected.
    tasks[2].title = QString(5000, u'x');
    auto project = workspace("W", tasks);
    project.name = QStringLiteral("two\nlines\tand a tab");
    m_transport->postMessage(snapshotMessage(QStringLiteral("Evil\u2066Mac\r"), { project }));
    // Waits for the name to change instead of for an equal snapshot, because the model keeps a
    // cleaned copy that differs from the one sent.
    ASSERT_TRUE(waitUntil([&] { return model.snapshot()->hostName != u"Alpha"; }));
    const RemoteSnapshot &shown = *model.snapshot();
    // U+2066 vanishes without a trace while the carriage return turns into a space; the space at
    // the end stays, as names are not trimmed.
    EXPECT_EQ(shown.hostName, QStringLiteral("EvilMac "));
    EXPECT_EQ(model.pairingName(), QStringLiteral("EvilMac "));
    EXPECT_EQ(shown.workspaces[0].name, QStringLiteral("two lines and a tab"));
    EXPECT_EQ(shown.workspaces[0].threads[0].title, QStringLiteral("invoicefdp.exe"));
    // The isolate pair U+2068 and U+2069 goes around the name, so its direction cannot reorder the
    // text next to it.
    EXPECT_EQ(shown.workspaces[0].threads[1].title, QChar(0x2068) + hebrew + QChar(0x2069));
    // The ellipsis counts towards the limit: kShownNameLength - 1 characters of the title and then
    // U+2026.
    EXPECT_EQ(shown.workspaces[0].threads[2].title,
        QString(RemoteHostText::kShownNameLength - 1, u'x') + QChar(0x2026));

    // The name a pairing link gives, as the window shows it before pairing.
    struct NameCase
    {
        const char *name;
        QString link;
        QString shown;
    };
    // These names are percent-encoded UTF-8: %E2%80%AE is U+202E, %0A a line feed and %E2%81%A6 is
    // U+2066. The third link has no key and cannot be used for pairing, yet its name is still read
    // and cleaned; the very long text gives an empty name.
    const NameCase names[] = {
        { "a direction override", linkFor('b', QStringLiteral("Bob%E2%80%AEcod.exe")),
            QStringLiteral("Bobcod.exe") },
        { "a line break", linkFor('b', QStringLiteral("Two%0Alines")),
            QStringLiteral("Two lines") },
        { "a link that does not parse",
            QStringLiteral("kestrove://pair?host=h&name=Odd%E2%81%A6name"),
            QStringLiteral("Oddname") },
        { "a text of 16 MB", linkFor('b', QString(16 << 20, u'n')), QString() },
    };
    for (const NameCase &c : names)
        EXPECT_EQ(MacRemoteModel::pairingNameOf(c.link), c.shown) << c.name;

    RemoteEnvelope error = RemoteEnvelope::make(QStringLiteral("error"));
    // About 15.7 million characters; the banner keeps exactly kShownMessageLength of them.
    error.text = QString(15 << 20, u'e');
    m_transport->postMessage(error);
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(model.errorMessage()->size(), RemoteHostText::kShownMessageLength);
}

// A name is read several characters at a time: a character to drop or replace is found
// wherever it stands, and a plain name comes back as it was, sharing its characters.
TEST(RemoteHostTextTest, EveryPlaceInANameIsRead)
{
    struct CharCase
    {
        char16_t character;
        QString shown; // what stands in its place
    };
    // Space and '~' are the two ends of printable ASCII, and 0x1f and 0x7f lie just outside them,
    // so a comparison that is off by one shows here. U+202E is dropped, and U+00E9 is a character
    // beyond ASCII that has to survive.
    const CharCase cases[] = { { u' ', QStringLiteral(" ") }, { u'~', QStringLiteral("~") },
        { 0x1f, QStringLiteral(" ") }, { 0x7f, QStringLiteral(" ") }, { 0x202e, QString() },
        { 0xe9, QStringLiteral("\u00e9") } };
    // Ten characters leave two over after blocks of four or of eight, so the moving character is
    // met inside a block as well as in the rest.
    const QString plain = QStringLiteral("abcdefghij");
    for (const CharCase &c : cases) {
        for (qsizetype at = 0; at < plain.size(); ++at) {
            QString name = plain;
            // Writing through the index detaches the string from `plain`, so `name` has characters
            // of its own and the pointer check below compares with those.
            name[at] = QChar(c.character);
            const QString shown = RemoteHostText::name(name);
            // For U+202E at position 3 the expected text is "abc" + "" + "efghij": the character
            // disappears and its neighbours close up.
            EXPECT_EQ(shown, plain.left(at) + c.shown + plain.mid(at + 1))
                << int(c.character) << " at " << at;
            // Equal data pointers mean that the string came back shared, not copied. This is asked
            // for printable ASCII alone: U+00E9 must keep its value, but whether it is copied is
            // left open.
            if (c.character >= 0x20 && c.character < 0x7f) {
                EXPECT_EQ(shown.constData(), name.constData()) << int(c.character) << " at " << at;
            }
        }
    }
}

TEST_F(MacRemoteModelTest, HostMessages)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    const QString big = kestrove::testing::testHome() + QStringLiteral("/big.bin");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gives the file its length without writing 20 MB; one byte over the limit is enough to be
    // refused.
    ASSERT_TRUE(file.resize(MacRemoteModel::kMaximumAttachmentSize + 1));
    file.close();
    const QString empty = kestrove::testing::testHome() + QStringLiteral("/empty.png");
    kestrove::testing::writeFile(empty, {});
    model.uploadAttachments({ QUrl::fromLocalFile(big), QUrl::fromLocalFile(empty) });
    ASSERT_TRUE(waitUntil([&] {
        return model.draftAttachments()[0].status.kind
            == MacRemoteDraftAttachment::Status::Kind::failed;
    }));
    EXPECT_EQ(model.draftAttachments()[0].status.text,
        QStringLiteral("Attachments are limited to 20 MB each."));
    ASSERT_TRUE(waitUntil([&] {
        return !m_transport->sent.isEmpty() && m_transport->sent.last().type == u"attachment_chunk";
    }));
    const RemoteEnvelope chunk = m_transport->sent.last();
    // An empty file still goes out as one chunk of one, whose data is present but empty, so the
    // host hears of it. The type comes from the .png ending, as there is no content to look at.
    EXPECT_EQ(chunk.chunkIndex, 0);
    EXPECT_EQ(chunk.chunkCount, 1);
    EXPECT_EQ(chunk.data, QString());
    EXPECT_EQ(chunk.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(chunk.mediaKind, QStringLiteral("attachment"));

    // Sent without a text, like the two messages after it, so the model has to fall back on its
    // own words.
    RemoteEnvelope error = RemoteEnvelope::make(QStringLiteral("attachment_error"));
    error.mediaID = chunk.mediaID;
    m_transport->postMessage(error);
    m_transport->postMessage(RemoteEnvelope::make(QStringLiteral("error")));
    m_transport->postMessage(RemoteEnvelope::make(QStringLiteral("task_event")));
    RemoteEnvelope noSnapshot = RemoteEnvelope::make(QStringLiteral("snapshot"));
    m_transport->postMessage(noSnapshot);
    // Deliveries run in the order they were posted, so once the task event has made its
    // notification, the two errors before it have been handled as well.
    ASSERT_TRUE(waitUntil([&] { return !m_notifications->posted.isEmpty(); }));
    EXPECT_EQ(model.draftAttachments()[1].status,
        MacRemoteDraftAttachment::Status::failed(QStringLiteral("Upload failed.")));
    EXPECT_EQ(model.errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("The host Mac could not complete that action.")));
    EXPECT_EQ(m_notifications->posted.first(),
        (QStringList {
            "needs_attention", "Host task", "The host task needs attention.", "remote", "", "" }));
    EXPECT_TRUE(model.hasSnapshot());
}

TEST_F(MacRemoteModelTest, SelectionFollowsEachSnapshot)
{
    MacRemoteModel &model = makeModel();
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"),
            { workspace("A", { thread("A1", 10), thread("A2", 30) }),
                workspace("B", { thread("B1", 20, true), thread("B2", 40) }) }));
    // The host named no selection, so the first project and its first task are taken, although A2
    // and B2 were updated later than A1.
    EXPECT_EQ(model.selectedWorkspaceID(), QStringLiteral("A"));
    EXPECT_EQ(model.selectedThreadID(), QStringLiteral("A1"));
    QStringList order;
    for (const auto &r : model.recentTaskReferences())
        order << r.threadID;
    // Newest first across projects: B2 at 40, A2 at 30, A1 at 10. B1 at 20 would come third but is
    // archived and left out.
    EXPECT_EQ(order, (QStringList { "B2", "A2", "A1" }));
    // A1 is last in that list, so one step forward wraps around to the front.
    model.selectAdjacentRecentTask(1); // from A1, the oldest, on to the newest
    EXPECT_EQ(model.selectedThreadID(), QStringLiteral("B2"));
    EXPECT_EQ(m_transport->sent.last().type, QStringLiteral("select_thread"));

    // The selected task disappears: the host's complete selection wins.
    m_transport->postMessage(snapshotMessage(QStringLiteral("Alpha"),
        { workspace("A", { thread("A1", 10) }), workspace("B", { thread("B1", 20) }) },
        QStringLiteral("A"), QStringLiteral("A1")));
    ASSERT_TRUE(waitUntil([&] { return model.selectedThreadID() == QStringLiteral("A1"); }));
    EXPECT_EQ(model.selectedWorkspaceID(), QStringLiteral("A"));
    // No projects: the host's selected project id, no task.
    m_transport->postMessage(snapshotMessage(QStringLiteral("Alpha"), {}, QStringLiteral("Z")));
    ASSERT_TRUE(waitUntil([&] { return model.selectedWorkspaceID() == QStringLiteral("Z"); }));
    EXPECT_FALSE(model.selectedThreadID());
}

TEST_F(MacRemoteModelTest, CommandsAndRefusals)
{
    MacRemoteModel &model = makeModel();
    // Blanks count as no link: reconnect() ends in the failed state and never starts the
    // transport.
    model.setPairingInput(QStringLiteral("   "));
    model.reconnect();
    EXPECT_EQ(model.connectionState(),
        State::failed(QStringLiteral("This is not a kestrove pairing link.")));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("This is not a kestrove pairing link."));

    // Refused inside the model. Every refusal replaces the previous message, so each check has to
    // come straight after its own call.
    model.setPermissionMode(model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(model.errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Full Access must be confirmed on the host Mac.")));
    model.setTaskWorkspaceMode(model::TaskWorkspaceMode::shared);
    EXPECT_TRUE(model.errorMessage()->startsWith(
        QStringLiteral("An isolated host task cannot be moved back")));
    // While disconnected the selection still changes locally.
    model.selectThread(QStringLiteral("T"), QStringLiteral("W"));
    EXPECT_EQ(model.selectedThreadID(), QStringLiteral("T"));
    EXPECT_EQ(model.errorMessage(),
        kestrove::platform::DesktopWords::say(
            QStringLiteral("Reconnect to the host Mac before sending commands.")));
    // Covers all the refusals above at once, since the transport would have recorded anything
    // handed to it.
    EXPECT_TRUE(m_transport->sent.isEmpty());

    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    // Forgets what was sent while connecting, so that the indexes below count from the first
    // command.
    m_transport->sent.clear();
    model.cancel();
    model.createCheckpoint();
    model.handoff(model::AgentProvider::claude, ProviderHandoffScope::continueTask);
    model.branchAndSend(QStringLiteral("E"), QStringLiteral(" again "), std::nullopt);
    // Eight calls, seven messages: a blank new name is ignored without sending. Blank instructions
    // are different; they are sent as an empty text.
    model.renameThread(QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("   "));
    model.setWorkspaceInstructions(QStringLiteral("  "), QStringLiteral("W"));
    model.setThreadArchived(true, QStringLiteral("T"), QStringLiteral("W"));
    model.newThread(std::nullopt);
    QStringList types;
    for (const auto &e : m_transport->sent)
        types << e.type;
    EXPECT_EQ(types,
        (QStringList { "cancel", "create_checkpoint", "provider_handoff", "branch_and_send",
            "set_workspace_instructions", "set_thread_archived", "new_thread" }));
    EXPECT_EQ(m_transport->sent[0].threadID, QStringLiteral("T"));
    EXPECT_EQ(m_transport->sent[1].text, QStringLiteral("Remote checkpoint"));
    EXPECT_EQ(m_transport->sent[2].handoffScope, QStringLiteral("continue_task"));
    EXPECT_EQ(m_transport->sent[2].providerMode, QStringLiteral("claude"));
    EXPECT_FALSE(m_transport->sent[3].providerID);
    EXPECT_EQ(m_transport->sent[3].text, QStringLiteral("again"));
    EXPECT_EQ(m_transport->sent[4].text, QString());
    // No project was given, so the selected one is filled in.
    EXPECT_EQ(m_transport->sent[6].workspaceID, QStringLiteral("W"));
    EXPECT_FALSE(model.selectedThreadID());
}

TEST_F(MacRemoteModelTest, ASavedPairingComesBackAndAFailingSecretServiceUsesAPrivateFile)
{
    m_secrets->setFailWrites(true);
    MacRemoteModel &model = makeModel();
    const QString link = linkFor('a', QStringLiteral("Alpha"));
    model.setPairingInput(link);
    model.connect();
    // The pairing is saved in the background, so the file can be looked at only after this wait.
    kestrove::testing::waitForStorage(model);
    // Falling back to the file is silent: the user sees no error.
    EXPECT_FALSE(model.errorMessage());
    const QString path = MacRemotePairingStore::defaultFilePath();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A restart reads it and starts the client with it.
    MacRemoteModel &again = makeModel();
    EXPECT_EQ(again.pairingInput(), link);
    EXPECT_EQ(again.pairingName(), QStringLiteral("Alpha"));
    // The new model has a transport of its own, so this one start can only come from the saved
    // pairing.
    ASSERT_EQ(m_transport->started.size(), 1);
    EXPECT_EQ(m_transport->started.first().link, link);

    again.disconnect(true);
    kestrove::testing::waitForStorage(again);
    EXPECT_FALSE(QFile::exists(path));
    // A third start shows that forgetting lasts: nothing in the field and no connection attempt.
    MacRemoteModel &third = makeModel();
    EXPECT_TRUE(third.pairingInput().isEmpty());
    EXPECT_TRUE(m_transport->started.isEmpty());
}

TEST_F(MacRemoteModelTest, DraftsAreKeptPerHostTaskAcrossRestarts)
{
    MacRemoteModel &model = makeModel();
    const QString a = linkFor('a', QStringLiteral("Alpha"));
    const QString b = linkFor('b', QStringLiteral("Beta"));
    // One task more than the 200 drafts the file holds.
    QList<RemoteThread> many;
    for (int i = 0; i < 201; ++i)
        many << thread(QStringLiteral("T%1").arg(i), 10);
    pairAndConnect(
        b, snapshotMessage(QStringLiteral("Beta"), { workspace("W", { thread("T", 10) }) }));
    model.saveComposerDraft(QStringLiteral("beta text"), QStringLiteral("T"), QStringLiteral("W"));
    pairAndConnect(a, snapshotMessage(QStringLiteral("Alpha"), { workspace("W", many) }));
    for (int i = 0; i < 201; ++i)
        model.saveComposerDraft(
            QStringLiteral("draft %1").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("W"));
    // Blanks alone are still a draft and come back unchanged; the text of 300,000 characters saved
    // next is cut to 250,000.
    model.saveComposerDraft(QStringLiteral("   "), QStringLiteral("T7"), QStringLiteral("W"));
    model.saveComposerDraft(QString(300000, u'x'), QStringLiteral("T8"), QStringLiteral("W"));
    model.saveComposerDraft(QStringLiteral("nowhere"), QStringLiteral("gone"),
        QStringLiteral("W")); // not a task of this host
    EXPECT_EQ(
        model.composerDraft(QStringLiteral("T7"), QStringLiteral("W")), QStringLiteral("   "));
    EXPECT_EQ(model.composerDraft(QStringLiteral("T8"), QStringLiteral("W")).size(), 250000);
    EXPECT_EQ(model.composerDraft(QStringLiteral("gone"), QStringLiteral("W")), QString());
    // Beta's draft and Alpha's 201 make 202, so two had to go. The file is read without waiting
    // for storage: a draft is on disk by the time saveComposerDraft returns.
    EXPECT_EQ(draftsOnDisk().size(), 200);
    EXPECT_FALSE(
        draftsOnDisk().contains(QStringLiteral("beta text"))); // the oldest went from the file
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(MacRemoteModel::composerDraftsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A restart with A's link: A's drafts are back.
    MacRemoteModel &again = makeModel();
    EXPECT_EQ(
        again.composerDraft(QStringLiteral("T9"), QStringLiteral("W")), QStringLiteral("draft 9"));
    EXPECT_EQ(again.composerDrafts().size(), 200);

    // A snapshot without T9 prunes it; forgetting A drops exactly A's drafts, for good.
    again.saveComposerDraft(QStringLiteral("empty removes"), QStringLiteral("T1"),
        QStringLiteral("W")); // no snapshot yet: not stored
    m_transport->postState(State::connected(MacRemoteRoute::lan));
    // mid(10) leaves T10 to T200, so the drafts of the tasks before T10 are pruned while that of
    // T20 stays.
    m_transport->postMessage(
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", many.mid(10)) }));
    ASSERT_TRUE(waitUntil([&] { return again.hasSnapshot(); }));
    EXPECT_EQ(again.composerDraft(QStringLiteral("T9"), QStringLiteral("W")), QString());
    EXPECT_EQ(again.composerDraft(QStringLiteral("T20"), QStringLiteral("W")),
        QStringLiteral("draft 20"));
    // Parsing the same link gives the same pair id, which is the first part of the stored keys, so
    // the test can work out which drafts belong to Alpha.
    const QString aPair = MacRemotePairing::parse(a)->pairID;
    const QString bPair = MacRemotePairing::parse(b)->pairID;
    again.saveComposerDraft(QStringLiteral("b"), QStringLiteral("T20"), QStringLiteral("W"));
    again.disconnect(true);
    // A composer that saves after the forget stores nothing under the default name.
    again.saveComposerDraft(QStringLiteral("late"), QStringLiteral("T20"), QStringLiteral("W"));
    for (const QString &key : draftsOnDisk().keys()) {
        EXPECT_FALSE(key.startsWith(aPair + u'|')) << key.toStdString();
        EXPECT_FALSE(
            key.startsWith(kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac|"))))
            << key.toStdString();
    }
    MacRemoteModel &third = makeModel();
    for (const QString &key : third.composerDrafts().keys())
        EXPECT_FALSE(key.startsWith(aPair + u'|'));
    Q_UNUSED(bPair);
}

TEST_F(MacRemoteModelTest, AnUndecodableDraftsFileIsMovedAsideBeforeTheNextWrite)
{
    const QString path = MacRemoteModel::composerDraftsPath();
    // Nothing has been saved yet in this test, so the folder may not exist.
    QDir().mkpath(QFileInfo(path).path());
    kestrove::testing::writeFile(path, "{not json");
    MacRemoteModel &model = makeModel();
    // An unreadable file counts as no drafts; loading neither fails nor overwrites it, and its 9
    // bytes are still there.
    EXPECT_TRUE(model.composerDrafts().isEmpty());
    EXPECT_EQ(QFile(path).size(), 9); // left alone until a write
    pairAndConnect(linkFor('a', QStringLiteral("Alpha")),
        snapshotMessage(QStringLiteral("Alpha"), { workspace("W", { thread("T", 10) }) }));
    model.saveComposerDraft(QStringLiteral("kept"), QStringLiteral("T"), QStringLiteral("W"));
    EXPECT_EQ(draftsOnDisk().size(), 1);
    // SetUp removed the copies of earlier runs, so exactly one is expected, and it must hold the
    // unreadable bytes unchanged.
    const QStringList aside = QDir(QFileInfo(path).path())
                                  .entryList({ QStringLiteral("composer-drafts.json.corrupt-*") });
    ASSERT_EQ(aside.size(), 1);
    QFile moved(QFileInfo(path).path() + u'/' + aside.first());
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("{not json"));
}

TEST_F(MacRemoteModelTest, ADraftFollowsItsTaskToAnotherProject)
{
    MacRemoteModel &model = makeModel();
    const QString a = linkFor('a', QStringLiteral("Alpha"));
    pairAndConnect(a,
        snapshotMessage(QStringLiteral("Alpha"),
            { workspace("W", { thread("T", 10), thread("U", 9) }), workspace("Z", {}) }));
    model.saveComposerDraft(QStringLiteral("draft A  "), QStringLiteral("T"), QStringLiteral("W"));
    const QString pair = MacRemotePairing::parse(a)->pairID;

    // The host moves T to Z: its stored draft moves with it, in the same file format.
    m_transport->postMessage(snapshotMessage(QStringLiteral("Alpha"),
        { workspace("W", { thread("U", 9) }), workspace("Z", { thread("T", 11) }) }));
    // The project list keeps its order, so index 1 is Z, which had no tasks until this snapshot
    // was taken.
    ASSERT_TRUE(waitUntil([&] { return model.snapshot()->workspaces[1].threads.size() == 1; }));
    EXPECT_EQ(
        model.composerDraft(QStringLiteral("T"), QStringLiteral("Z")), QStringLiteral("draft A  "));
    EXPECT_EQ(model.composerDraft(QStringLiteral("T"), QStringLiteral("W")), QString());
    const QJsonObject disk = draftsOnDisk();
    // The draft was moved, not copied: the key with W is gone and the text keeps its two trailing
    // spaces.
    EXPECT_EQ(disk.keys(), QStringList { pair + QStringLiteral("|Z|T") });
    EXPECT_EQ(disk.value(pair + QStringLiteral("|Z|T"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
        QStringLiteral("draft A  "));

    // A composer still holding the old pair saves under the task's new project.
    model.saveComposerDraft(
        QStringLiteral("draft A, more"), QStringLiteral("T"), QStringLiteral("W"));
    // The save was addressed to W, where T no longer is; the model looks up where the task lives
    // now, so no second entry appears under the old project.
    EXPECT_EQ(model.composerDraft(QStringLiteral("T"), QStringLiteral("Z")),
        QStringLiteral("draft A, more"));
    EXPECT_EQ(draftsOnDisk().keys(), QStringList { pair + QStringLiteral("|Z|T") });

    // A task the host deleted takes its draft with it.
    m_transport->postMessage(snapshotMessage(
        QStringLiteral("Alpha"), { workspace("W", { thread("U", 9) }), workspace("Z", {}) }));
    ASSERT_TRUE(waitUntil([&] { return model.snapshot()->workspaces[1].threads.isEmpty(); }));
    EXPECT_TRUE(draftsOnDisk().isEmpty());
}

} // namespace
} // namespace kestrove::remote
