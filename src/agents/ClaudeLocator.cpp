/*
 * Locates the claude executable, prepares the environment for its child processes and probes it
 * for its version and sign-in state. The path search puts together fixed install locations and
 * leaves the rest of the candidate list to LocatorSearch. inspect() moves to a pool thread, where
 * run() blocks for one probe after the other; signedInState() then turns the text and exit code of
 * the second probe into yes, no or unknown, and the answer goes back through platform::postToMain.
 * The functions share no state between calls: run() builds the child environment anew for each
 * probe.
 */
#include "agents/ClaudeLocator.h"

#include "agents/LocatorSearch.h"

#include "platform/AppPaths.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

namespace kestrove::agents {

namespace {

// A single invalid byte empties the whole text, so a probe that prints something other than UTF-8
// looks to inspect() like one that printed nothing.
QString decodeUtf8(const QByteArray &bytes)
{
    // Stateless: a text that ends inside a character is invalid, not left pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call returns a lazy object, and the conversion to QString does the decoding. hasError()
    // therefore has a meaning only after this line, and declaring text as auto would break the
    // check.
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

QStringList ClaudeLocator::candidates(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    // Order is priority, because firstExecutable() takes the first match: with homeDir "/home/u",
    // "/home/u/.local/bin/claude" is preferred to "/usr/local/bin/claude".
    QStringList fixed;
    for (const char *suffix : { "/.local/bin/claude", "/.claude/local/claude",
             "/.npm-global/bin/claude", "/node_modules/.bin/claude", "/.yarn/bin/claude" })
        fixed << homeDir + QLatin1String(suffix);
    fixed << QStringLiteral("/opt/homebrew/bin/claude") << QStringLiteral("/usr/local/bin/claude");
    return LocatorSearch::candidates(
        customPath, fixed, QStringLiteral("claude"), environment, homeDir);
}

std::optional<QString> ClaudeLocator::findExecutable(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    return LocatorSearch::firstExecutable(candidates(customPath, environment, homeDir));
}

std::optional<QString> ClaudeLocator::findExecutable(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment)
{
    return findExecutable(customPath, environment, platform::AppPaths::homeDir());
}

QProcessEnvironment ClaudeLocator::subscriptionEnvironment(
    const QProcessEnvironment &base, const QString &homeDir)
{
    QProcessEnvironment env = LocatorSearch::withSearchPath(base,
        { homeDir + QStringLiteral("/.local/bin"), homeDir + QStringLiteral("/.claude/local"),
            homeDir + QStringLiteral("/.npm-global/bin"), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin") },
        { "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL",
            "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY",
            "CLAUDECODE" });
    env.insert(QStringLiteral("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("kestrove"));
    return env;
}

QProcessEnvironment ClaudeLocator::subscriptionEnvironment()
{
    return subscriptionEnvironment(
        QProcessEnvironment::systemEnvironment(), platform::AppPaths::homeDir());
}

QString ClaudeLocator::configuredModel()
{
    const QString model
        = platform::UserDefaults::shared().string(QStringLiteral("claudeModel")).trimmed();
    return model.isEmpty() ? QStringLiteral("sonnet") : model;
}

ClaudeLocator::ProbeOutput ClaudeLocator::run(
    const QString &executable, const QStringList &arguments, int timeoutMs)
{
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.environment = subscriptionEnvironment();
    // One pipe for both streams, so the output reads in the order it was written.
    options.mergeStderr = true;
    const auto result = platform::ChildProcess::run(options, timeoutMs, {}, kProbeMaxOutputBytes);
    ProbeOutput probe;
    // A child that never started is given code -1. That is neither 0 nor 1, so signedInState() can
    // then judge by the text alone.
    if (!result.started) {
        probe.output = result.errorString;
        probe.code = -1;
        return probe;
    }
    probe.output = decodeUtf8(result.standardOutput).trimmed();
    // A probe we had to kill has no exit status of its own.
    probe.code = result.timedOut || result.crashed ? -1 : result.exitCode;
    return probe;
}

std::optional<bool> ClaudeLocator::signedInState(const QString &output, int code)
{
    // Lowercasing lets the JSON key "loggedIn" match the patterns below. Their order matters: "Not
    // logged in" contains "logged in" as well, so the negative phrase has to be tested first. A
    // probe that was killed without printing anything has code -1 and empty text, matches no rule
    // and ends as unknown.
    const QString text = output.toLower();
    if (code == 0)
        return true;
    if (text.contains(QStringLiteral("loggedin\":true")))
        return true;
    if (text.contains(QStringLiteral("not logged")))
        return false;
    if (text.contains(QStringLiteral("logged in")))
        return true;
    if (code == 1)
        return false;
    if (text.contains(QStringLiteral("loggedin\":false")))
        return false;
    return std::nullopt;
}

void ClaudeLocator::inspect(
    const QString &executable, QObject *context, InspectCompletion completion)
{
    QPointer<QObject> receiver(context);
    // Both probes block this pool thread in turn, each with its own limit of 15000 ms, so an
    // answer can take about 30 seconds.
    QThreadPool::globalInstance()->start([executable, receiver, completion] {
        const ProbeOutput version = run(executable, { QStringLiteral("--version") });
        const ProbeOutput auth
            = run(executable, { QStringLiteral("auth"), QStringLiteral("status") });
        std::optional<QString> versionText;
        if (!version.output.isEmpty())
            versionText = version.output;
        const std::optional<bool> signedIn = signedInState(auth.output, auth.code);
        // The receiver is only looked at on its own (the main) thread.
        platform::postToMain([receiver, completion, versionText, signedIn] {
            if (receiver && completion)
                completion(versionText, signedIn);
        });
    });
}

} // namespace kestrove::agents
