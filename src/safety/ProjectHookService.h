#pragma once

#include "model/ChatEntry.h"
#include "model/ProjectHook.h"

#include <QFuture>
#include <QString>

namespace kestrove::safety {

// Runs one project hook (an executable inside the project) and turns whatever happened
// into one outcome text for the transcript. Never fails.
class ProjectHookService
{
public:
    static constexpr int kTimeLimitMs = 30000;
    static constexpr qint64 kOutputLimit = 12000;

    struct Options
    {
        int timeLimitMs; // tests shorten it; the texts keep "30 seconds"
    };

    static QFuture<QString> run(const model::ProjectHook &hook, const QString &workspacePath);
    static QFuture<QString> run(
        const model::ProjectHook &hook, const QString &workspacePath, const Options &options);
    // Blocking forms, for worker threads.
    static QString runNow(const model::ProjectHook &hook, const QString &workspacePath);
    static QString runNow(
        const model::ProjectHook &hook, const QString &workspacePath, const Options &options);

    // The tool entry that records one hook's outcome in the thread's transcript.
    static model::ChatEntry outcomeEntry(const model::ProjectHook &hook, const QString &outcome);

    // The hook's file when it is an executable inside the project after every symbolic
    // link is resolved; empty otherwise.
    static QString resolveExecutable(const QString &workspacePath, const QString &relativePath);
};

} // namespace kestrove::safety
