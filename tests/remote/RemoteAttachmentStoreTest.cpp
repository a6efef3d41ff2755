/*
 * Feeds attachment chunks to the store one envelope at a time and checks its answer: incomplete,
 * complete with a relative path, or a failure with a text. Chunks that share a media id build up
 * one upload, and its last missing chunk turns it into a file under the given project folder. The
 * tests follow that path through bad metadata, size and count limits, repeated and early chunks,
 * idling and a linked folder. After a failure they also check what remains: the number of uploads
 * held and the files on disk.
 */
#include "remote/RemoteAttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace kestrove::remote {
namespace {

using Store = RemoteAttachmentStore;

// These texts are compared word for word. Note which case draws which: Base64 that does not decode
// gives kInvalid, while kBadChunk answers a chunk that decodes to more than 262144 bytes.
const QString kInvalid = QStringLiteral("The attachment upload metadata is invalid.");
const QString kBadChunk = QStringLiteral("An attachment chunk could not be decoded.");
const QString kTooLarge = QStringLiteral("Remote attachments are limited to 20 MB each.");

// Builds a well-formed chunk. Tests of malformed ones pass odd numbers or ids, or overwrite `data`
// afterwards.
RemoteEnvelope chunk(const QString &id, const QByteArray &bytes, qint64 index, qint64 count,
    const QString &name = QStringLiteral("a.txt"))
{
    RemoteEnvelope e = RemoteEnvelope::make(QStringLiteral("attachment_chunk"));
    e.mediaID = id;
    e.fileName = name;
    e.chunkIndex = index;
    e.chunkCount = count;
    e.data = QString::fromLatin1(bytes.toBase64());
    return e;
}

// Gives an empty text for any result that is not a failure, so comparing it with an expected text
// also fails when the chunk was accepted.
QString failureText(const Store::IngestResult &result)
{
    const auto *failure = std::get_if<Store::Failure>(&result);
    return failure ? failure->description : QString();
}

class AttachmentStoreTest : public ::testing::Test
{
protected:
    QString id() const { return m_id; }
    QTemporaryDir m_dir;
    QString m_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The store's clock reads this member at each call, so a test makes time pass by assigning to
    // it. It is declared before the store, which is therefore destroyed first.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    Store m_store { [this] { return m_now; } };
};

TEST(AttachmentSafeName, Table)
{
    // The last path component is kept, and a trailing slash does not empty it. Replacement goes by
    // code point and not by UTF-16 unit: the emoji row is two code points in four units and gives
    // two underscores. A blank name gets a fallback, and 200 characters are cut to 120.
    const struct
    {
        QString in;
        QString out;
    } rows[] = {
        { QStringLiteral("../../notes/plan.md"), QStringLiteral("plan.md") },
        { QStringLiteral("a:b*c?.txt"), QStringLiteral("a_b_c_.txt") },
        { QStringLiteral("R\u00e9sum\u00e9 final.pdf"),
            QStringLiteral("R\u00e9sum\u00e9 final.pdf") },
        { QStringLiteral("   "), QStringLiteral("attachment") },
        { QStringLiteral("dir/"), QStringLiteral("dir") },
        { QString::fromUtf8("\U0001F44D\U0001F3FD"), QStringLiteral("__") },
        { QString(200, QLatin1Char('x')), QString(120, QLatin1Char('x')) },
    };
    for (const auto &row : rows)
        EXPECT_EQ(Store::safeFileName(row.in), row.out) << row.in.toStdString();
}

TEST_F(AttachmentStoreTest, BadMetadataLeavesTheUploadAsItWas)
{
    ASSERT_TRUE(std::holds_alternative<Store::Incomplete>(
        m_store.ingest(chunk(id(), "x", 0, 2), m_dir.path())));
    // An index must lie from 0 to count - 1, so 2 of 2 and -1 are refused, as are the counts 0 and
    // 161. These envelopes mostly reuse the open upload's id, which is how they could have harmed
    // it.
    std::vector<RemoteEnvelope> bad = { chunk(id(), "x", 0, 0), chunk(id(), "x", 0, 161),
        chunk(id(), "x", 2, 2), chunk(id(), "x", -1, 2), chunk(QStringLiteral("nope"), "x", 0, 2),
        // The media id names the stored file: only the canonical 36 characters are taken.
        chunk(QLatin1Char('{') + id() + QLatin1Char('}'), "x", 0, 2),
        chunk(QString(id()).remove(QLatin1Char('-')), "x", 0, 2) };
    RemoteEnvelope noData = chunk(id(), "x", 1, 2);
    noData.data.reset();
    bad.push_back(noData);
    // "xyz" encodes to "eHl6"; here a line break splits it, and the decoder must not skip over it.
    RemoteEnvelope lineBreak = chunk(id(), "xyz", 1, 2);
    lineBreak.data = QStringLiteral("eH\nl6");
    bad.push_back(lineBreak);
    for (const auto &e : bad)
        EXPECT_EQ(failureText(m_store.ingest(e, m_dir.path())), kInvalid);
    EXPECT_EQ(m_store.uploadCount(), 1);
    // The upload opened at the start still accepts its second chunk and completes, which shows
    // that the refusals cost it nothing.
    const auto done = m_store.ingest(chunk(id(), "y", 1, 2), m_dir.path());
    ASSERT_TRUE(std::holds_alternative<Store::Complete>(done));
}

// Chunk texts are judged by Qt's Base64 rules (standard alphabet, ASCII only), whichever
// way they are decoded.
TEST_F(AttachmentStoreTest, ChunkTextsFollowQtsBase64Rules)
{
    QStringList texts { QString(), QStringLiteral("QQ=="), QStringLiteral("QR=="),
        QStringLiteral("QUI="), QStringLiteral("QUJ="), QStringLiteral("QUJD"),
        QStringLiteral("QUJ"), QStringLiteral("QQ"), QStringLiteral("Q==="), QStringLiteral("===="),
        QStringLiteral("=QUJ"), QStringLiteral("QU=D"), QStringLiteral("QUJD\n"),
        QStringLiteral("QUJ\u00e9"), QStringLiteral("QU\u0141D"), QStringLiteral("QUJD-_8="),
        QStringLiteral("+/+/"), QStringLiteral("QUJDRA==QUJD") };
    // Lengths 1 to 11 cover each remainder by 3, so texts with two, one and no padding characters
    // occur. The bytes pass the ASCII range as well: n = 2 gives 0x5C and 0xB6.
    for (int n = 1; n < 12; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(0x5A * (i + 1) + n));
        texts << QString::fromLatin1(bytes.toBase64());
    }
    int k = 0;
    for (const QString &text : texts) {
        const auto qt = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Judged on the original text, because toLatin1() has already replaced a character such as
        // U+0141 that Latin-1 lacks.
        const bool ascii
            = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
        // A fresh id and a count of 1 make each text an upload of its own that is settled at once,
        // so no text can affect the next.
        RemoteEnvelope e = chunk(QUuid::createUuid().toString(QUuid::WithoutBraces), {}, 0, 1,
            QStringLiteral("f%1.bin").arg(k++));
        e.data = text;
        const auto result = m_store.ingest(e, m_dir.path());
        if (qt && ascii) {
            const auto *done = std::get_if<Store::Complete>(&result);
            ASSERT_NE(done, nullptr) << text.toStdString();
            QFile file(QDir(m_dir.path()).filePath(done->relativePath));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << text.toStdString();
            EXPECT_EQ(file.readAll(), qt.decoded) << text.toStdString();
        } else {
            EXPECT_EQ(failureText(result), kInvalid) << text.toStdString();
        }
    }
}

TEST_F(AttachmentStoreTest, SizeLimits)
{
    EXPECT_TRUE(std::holds_alternative<Store::Complete>(
        m_store.ingest(chunk(id(), QByteArray(262144, 'a'), 0, 1), m_dir.path())));
    EXPECT_EQ(failureText(m_store.ingest(chunk(id(), QByteArray(262145, 'a'), 0, 1), m_dir.path())),
        kBadChunk);
    // 80 full chunks are exactly 20 MiB; one byte more drops the whole upload.
    const QByteArray full(262144, 'b');
    // With 81 chunks declared, the upload is still incomplete when its 80th chunk brings it to 80
    // * 262144 = 20971520 bytes. The next byte then meets the size limit, although its index and
    // count are valid.
    const QString big = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < 79; ++i)
        ASSERT_TRUE(std::holds_alternative<Store::Incomplete>(
            m_store.ingest(chunk(big, full, i, 81), m_dir.path())));
    EXPECT_TRUE(std::holds_alternative<Store::Incomplete>(
        m_store.ingest(chunk(big, full, 79, 81), m_dir.path())));
    EXPECT_EQ(failureText(m_store.ingest(chunk(big, "c", 80, 81), m_dir.path())), kTooLarge);
    EXPECT_EQ(m_store.uploadCount(), 0);
}

TEST_F(AttachmentStoreTest, RepeatedChunkKeepsTheFirstBytesAndAChangedNameForgets)
{
    m_store.ingest(chunk(id(), "one", 0, 2), m_dir.path());
    m_store.ingest(chunk(id(), "other", 0, 2), m_dir.path());
    const auto done = m_store.ingest(chunk(id(), "two", 1, 2), m_dir.path());
    ASSERT_TRUE(std::holds_alternative<Store::Complete>(done));
    QFile file(m_dir.filePath(std::get<Store::Complete>(done).relativePath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "othertwo" would mean that the repeat of chunk 0 had replaced the first one.
    EXPECT_EQ(file.readAll(), QByteArray("onetwo"));

    // A completed upload frees its id, so the same id can start again. A changed file name then
    // ends the upload, unlike the bad metadata above, which leaves it open.
    m_store.ingest(chunk(id(), "one", 0, 2), m_dir.path());
    EXPECT_EQ(failureText(
                  m_store.ingest(chunk(id(), "two", 1, 2, QStringLiteral("b.txt")), m_dir.path())),
        kInvalid);
    EXPECT_EQ(m_store.uploadCount(), 0);
}

TEST_F(AttachmentStoreTest, IdleUploadsAreDroppedAndAtMostSixteenAreHeld)
{
    m_store.ingest(chunk(id(), "x", 0, 2), m_dir.path());
    // Kept under the 600 s that make uploads idle further down, so that the seventeenth upload
    // runs into the limit on the count.
    m_now = m_now.addSecs(599);
    for (int i = 0; i < 16; ++i)
        m_store.ingest(
            chunk(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "x", 0, 2),
            m_dir.path());
    EXPECT_EQ(m_store.uploadCount(), 16); // the oldest gave way
    // The sixteen uploads held are now 600 s old. The next ingest drops them and then opens its
    // own, which leaves 1.
    m_now = m_now.addSecs(600);
    m_store.ingest(chunk(id(), "x", 0, 2), m_dir.path());
    EXPECT_EQ(m_store.uploadCount(), 1);
}

// Chunks in order go to disk as they come, beside the destination, which appears only
// whole; an upload that is dropped leaves no file behind.
TEST_F(AttachmentStoreTest, ChunksGoToDiskAsTheyComeAndTheFileAppearsWhole)
{
    const QDir folder(m_dir.filePath(Store::kFolder));
    // The stored name is the first 8 characters of the media id, a hyphen and the cleaned file
    // name.
    const QString stored = folder.filePath(id().left(8) + QStringLiteral("-a.txt"));
    // Temporary names begin with a dot, so they are listed only with the Hidden filter.
    const auto temporary = [&] {
        return folder.entryList({ QStringLiteral(".*.tmp-*") }, QDir::Files | QDir::Hidden);
    };
    // Without a temporary file value(0) is a null name, the path is the folder itself and the open
    // fails, so the answer is empty bytes.
    const auto temporaryBytes = [&] {
        QFile file(folder.filePath(temporary().value(0)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(std::holds_alternative<Store::Incomplete>(
        m_store.ingest(chunk(id(), "one-", 0, 4), m_dir.path())));
    ASSERT_EQ(temporary().size(), 1);
    EXPECT_EQ(temporaryBytes(), QByteArray("one-"));
    // An early chunk waits for the one before it.
    ASSERT_TRUE(std::holds_alternative<Store::Incomplete>(
        m_store.ingest(chunk(id(), "three-", 2, 4), m_dir.path())));
    EXPECT_EQ(temporaryBytes(), QByteArray("one-"));
    // Chunk 1 fills the gap and lets the waiting chunk 2 follow it to disk in the same call.
    ASSERT_TRUE(std::holds_alternative<Store::Incomplete>(
        m_store.ingest(chunk(id(), "two-", 1, 4), m_dir.path())));
    EXPECT_EQ(temporaryBytes(), QByteArray("one-two-three-"));
    EXPECT_FALSE(QFileInfo::exists(stored));
    ASSERT_TRUE(std::holds_alternative<Store::Complete>(
        m_store.ingest(chunk(id(), "four", 3, 4), m_dir.path())));
    EXPECT_TRUE(temporary().isEmpty());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one-two-three-four"));

    // Dropped for a changed name, for its size, or for idling: no temporary file stays.
    m_store.ingest(chunk(id(), "x", 0, 2), m_dir.path());
    m_store.ingest(chunk(id(), "x", 1, 2, QStringLiteral("b.txt")), m_dir.path());
    const QString big = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < 80; ++i)
        m_store.ingest(chunk(big, QByteArray(262144, 'b'), i, 81), m_dir.path());
    m_store.ingest(chunk(big, "c", 80, 81), m_dir.path());
    m_store.ingest(chunk(id(), "x", 0, 2), m_dir.path());
    // Two uploads were dropped before this one was opened. Exactly one file means that neither of
    // them left its own behind.
    ASSERT_EQ(temporary().size(), 1);
    m_now = m_now.addSecs(600);
    // An unrelated upload of a single chunk sets off the removal of the idle one and is itself
    // finished at once, so both counts below are zero.
    m_store.ingest(
        chunk(QUuid::createUuid().toString(QUuid::WithoutBraces), "y", 0, 1), m_dir.path());
    EXPECT_TRUE(temporary().isEmpty());
    EXPECT_EQ(m_store.uploadCount(), 0);
}

// A folder that cannot be written is answered once, when the upload's last chunk comes.
TEST_F(AttachmentStoreTest, AnUnwritableFolderFailsTheUploadWhenItsLastChunkComes)
{
    const QString project = m_dir.filePath(QStringLiteral("project"));
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(project);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, project + QStringLiteral("/.kestrove")));
    // The first chunk gets no failure although the folder is already a link to the outside; the
    // client hears of it with the last chunk.
    EXPECT_TRUE(
        std::holds_alternative<Store::Incomplete>(m_store.ingest(chunk(id(), "x", 0, 2), project)));
    EXPECT_EQ(failureText(m_store.ingest(chunk(id(), "y", 1, 2), project)),
        QStringLiteral("The attachments folder lies outside the project."));
    // Hidden entries are listed too, since a temporary file would start with a dot.
    EXPECT_TRUE(
        QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(m_store.uploadCount(), 0);
}

TEST_F(AttachmentStoreTest, ALinkedKestroveFolderOutsideTheProjectIsRefused)
{
    const QString project = m_dir.filePath(QStringLiteral("project"));
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(project);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, project + QStringLiteral("/.kestrove")));
    // With a count of 1 the first chunk is also the last, so the refusal comes with it.
    const auto result = m_store.ingest(chunk(id(), "x", 0, 1), project);
    EXPECT_FALSE(failureText(result).isEmpty());
    EXPECT_TRUE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace kestrove::remote
