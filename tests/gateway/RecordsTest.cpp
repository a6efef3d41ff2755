// The gateway's records and their strict file forms, the secret primitives and the store.
#include "StoredJob.h"

#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayJob.h"
#include "gateway/PersonalGatewayJobWriter.h"
#include "gateway/PersonalGatewaySecret.h"
#include "gateway/PersonalGatewayStore.h"
#include "model/StrictJson.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kestrove;
using namespace kestrove::gateway;
using kestrove::testing::fileMode;
using kestrove::testing::readFile;

namespace {

// lastUsedAt is left out on purpose, so each configuration built from this also shows that a key
// decodes without it.
QJsonObject siteKeyJson()
{
    return QJsonObject {
        { "id", "0C1B2A39-4F5E-4D6C-8B7A-9F8E7D6C5B4A" },
        { "name", "Shop" },
        { "secretHash", "q80uKvRHsKq17jLdQKrIn59sOlWMfOx93oEyWWdJu6e=" },
        { "allowedWorkspacePaths", QJsonArray { "/srv/shop" } },
        { "allowedProviders", QJsonArray { "codex", "grok" } },
        { "maximumPermissionMode", "auto" },
        { "createdAt", "2026-01-02T03:04:05Z" },
    };
}

// Holds a single key, so a case that spoils that key shows that one bad key refuses the whole
// configuration.
QJsonObject configurationJson()
{
    return QJsonObject { { "enabled", true }, { "listenMode", "private_network" },
        { "port", 43767 }, { "siteKeys", QJsonArray { siteKeyJson() } } };
}

QJsonObject jobJson()
{
    return kestrove::testing::storedJob();
}

// Takes the object by value, so `mutate` edits a copy and the builders' result stays whole for the
// next case. A nested value has to be written back as a whole, as the siteKeys cases below do.
template <typename Mutate> QJsonObject changed(QJsonObject object, Mutate mutate)
{
    mutate(object);
    return object;
}

} // namespace

// Runs each case through fromJson and, where it decodes, back through toJson. A record that
// decodes must write the very object it came from, so neither a default filled in nor a null
// written for an absent field would pass.
TEST(GatewayRecordsTest, ConfigurationDecodesStrictly)
{
    const struct
    {
        // Printed by SCOPED_TRACE, since the check sits in one loop and its line alone would not
        // tell which case failed.
        const char *name;
        QJsonObject json;
        bool decodes;
    } cases[] = {
        { "complete", configurationJson(), true },
        { "no port", changed(configurationJson(), [](auto &o) { o.remove("port"); }), false },
        { "port above 65535", changed(configurationJson(), [](auto &o) { o["port"] = 65536; }),
            false },
        { "port 0 used as it comes", changed(configurationJson(), [](auto &o) { o["port"] = 0; }),
            true },
        { "fractional port", changed(configurationJson(), [](auto &o) { o["port"] = 80.5; }),
            false },
        { "unknown listen mode",
            changed(configurationJson(), [](auto &o) { o["listenMode"] = "lan"; }), false },
        { "key without lastUsedAt", configurationJson(), true },
        { "key without secretHash",
            changed(configurationJson(),
                [](auto &o) {
                    // A key nested in the list is as strict as the top level: without its hash the
                    // configuration is refused, rather than loaded with the key dropped.
                    o["siteKeys"] = QJsonArray { changed(
                        siteKeyJson(), [](auto &k) { k.remove("secretHash"); }) };
                }),
            false },
        { "key with an unknown provider",
            changed(configurationJson(),
                [](auto &o) {
                    o["siteKeys"] = QJsonArray { changed(siteKeyJson(),
                        [](auto &k) { k["allowedProviders"] = QJsonArray { "gpt" }; }) };
                }),
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto configuration = PersonalGatewayConfiguration::fromJson(c.json);
        EXPECT_EQ(configuration.has_value(), c.decodes);
        // Refused cases have no value, so the short circuit keeps them from being dereferenced.
        if (configuration && !configuration->siteKeys.isEmpty()) {
            EXPECT_FALSE(configuration->siteKeys.first().lastUsedAt);
            // Writing it again gives the same object.
            EXPECT_EQ(configuration->toJson().toObject(), c.json);
        }
    }
    // The defaults keep the gateway off, bound to localhost and without keys until the user
    // changes something.
    const auto standard = PersonalGatewayConfiguration::standard();
    EXPECT_FALSE(standard.enabled);
    EXPECT_EQ(standard.listenMode, PersonalGatewayListenMode::localhost);
    EXPECT_EQ(standard.port, 43767);
    EXPECT_TRUE(standard.siteKeys.isEmpty());
}

TEST(GatewayRecordsTest, JobsDecodeStrictlyAndOmitAbsentOptionals)
{
    const auto job = PersonalGatewayJob::fromJson(jobJson());
    ASSERT_TRUE(job);
    // storedJob() holds none of these seven, so each must come back unset instead of failing the
    // decode.
    EXPECT_FALSE(job->model || job->effort || job->startedAt || job->finishedAt || job->sessionID
        || job->error || job->pendingApproval);
    // Equality with the input shows that unset optionals are omitted on writing, not written as
    // null.
    EXPECT_EQ(job->toJson().toObject(), jobJson());

    // `events` and `output` may be empty, as they are in storedJob(), but they may not be absent.
    for (const char *required : { "events", "output", "status", "createdAt" }) {
        SCOPED_TRACE(required);
        EXPECT_FALSE(PersonalGatewayJob::fromJson(
            changed(jobJson(), [&](auto &o) { o.remove(QString::fromLatin1(required)); })));
    }
    // One bad record spoils the list: the first job is good and the second has an unknown status,
    // so the result is no list at all rather than a list of one.
    const QJsonArray list { jobJson(),
        changed(jobJson(), [](auto &o) { o["status"] = "paused"; }) };
    EXPECT_FALSE(model::decodeRecordList<PersonalGatewayJob>(list));

    // The other end of the range: optionals set, an approval with one option and one event, to
    // show that nested records also survive the way there and back.
    const QJsonObject full = changed(jobJson(), [](auto &o) {
        o["status"] = "waiting_for_approval";
        o["model"] = "gpt-5";
        o["sessionID"] = "s-1";
        o["pendingApproval"]
            = QJsonObject { { "requestID", 42 }, { "title", "Run" }, { "detail", "ls" },
                  { "options",
                      QJsonArray { QJsonObject {
                          { "id", "a" }, { "name", "Allow" }, { "kind", "allow_once" } } } } };
        o["events"] = QJsonArray { QJsonObject { { "id", "11111111-2222-3333-4444-555555555556" },
            { "timestamp", "2026-01-02T03:04:06Z" }, { "type", "queued" },
            { "message", "Queued." } } };
    });
    const auto waiting = PersonalGatewayJob::fromJson(full);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, PersonalGatewayJobStatus::waitingForApproval);
    EXPECT_EQ(waiting->pendingApproval->requestID, 42);
    EXPECT_EQ(waiting->toJson().toObject(), full);
}

TEST(GatewayRecordsTest, DatesLoseTheirFractionsOnWriting)
{
    PersonalGatewayJob job = *PersonalGatewayJob::fromJson(jobJson());
    // The 789 ms are cut off, not rounded: 1700000000789 ms becomes 1700000000 s, which is
    // 22:13:20. Rounding would give 22:13:21 and fail both checks below.
    job.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);
    const auto back = PersonalGatewayJob::fromJson(job.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(job.toJson().toObject().value("createdAt").toString(), "2023-11-14T22:13:20Z");
}

TEST(GatewaySecretTest, SecretsHashesAndComparison)
{
    // The prefix is followed by 43 characters of the URL-safe base64 alphabet, without padding.
    const QRegularExpression form(QStringLiteral("^ksv_[A-Za-z0-9_-]{43}$"));
    const QString first = PersonalGatewaySecret::generate();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, PersonalGatewaySecret::generate());
    // SHA-256 of "abc", standard base64.
    EXPECT_EQ(PersonalGatewaySecret::hash(QStringLiteral("abc")),
        QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    // A SHA-256 digest has 32 bytes, which standard base64 writes as 44 characters with its
    // padding, whatever the length of the secret.
    EXPECT_EQ(PersonalGatewaySecret::hash(first).size(), 44);

    // The pairs cover empty input, equality, a text that is a prefix of the other, a difference in
    // the last character, and one empty side.
    const struct
    {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = { { "", "", true }, { "abc", "abc", true }, { "abc", "abcd", false },
        { "abc", "abd", false }, { "abc", "", false } };
    for (const auto &c : cases)
        EXPECT_EQ(PersonalGatewaySecret::constantTimeEqual(
                      QString::fromUtf8(c.a), QString::fromUtf8(c.b)),
            c.equal)
            << c.a << " vs " << c.b;
}

TEST(GatewayStoreTest, FirstWriteMakesPrivateFolderAndFile)
{
    QTemporaryDir root;
    // Two levels are absent, so the first write has to create the parents as well as the folder
    // itself.
    const QString folder = root.path() + QStringLiteral("/missing/kestrove");
    PersonalGatewayStore store(folder);
    store.write(configurationJson(), PersonalGatewayStore::kConfigurationFile);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(store.path(PersonalGatewayStore::kConfigurationFile)), 0600);
    const QByteArray bytes = readFile(store.path(PersonalGatewayStore::kConfigurationFile));
    // Four spaces of indent show that the file is written in Qt's indented form; the next check
    // compares the content apart from layout.
    EXPECT_TRUE(bytes.contains("\n    \"enabled\": true"));
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object(), configurationJson());
}

TEST(GatewayStoreTest, JobFileIsPrivateFromTheTemporaryFilesCreation)
{
    QTemporaryDir root;
    PersonalGatewayStore store(root.path());
    // The watch has to be in place before the writer gets the list, or the creation could pass
    // unseen and the read below would block.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CREATE reports new names but not renames, so moving the finished file into place does not
    // count as a creation.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(root.path()).constData(), IN_CREATE), 0);

    // A large list keeps the temporary file around long enough to look at it.
    PersonalGatewayJob job = *PersonalGatewayJob::fromJson(jobJson());
    // Three jobs of 4,000,000 characters each make a file of about 12 MB.
    job.output = QString(4000000, QLatin1Char('x'));
    PersonalGatewayJobWriter writer(store);
    writer.submit({ job, job, job });

    // The kernel fills this with inotify_event records, each followed by its name, so the buffer
    // needs that type's alignment for the cast below.
    alignas(inotify_event) char events[4096];
    // Blocks until the first event, because the descriptor was opened without IN_NONBLOCK.
    const ssize_t n = ::read(watch, events, sizeof events);
    ASSERT_GT(n, 0);
    const auto *event = reinterpret_cast<const inotify_event *>(events);
    const QString created = root.path() + QLatin1Char('/') + QString::fromUtf8(event->name);
    EXPECT_TRUE(created.contains(QStringLiteral(".tmp-")));
    struct stat st
    {
    };
    // The writer may already have moved the file away, in which case there is no mode to check
    // here; the finished file is checked after the flush.
    if (::stat(QFile::encodeName(created).constData(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::close(watch);
    writer.flush();
    EXPECT_EQ(fileMode(store.path(PersonalGatewayStore::kJobsFile)), 0600);
}

TEST(GatewayStoreTest, WriterKeepsOrderAndANewerListReplacesAWaitingOne)
{
    QTemporaryDir root;
    PersonalGatewayStore store(root.path());
    PersonalGatewayJobWriter writer(store);
    PersonalGatewayJob job = *PersonalGatewayJob::fromJson(jobJson());
    // Lists are submitted faster than they need to be written. Each one is the whole state, so a
    // waiting list may be skipped, but the last, with prompt 49, must be what remains.
    for (int i = 0; i < 50; ++i) {
        job.prompt = QString::number(i);
        writer.submit({ job });
    }
    writer.flush();
    const QJsonArray written
        = QJsonDocument::fromJson(readFile(store.path(PersonalGatewayStore::kJobsFile))).array();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.at(0).toObject().value("prompt").toString(), QStringLiteral("49"));
}

TEST(GatewayStoreTest, WriterFinishesTheLastListWhenItGoes)
{
    QTemporaryDir root;
    PersonalGatewayStore store(root.path());
    PersonalGatewayJob job = *PersonalGatewayJob::fromJson(jobJson());
    {
        // The inner scope destroys the writer without a flush. Its destructor must have the list
        // on disk before it returns, because the file is read right after.
        PersonalGatewayJobWriter writer(store);
        writer.submit({ job, job });
    }
    EXPECT_EQ(QJsonDocument::fromJson(readFile(store.path(PersonalGatewayStore::kJobsFile)))
                  .array()
                  .size(),
        2);
}
