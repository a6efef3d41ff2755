#include "safety/GitRunner.h"

#include "platform/ChildProcess.h"

namespace kestrove::safety {

QString GitResult::message() const
{
    if (!started)
        return startError;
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
    return { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"), QStringLiteral("-c"),
        QStringLiteral("core.hooksPath=/dev/null") };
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
    child.mergeStderr = options.mergeStderr;
    const auto run = platform::ChildProcess::run(child, -1, {}, options.maxOutputBytes);

    GitResult result;
    result.started = run.started;
    result.crashed = run.crashed;
    result.exitCode = run.started ? run.exitCode : -1;
    result.output = run.standardOutput;
    result.errorOutput = run.standardError;
    result.startError = run.errorString;
    if (!run.started && result.startError.isEmpty())
        result.startError = QStringLiteral("Could not start ") + executable() + QLatin1Char('.');
    return result;
}

} // namespace kestrove::safety
