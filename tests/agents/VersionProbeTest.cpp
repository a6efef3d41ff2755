/*
 * Checks that output or stored bytes which break off inside a UTF-8 character are rejected whole
 * instead of being decoded in part. The version tests write a throwaway shell script, then pass
 * its path through a table of probes that reduces each locator's own result shape to one optional
 * string, so a single expectation covers them all. The last test applies the same rule to a
 * webhook held in an in-memory secret store.
 */
#include "agents/ClaudeLocator.h"
#include "agents/CodexLocator.h"
#include "agents/GrokLocator.h"
#include "agents/LocatorSearch.h"
#include "agents/TaskletConfiguration.h"

#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace kestrove;
using namespace kestrove::agents;
namespace kt = kestrove::testing;

namespace {

QString makeTool(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath(QStringLiteral("tool"));
    kt::writeFile(path, "#!/bin/sh\n" + body);
    // The probes start the script by its path, so it needs the owner's execute bit as well as the
    // shebang line.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Every probe of a runtime, as the text it reads (nullopt: nothing usable).
struct Probe
{
    const char *name;
    std::function<std::optional<QString>(const QString &)> run;
};

const Probe kProbes[] = {
    { "claude",
        [](const QString &exe) -> std::optional<QString> {
            const auto out = ClaudeLocator::run(exe, { QStringLiteral("--version") }, 10000);
            // Empty output becomes nullopt here, so a rejected decode compares equal to the other
            // probes' missing value.
            return out.output.isEmpty() ? std::nullopt : std::optional<QString>(out.output);
        } },
    { "codex",
        [](const QString &exe) -> std::optional<QString> {
            const auto out = CodexLocator::run(exe, { QStringLiteral("--version") }, 10000);
            return out.output.isEmpty() ? std::nullopt : std::optional<QString>(out.output);
        } },
    { "kimi/opencode",
        [](const QString &exe) {
            return LocatorSearch::probe(exe, { QStringLiteral("--version") },
                QProcessEnvironment::systemEnvironment(), 10000)
                .text;
        } },
    { "grok",
        [](const QString &exe) {
            std::optional<QString> version;
            // Kept apart from version because nullopt is itself a valid answer and cannot show
            // that the callback has run.
            bool done = false;
            GrokLocator::version(exe, [&](const std::optional<QString> &v) {
                version = v;
                done = true;
            });
            EXPECT_TRUE(kt::waitUntil([&] { return done; }, 10000));
            return version;
        } },
};

} // namespace

TEST(VersionProbeTest, StandardOutputAndErrorAreOneStreamInWriteOrder)
{
    // Must outlive the loop: its destructor deletes the directory with the script in it.
    QTemporaryDir dir;
    // The middle line goes to standard error, so reading the streams separately and joining them
    // would give one, three, two.
    const QString exe
        = makeTool(dir, "echo 'one'\nsleep 0.05\necho 'two' >&2\nsleep 0.05\necho 'three'\n");
    for (const Probe &probe : kProbes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(probe.run(exe), QStringLiteral("one\ntwo\nthree"));
    }
}

TEST(VersionProbeTest, OutputEndingInsideACharacterIsNotText)
{
    QTemporaryDir dir;
    // The shell's printf turns \303 into byte 0xC3, which opens a two-byte UTF-8 sequence that
    // never gets its second byte.
    const QString exe = makeTool(dir, "printf 'tool 1.0 \\303'\n");
    for (const Probe &probe : kProbes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(probe.run(exe), std::nullopt);
    }
}

TEST(TaskletConfigurationDecodeTest, StoredWebhookEndingInsideACharacterIsNotRead)
{
    platform::MemorySecretStore store;
    // Asserted so that the empty URL below cannot come merely from a failed write.
    ASSERT_EQ(store.write(QStringLiteral("com.local.Lumtrace.tasklet"),
                  QStringLiteral("inbound-webhook"), QByteArray("https://a.example/caf\xc3")),
        platform::SecretStore::Status::Ok);
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QString());
}
