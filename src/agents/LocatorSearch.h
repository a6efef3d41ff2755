#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace kestrove::agents::LocatorSearch {

// "~" and "~/…" name the user's home folder; nothing else is expanded.
QString expandTilde(const QString &path, const QString &homePath);

// The places a runtime is looked for, in order and without repeats: the user's custom
// path (skipped when blank after trimming, otherwise used as written with "~" expanded),
// then the fixed install places, then `commandName` in each folder of PATH.
QStringList candidates(const std::optional<QString> &customPath, const QStringList &fixedPaths,
    const QString &commandName, const QProcessEnvironment &environment, const QString &homePath);

bool isExecutableFile(const QString &path);
std::optional<QString> firstExecutable(const QStringList &candidates);

// `base` with `folders` put in front of its PATH and the named variables removed.
QProcessEnvironment withSearchPath(const QProcessEnvironment &base, QStringList folders,
    std::initializer_list<const char *> removedVariables = {});

// The answer of a short probe (`--version` and the like): stdout and stderr read as one
// stream in the order they were written, as UTF-8, trimmed, absent when empty or not
// UTF-8; status -1 when it could not start, was killed at the time limit or died by a
// signal. Blocks: call it on a worker thread.
struct ProbeOutput
{
    std::optional<QString> text;
    int status = -1;
};
ProbeOutput probe(const QString &executable, const QStringList &arguments,
    const QProcessEnvironment &environment, int timeoutMs);

} // namespace kestrove::agents::LocatorSearch
