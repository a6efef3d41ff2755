/*
 * Compares the text encoded for a workspace list with the records' own JSON, value by value after
 * parsing, and with the list that decoding gives back. A shared sample list feeds that comparison.
 * The remaining tests take lone surrogates, which do not survive the round trip, and the boundary
 * between an empty list and text that holds no list.
 */
#include "model/WorkspaceStore.h"

#include "model/Uuid.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {
// Every workspace the golden fixtures hold, plus one whose texts need every kind of escape.
QList<Workspace> sampleWorkspaces()
{
    QList<Workspace> list;
    const QJsonObject file = QJsonDocument::fromJson(
        kestrove::testing::readFile(
            kestrove::testing::fixturePath(QStringLiteral("model/records/Workspace.json"))))
                                 .object();
    for (const QJsonValue &c : file.value(QStringLiteral("cases")).toArray()) {
        if (auto w = Workspace::fromJson(c.toObject().value(QStringLiteral("json"))))
            list.append(*w);
    }
    Workspace odd = Workspace::create(QStringLiteral("/tmp/\"odd\"\\path/"));
    ChatThread &thread = odd.threads.first();
    thread.setSessionID(QStringLiteral("tab\there"), AgentProvider::grok);
    thread.providerModelIDs
        = QMap<QString, QString> { { QStringLiteral("key \"q\"\n"), QStringLiteral("v") } };
    ChatEntry entry;
    entry.id = QStringLiteral("\u0001\u001f\b\f\r\n\t\"\\/");
    entry.text = QStringLiteral("ascii é ü 中文 emoji \U0001F600 \u2028 \u007f");
    entry.createdAt = QDateTime::fromMSecsSinceEpoch(-1234567, Qt::UTC);
    // The last value, 2^63 - 1, has no exact double, so passing it through one would change it.
    ChatAttachment attachment { newUuid(), QStringLiteral("n"), QStringLiteral("p"),
        ChatAttachmentKind::directory, QStringLiteral("public.folder"),
        std::numeric_limits<qint64>::max() };
    entry.attachments = { attachment };
    thread.entries = { entry, entry };
    odd.isPinned = true;
    list.append(odd);
    list.append(Workspace::create(QString()));
    return list;
}
} // namespace

TEST(WorkspaceListEncoding, DirectTextMatchesTheRecordsJson)
{
    const QList<Workspace> list = sampleWorkspaces();
    // Two workspaces are built by hand, so five means at least three fixture cases parsed; an
    // unreadable fixture file would leave two and stop here.
    ASSERT_GE(list.size(), 5);
    const QByteArray text = WorkspaceStore::encodeList(list);
    QJsonParseError error {};
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray expected = toJsonArray(list, DateForm::referenceSeconds);
    ASSERT_EQ(parsed.array().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(parsed.array().at(i), expected.at(i))
            << QJsonDocument(parsed.array().at(i).toObject()).toJson().toStdString() << "\nvs\n"
            << QJsonDocument(expected.at(i).toObject()).toJson().toStdString();
    // Line breaks inside the sample texts must appear escaped, so a raw one fails whether it comes
    // from a text or from indentation.
    EXPECT_FALSE(text.contains('\n'));

    EXPECT_EQ(WorkspaceStore::decodeList(text), list);
}

TEST(WorkspaceListEncoding, LoneSurrogateBecomesReplacementCharacter)
{
    Workspace w = Workspace::create(QStringLiteral("/p"));
    // The "b" keeps the two halves from forming a valid pair, so each is replaced separately.
    w.name = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    const auto decoded = WorkspaceStore::decodeList(WorkspaceStore::encodeList({ w }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first().name, QStringLiteral("a\uFFFDb\uFFFD"));
}

TEST(WorkspaceListEncoding, EmptyList)
{
    EXPECT_EQ(WorkspaceStore::encodeList({}), QByteArray("[]"));
    EXPECT_EQ(WorkspaceStore::decodeList("[]"), QList<Workspace>());
    // A wrong top-level type or empty text gives no list, which differs from the empty list above.
    EXPECT_FALSE(WorkspaceStore::decodeList("{}"));
    EXPECT_FALSE(WorkspaceStore::decodeList(""));
}
