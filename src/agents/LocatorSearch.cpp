/*
 * Shared steps for finding a command-line program and running it: build an ordered list of paths,
 * take the first executable one, prepare an environment, then run the program and collect its
 * text. Order carries meaning, since earlier candidates and earlier PATH folders win. No state is
 * held between calls.
 */
#include "agents/LocatorSearch.h"

#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace kestrove::agents::LocatorSearch {

// Only a lone "~" or a leading "~/" is expanded: with home "/home/a", "~/bin/x" becomes
// "/home/a/bin/x", while "~b/x" is returned unchanged.
QString expandTilde(const QString &path, const QString &homePath)
{
    if (path == QLatin1String("~"))
        return homePath;
    if (path.startsWith(QLatin1String("~/")))
        return homePath + path.mid(1);
    return path;
}

QStringList candidates(const std::optional<QString> &customPath, const QStringList &fixedPaths,
    const QString &commandName, const QProcessEnvironment &environment, const QString &homePath)
{
    QStringList list;
    // A path already listed keeps its earlier, higher place.
    const auto add = [&list](const QString &path) {
        if (!list.contains(path))
            list << path;
    };
    if (customPath && !customPath->trimmed().isEmpty())
        add(expandTilde(*customPath, homePath));
    for (const QString &path : fixedPaths)
        add(path);
    const QStringList folders
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        add(folder + QLatin1Char('/') + commandName);
    return list;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // Folders often carry the execute permission too, so they are ruled out explicitly.
    return info.exists() && !info.isDir() && info.isExecutable();
}

std::optional<QString> firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QProcessEnvironment withSearchPath(const QProcessEnvironment &base, QStringList folders,
    std::initializer_list<const char *> removedVariables)
{
    QProcessEnvironment env = base;
    // The inherited PATH goes last, so the given folders are searched before it.
    folders << base.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), folders.join(QLatin1Char(':')));
    for (const char *name : removedVariables)
        env.remove(QLatin1String(name));
    return env;
}

ProbeOutput probe(const QString &executable, const QStringList &arguments,
    const QProcessEnvironment &environment, int timeoutMs)
{
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.environment = environment;
    // One pipe for both streams, so the output reads in the order it was written.
    options.mergeStderr = true;
    const auto result = platform::ChildProcess::run(options, timeoutMs, {}, 1 << 20);
    ProbeOutput output;
    // A program that could not be started leaves the output at its default values.
    if (!result.started)
        return output;
    // Stateless: output that ends inside a character is invalid, not left pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = QString(decoder(result.standardOutput)).trimmed();
    // Text is set only for valid UTF-8 that is not blank, whatever the exit status.
    if (!decoder.hasError() && !decoded.isEmpty())
        output.text = decoded;
    // A run that timed out or crashed has no meaningful exit code, so -1 stands in for it.
    output.status = result.timedOut || result.crashed ? -1 : result.exitCode;
    return output;
}

} // namespace kestrove::agents::LocatorSearch
