/*
 * Runs a hook in three steps: resolve its path to a real file inside the project, start it in the
 * project folder with two added environment variables, and reduce the result to one text. A path
 * that does not resolve ends the run before any process starts. The forms without options pass the
 * default time limit on, and the QFuture forms run the blocking ones on a worker.
 */
#include "safety/ProjectHookService.h"

#include "model/Uuid.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "safety/Background.h"

#include <QDir>
#include <QFileInfo>

namespace kestrove::safety {

namespace {

// Makes the path absolute and removes "." and ".." parts as text; symbolic links stay unresolved
// here.
QString standardizedFolder(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

model::ChatEntry ProjectHookService::outcomeEntry(
    const model::ProjectHook &hook, const QString &outcome)
{
    model::ChatEntry entry;
    entry.id = model::uuidText(model::newUuid());
    entry.kind = model::ChatEntryKind::tool;
    entry.text = outcome;
    entry.title = QStringLiteral("Hook \u00B7 ") + hook.relativeExecutablePath;
    // The status is the same for a hook that failed; only the text tells how it went.
    entry.status = QStringLiteral("completed");
    entry.createdAt = platform::Clock::shared()->now();
    return entry;
}

QString ProjectHookService::resolveExecutable(
    const QString &workspacePath, const QString &relativePath)
{
    const QString root = standardizedFolder(workspacePath);
    // Cleaning comes before the prefix test, so with root "/p" the path "../x" becomes "/x" and is
    // refused. The slash in the test also refuses "/p2/x".
    const QString candidate = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    if (!candidate.startsWith(root + QLatin1Char('/')))
        return {};
    // The text test alone would let a link inside the project point anywhere; the
    // resolved file must lie inside the resolved project folder.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo info(candidate);
    // canonicalFilePath() is empty when the file does not exist, which the next test turns into a
    // refusal.
    const QString canonical = info.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty()
        || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return {};
    const QFileInfo resolved(canonical);
    if (!resolved.isExecutable())
        return {};
    return canonical;
}

QString ProjectHookService::runNow(const model::ProjectHook &hook, const QString &workspacePath)
{
    return runNow(hook, workspacePath, Options { kTimeLimitMs });
}

QFuture<QString> ProjectHookService::run(
    const model::ProjectHook &hook, const QString &workspacePath)
{
    return run(hook, workspacePath, Options { kTimeLimitMs });
}

QString ProjectHookService::runNow(
    const model::ProjectHook &hook, const QString &workspacePath, const Options &options)
{
    const QString path = hook.relativeExecutablePath;
    const QString executable = resolveExecutable(workspacePath, path);
    if (executable.isEmpty())
        return QStringLiteral("Hook skipped: ") + path
            + QStringLiteral(" is not an executable file inside the project.");

    const QString root = standardizedFolder(workspacePath);
    platform::ChildProcess::Options child;
    child.program = executable;
    child.workingDirectory = root;
    // The hook inherits this process's environment; the two variables inserted below replace any
    // inherited ones of the same name.
    child.environment = QProcessEnvironment::systemEnvironment();
    child.environment.insert(QStringLiteral("KESTROVE_HOOK_EVENT"), model::rawValue(hook.event));
    child.environment.insert(QStringLiteral("KESTROVE_WORKSPACE"), root);
    child.mergeStderr = true;

    // Output is drained while the hook runs (a chatty hook never stalls on a full pipe);
    // only the first bytes are kept. At the limit the whole process group is killed.
    const auto result = platform::ChildProcess::run(child, options.timeLimitMs, {}, kOutputLimit);
    if (!result.started)
        return QStringLiteral("Hook failed to start: ") + result.errorString;

    // The cut is made on bytes, before decoding and trimming, so the text can be shorter than the
    // limit.
    const QString output = QString::fromUtf8(result.standardOutput.left(kOutputLimit)).trimmed();
    // Tested before the exit status, because a killed hook would otherwise be reported as an
    // ordinary failure. Output gathered up to the kill is kept.
    if (result.timedOut)
        return QStringLiteral("Hook timed out after 30 seconds.\n") + output;
    if (result.exitCode != 0 || result.crashed)
        return QStringLiteral("Hook exited with status ") + QString::number(result.exitCode)
            + QStringLiteral(".\n") + output;
    if (!output.isEmpty())
        return output;
    return QStringLiteral("Hook completed.");
}

QFuture<QString> ProjectHookService::run(
    const model::ProjectHook &hook, const QString &workspacePath, const Options &options)
{
    // The arguments are captured by value because the caller's references may be gone when the
    // worker starts.
    return runInBackground(
        [hook, workspacePath, options] { return runNow(hook, workspacePath, options); },
        WorkPriority::utility);
}

} // namespace kestrove::safety
