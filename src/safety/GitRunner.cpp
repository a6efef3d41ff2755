#include "safety/GitRunner.h"

#include "platform/ChildProcess.h"

namespace kestrove::safety {

QString GitResult::message() const
{
    if (!started)
        return startError;
    if (timedOut)
        return QStringLiteral("Git did not finish in time and was stopped.");
    QByteArray all = output;
    if (!errorOutput.isEmpty()) {
        if (!all.isEmpty() && !all.endsWith('\n'))
            all.append('\n');
        all.append(errorOutput);
    }
    return QString::fromUtf8(all);
}

QString GitRunner::executable()
{
    return QStringLiteral("/usr/bin/git");
}

QStringList GitRunner::guardArguments()
{
    QStringList arguments { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
        QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"),
        // "git diff" rewrites the index under index.lock when it meets files whose content
        // is unchanged but whose times are not, whatever GIT_OPTIONAL_LOCKS says; beside an
        // agent's own "git commit" that lock makes the commit fail.
        QStringLiteral("-c"), QStringLiteral("diff.autoRefreshIndex=false") };
    // Output we parse, store or put in a prompt carries no colour escapes, whatever the
    // user's "always" settings say; a command's own setting outranks color.ui, so each is
    // turned off.
    for (const char *setting : { "color.ui", "color.status", "color.diff", "color.branch",
             "color.decorate", "color.grep", "color.showBranch", "color.advice", "color.remote",
             "color.push", "color.transport", "color.interactive" })
        arguments << QStringLiteral("-c") << QLatin1String(setting) + QStringLiteral("=false");
    return arguments;
}

QStringList GitRunner::diffFormatArguments()
{
    // Explicit prefixes win over diff.noprefix / diff.mnemonicPrefix; --no-relative over
    // diff.relative. Without these a stored patch could stop applying with "-p1".
    return { QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
        QStringLiteral("--no-textconv"), QStringLiteral("--src-prefix=a/"),
        QStringLiteral("--dst-prefix=b/"), QStringLiteral("--no-relative") };
}

GitResult GitRunner::run(const QString &folder, const QStringList &arguments)
{
    return run(folder, arguments, Options {});
}

GitResult GitRunner::run(
    const QString &folder, const QStringList &arguments, const Options &options)
{
    platform::ChildProcess::Options child;
    child.program = executable();
    child.arguments = QStringList { QStringLiteral("-C"), folder } + guardArguments() + arguments;
    child.environment = options.environment;
    // Reads such as "status" must not take index.lock to refresh the index in passing: run
    // beside an agent's own "git commit", that lock makes the commit fail.
    child.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    child.mergeStderr = options.mergeStderr;
    const auto run
        = platform::ChildProcess::run(child, options.timeLimitMs, {}, options.maxOutputBytes);

    GitResult result;
    result.started = run.started;
    result.crashed = run.crashed;
    result.exitCode = run.started ? run.exitCode : -1;
    result.timedOut = run.timedOut;
    result.output = run.standardOutput;
    result.errorOutput = run.standardError;
    result.startError = run.errorString;
    if (!run.started && result.startError.isEmpty())
        result.startError = QStringLiteral("Could not start ") + executable() + QLatin1Char('.');
    return result;
}

} // namespace kestrove::safety
