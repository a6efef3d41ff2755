// Every record of the stored workspace list, with every field set to a value of its own that
// is not the default, through every writer and every reader of it: each pair gives the record
// back whole, and each writer writes exactly the record's keys. A field that one codec leaves
// out fails here.
#include "model/StoredKeys.h"

#include "KeySets.h"
#include "model/StoredListReader.h"
#include "model/WorkspaceStore.h"
#include "platform/MappedFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrove::model;
using kestrove::platform::MappedFile;
using kestrove::testing::keySet;
using kestrove::testing::keysOf;

namespace {

// Every caller passes a second of its own, from 1'700'000'001 to 1'700'000'011, so a codec that
// swaps two dates gives back a list that differs. The values are whole seconds, so no fraction can
// be lost on the way.
QDateTime codecTime(qint64 secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC);
}

// The tag keeps the attachments of the entry, the queued prompt and the draft apart. The last
// value is above 2'147'483'647, so a codec that passes it through a signed 32-bit integer cannot
// give it back. The fields are set by position and must follow the order in which ChatAttachment
// declares them.
ChatAttachment filledAttachment(const QString &tag)
{
    return { QUuid::createUuid(), tag + QStringLiteral(" shown"), tag + QStringLiteral("/path"),
        ChatAttachmentKind::directory, tag + QStringLiteral(".type"), 4'000'000'001 };
}

ChatEntry filledEntry()
{
    ChatEntry e;
    e.id = QStringLiteral("entry-7");
    e.kind = ChatEntryKind::tool;
    e.text = QStringLiteral("ran the tests");
    e.title = QStringLiteral("Terminal");
    e.status = QStringLiteral("completed");
    e.provider = AgentProvider::claude;
    e.attachments = { filledAttachment(QStringLiteral("entry")) };
    e.createdAt = codecTime(1'700'000'001);
    return e;
}

QueuedPrompt filledQueuedPrompt()
{
    return { QUuid::createUuid(), QStringLiteral("next, please"),
        { filledAttachment(QStringLiteral("queued")) }, codecTime(1'700'000'002) };
}

RunRecord filledRun()
{
    RunRecord r;
    r.id = QUuid::createUuid();
    r.prompt = QStringLiteral("fix the build");
    r.provider = AgentProvider::kimi;
    r.modelID = QStringLiteral("model-3");
    r.effort = QStringLiteral("high");
    r.status = RunRecordStatus::interrupted;
    r.statusMessage = QStringLiteral("stopped by the user");
    r.routingReason = QStringLiteral("pinned by the task");
    r.startedAt = codecTime(1'700'000'003);
    r.updatedAt = codecTime(1'700'000'004);
    r.lastActivityAt = codecTime(1'700'000'005);
    r.completedAt = codecTime(1'700'000'006);
    return r;
}

WorkspaceCheckpoint filledCheckpoint()
{
    WorkspaceCheckpoint c;
    c.id = QUuid::createUuid();
    c.label = QStringLiteral("before the refactor");
    c.kind = WorkspaceCheckpointKind::recovery;
    c.createdAt = codecTime(1'700'000'007);
    c.baseRevision = QStringLiteral("abc123");
    c.archivePath = QStringLiteral("/checkpoints/one.tar");
    c.conversationEntryCount = 11;
    c.sourceMessageID = QStringLiteral("entry-5");
    c.changedFileCount = 13;
    return c;
}

// Each list here has exactly one element, the one that expectEveryKey inspects through firstOf. A
// new field of ChatThread needs a value here too, or the round trip cannot tell a lost value from
// a default.
ChatThread filledThread()
{
    ChatThread t;
    t.id = QUuid::createUuid();
    t.title = QStringLiteral("The thread");
    t.sessionId = QStringLiteral("session-1");
    // Each of the three maps has a key and a value of its own, so a map stored in another one's
    // place does not compare equal.
    t.providerSessionIDs
        = QMap<QString, QString> { { QStringLiteral("codex"), QStringLiteral("s") } };
    t.providerModelIDs = QMap<QString, QString> { { QStringLiteral("glm"), QStringLiteral("m") } };
    t.providerEfforts
        = QMap<QString, QString> { { QStringLiteral("grok"), QStringLiteral("low") } };
    t.lastProvider = AgentProvider::codex;
    t.importedSession = ImportedSessionReference { AgentProvider::tasklet,
        QStringLiteral("imported-9"), QStringLiteral("the terminal"),
        ExternalSessionActivity::recent, codecTime(1'700'000'008), codecTime(1'700'000'009) };
    t.draftText = QStringLiteral("half a thought");
    t.draftAttachments = { filledAttachment(QStringLiteral("draft")) };
    t.workspaceMode = TaskWorkspaceMode::isolated;
    t.isolatedWorkspacePath = QStringLiteral("/worktrees/one");
    t.checkpoints = { filledCheckpoint() };
    t.preferredProvider = AgentProvider::glm;
    t.nextMessageProvider = AgentProvider::local;
    t.comparisonGroupID = QUuid::createUuid();
    t.entries = { filledEntry() };
    t.queuedPrompts = { filledQueuedPrompt() };
    t.runs = { filledRun() };
    t.createdAt = codecTime(1'700'000'010);
    t.updatedAt = codecTime(1'700'000'011);
    t.isPinned = true;
    t.isArchived = true;
    return t;
}

// The ids are random on each call, so two calls give unequal lists. The caller must keep one
// result, encode it and compare against that same list.
QList<Workspace> filledList()
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = QStringLiteral("kestrove");
    w.path = QStringLiteral("/projects/kestrove");
    w.threads = { filledThread() };
    w.isPinned = true;
    return { w };
}

// A missing key, a value of another type or an empty array gives an undefined value, not a crash,
// so nested calls can go on and the key comparison is left to report the gap.
QJsonValue firstOf(const QJsonValue &object, const char *key)
{
    return object.toObject().value(QLatin1String(key)).toArray().first();
}

// Each record of the written list holds exactly its keys.
void expectEveryKey(const QByteArray &written, const char *writer)
{
    // The checks below are EXPECT, so one run goes through all the records, and the trace names
    // the writer whose output was wrong.
    SCOPED_TRACE(writer);
    const QJsonValue workspace = QJsonDocument::fromJson(written).array().first();
    const QJsonValue thread = firstOf(workspace, WorkspaceKeys::threads);
    const QJsonValue entry = firstOf(thread, ChatThreadKeys::entries);
    const QJsonValue queued = firstOf(thread, ChatThreadKeys::queuedPrompts);
    // The imported session is a single object, not an array, so it is taken directly and not
    // through firstOf.
    const QJsonValue imported
        = thread.toObject().value(QLatin1String(ChatThreadKeys::importedSession));
    EXPECT_EQ(keysOf(workspace), keySet<WorkspaceKeys>());
    EXPECT_EQ(keysOf(thread), keySet<ChatThreadKeys>());
    EXPECT_EQ(keysOf(entry), keySet<ChatEntryKeys>());
    // Attachments are stored in three places, under an entry, a queued prompt and the draft. Each
    // is checked, since a writer could be right in one and wrong in another.
    EXPECT_EQ(keysOf(firstOf(entry, ChatEntryKeys::attachments)), keySet<ChatAttachmentKeys>());
    EXPECT_EQ(keysOf(queued), keySet<QueuedPromptKeys>());
    EXPECT_EQ(keysOf(firstOf(queued, QueuedPromptKeys::attachments)), keySet<ChatAttachmentKeys>());
    EXPECT_EQ(
        keysOf(firstOf(thread, ChatThreadKeys::draftAttachments)), keySet<ChatAttachmentKeys>());
    EXPECT_EQ(keysOf(firstOf(thread, ChatThreadKeys::runs)), keySet<RunRecordKeys>());
    EXPECT_EQ(
        keysOf(firstOf(thread, ChatThreadKeys::checkpoints)), keySet<WorkspaceCheckpointKeys>());
    EXPECT_EQ(keysOf(imported), keySet<ImportedSessionReferenceKeys>());
}

class StoredRecordCodecs : public ::testing::Test
{
protected:
    // Puts the bytes in a new file and decodes its mapping with a fresh StoredListState, so no
    // read shares a file or a state object with an earlier one.
    std::optional<QList<Workspace>> readLazily(const QByteArray &bytes, QString *error)
    {
        const QString path = m_dir.filePath(QStringLiteral("list-%1.json").arg(++m_files));
        QFile file(path);
        // ASSERT cannot stand here, because GoogleTest allows its fatal checks only in functions
        // that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // QFile buffers its writes, so the file is closed before it is mapped; otherwise the
        // mapping could miss the end of the bytes.
        file.close();
        return storedlist::decode(
            MappedFile::open(path), std::make_shared<StoredListState>(), error);
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace

TEST_F(StoredRecordCodecs, EveryFieldSurvivesEveryWriterWithEveryReader)
{
    const QList<Workspace> list = filledList();
    const struct
    {
        const char *name;
        QByteArray bytes;
    } writers[] = {
        { "toJson", QJsonDocument(toJsonArray(list, DateForm::referenceSeconds)).toJson() },
        { "direct writer", WorkspaceStore::encodeList(list) },
    };
    const struct
    {
        const char *name;
        std::function<std::optional<QList<Workspace>>(const QByteArray &, QString *)> read;
    } readers[] = {
        { "fromJson",
            [](const QByteArray &b, QString *e) { return WorkspaceStore::decodeList(b, e); } },
        { "lazy reader", [this](const QByteArray &b, QString *e) { return readLazily(b, e); } },
    };
    for (const auto &writer : writers) {
        // A round trip alone would not notice an extra key that both readers skip, so the keys are
        // compared as well.
        expectEveryKey(writer.bytes, writer.name);
        for (const auto &reader : readers) {
            SCOPED_TRACE(std::string(writer.name) + " read by " + reader.name);
            QString error;
            const auto back = reader.read(writer.bytes, &error);
            ASSERT_TRUE(back) << error.toStdString();
            EXPECT_EQ(*back, list);
        }
    }
}
