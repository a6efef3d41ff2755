// Golden stored forms: every fixture under fixtures/model/records holds cases for one
// record type. A case either fails to decode, or decodes and re-encodes to exactly
// "encoded" (or to its own "json" when that key is left out).
#include "model/ChatThread.h"
#include "model/ImagineItem.h"
#include "model/ProviderDescriptor.h"
#include "model/ProviderModelOption.h"
#include "model/ProviderUsage.h"
#include "model/ReviewAnnotation.h"
#include "model/RoutingCandidate.h"
#include "model/UsageLedgerEvent.h"
#include "model/Workspace.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>

#include <functional>

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {

using RoundTrip
    = std::function<std::optional<QJsonObject>(const QJsonValue &, DateForm, QString *)>;

// Wraps the fromJson and toJson of a record type in one function, so types that share nothing but
// those two calls fit in one table. An empty result means that decoding failed. One DateForm
// serves both directions, so dates are written back in the form they were read in.
template <typename T> RoundTrip roundTrip()
{
    return
        [](const QJsonValue &value, DateForm form, QString *error) -> std::optional<QJsonObject> {
            // fromJson takes error before form, the reverse of the order in this lambda.
            const auto record = T::fromJson(value, error, form);
            if (!record)
                return std::nullopt;
            return record->toJson(form);
        };
}

// Maps the name a fixture file gives under "record" to the codec for that type. A type added here
// without a fixture fails EveryRecordHasFixtures, and a fixture naming a type absent from here
// fails DecodeAndReencodeExactly.
const QMap<QString, RoundTrip> &codecs()
{
    // Built once on the first call; being static, it stays valid behind the returned reference.
    static const QMap<QString, RoundTrip> map = {
        { QStringLiteral("ProviderEffortOption"), roundTrip<ProviderEffortOption>() },
        { QStringLiteral("ProviderModelOption"), roundTrip<ProviderModelOption>() },
        { QStringLiteral("ProviderUsage"), roundTrip<ProviderUsage>() },
        { QStringLiteral("ProviderCapabilities"), roundTrip<ProviderCapabilities>() },
        { QStringLiteral("ProviderDescriptor"), roundTrip<ProviderDescriptor>() },
        { QStringLiteral("ChatAttachment"), roundTrip<ChatAttachment>() },
        { QStringLiteral("ChatEntry"), roundTrip<ChatEntry>() },
        { QStringLiteral("QueuedPrompt"), roundTrip<QueuedPrompt>() },
        { QStringLiteral("RunRecord"), roundTrip<RunRecord>() },
        { QStringLiteral("ImportedSessionReference"), roundTrip<ImportedSessionReference>() },
        { QStringLiteral("ChatThread"), roundTrip<ChatThread>() },
        { QStringLiteral("Workspace"), roundTrip<Workspace>() },
        { QStringLiteral("WorkspaceCheckpoint"), roundTrip<WorkspaceCheckpoint>() },
        { QStringLiteral("RoutingCandidate"), roundTrip<RoutingCandidate>() },
        { QStringLiteral("UsageLedgerEvent"), roundTrip<UsageLedgerEvent>() },
        { QStringLiteral("ReviewAnnotation"), roundTrip<ReviewAnnotation>() },
        { QStringLiteral("ImagineItem"), roundTrip<ImagineItem>() },
    };
    return map;
}

// One case together with the settings of its file, so the tests can walk a single flat list. body
// is the raw case object, whose keys are read by the test that uses them.
struct GoldenCase
{
    QString file;
    QString record;
    DateForm form;
    QJsonObject body;
};

// Returns cases by file name and then in file order. A file that does not parse to a JSON object
// adds no cases and raises no error here, so the tests check coverage and the number of cases
// themselves.
QList<GoldenCase> loadCases()
{
    QList<GoldenCase> cases;
    const QDir dir(kestrove::testing::fixturePath(QStringLiteral("model/records")));
    for (const QString &name :
        dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        const QJsonObject file
            = QJsonDocument::fromJson(kestrove::testing::readFile(dir.filePath(name))).object();
        // Whatever is not exactly "iso8601", a missing key included, means reference seconds.
        const DateForm form
            = file.value(QStringLiteral("dateForm")).toString() == QLatin1String("iso8601")
            ? DateForm::iso8601
            : DateForm::referenceSeconds;
        // The record name and the date form belong to the file, so covering a type in both forms
        // takes two files.
        for (const QJsonValue &c : file.value(QStringLiteral("cases")).toArray())
            cases.append(
                { name, file.value(QStringLiteral("record")).toString(), form, c.toObject() });
    }
    return cases;
}

} // namespace

TEST(GoldenRecords, EveryRecordHasFixtures)
{
    const auto cases = loadCases();
    // A set of names is enough, since one case per type satisfies this test.
    QSet<QString> covered;
    for (const auto &c : cases)
        covered.insert(c.record);
    for (const QString &record : codecs().keys())
        EXPECT_TRUE(covered.contains(record)) << "no fixture for " << record.toStdString();
}

TEST(GoldenRecords, DecodeAndReencodeExactly)
{
    const auto cases = loadCases();
    // The loop below would pass on an empty list, so this stops a run that found few or no
    // fixtures.
    ASSERT_GT(cases.size(), 50);
    for (const GoldenCase &c : cases) {
        const QString name = c.body.value(QStringLiteral("name")).toString();
        SCOPED_TRACE((c.file + QStringLiteral(": ") + name).toStdString());
        // Looking up an unknown name would yield an empty std::function, and calling that throws,
        // so a misspelt record name has to stop here.
        ASSERT_TRUE(codecs().contains(c.record)) << c.record.toStdString();
        // Kept as a QJsonValue and not turned into an object, so a failing case can also feed in a
        // string, an array or nothing at all.
        const QJsonValue input = c.body.value(QStringLiteral("json"));
        QString error;
        const auto encoded = codecs().value(c.record)(input, c.form, &error);
        if (c.body.value(QStringLiteral("fails")).toBool()) {
            EXPECT_FALSE(encoded) << "decoded although it should fail";
            // The reason is optional, and it need only occur somewhere in the error, so a fixture
            // can quote just the telling part.
            if (const QJsonValue reason = c.body.value(QStringLiteral("error"));
                reason.isString()) {
                EXPECT_TRUE(error.contains(reason.toString())) << error.toStdString();
            }
            continue;
        }
        ASSERT_TRUE(encoded) << error.toStdString();
        // Asks whether the key exists and not whether its value is empty, so an "encoded" of {} is
        // a real expectation and does not fall back to the input.
        const QJsonObject expected = c.body.contains(QStringLiteral("encoded"))
            ? c.body.value(QStringLiteral("encoded")).toObject()
            : input.toObject();
        // QJsonObject comparison ignores the order of keys, but an extra, missing or differently
        // typed value fails.
        EXPECT_EQ(*encoded, expected)
            << "got      " << QJsonDocument(*encoded).toJson(QJsonDocument::Compact).toStdString()
            << "\nexpected "
            << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString();
    }
}
