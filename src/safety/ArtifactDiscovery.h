#pragma once

#include "model/ChatEntry.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/ImagineItem.h"
#include "safety/ProjectArtifact.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kestrove::safety {

// The files a task produced or touched that still exist: Git's changed files, paths the
// agent named in its tool calls, and Imagine media. Reads no file contents and starts no
// process; every call does the whole work again.
class ArtifactDiscovery
{
public:
    static QList<ProjectArtifact> artifacts(const std::optional<QString> &workspacePath,
        const QList<model::GitChangedFile> &changedFiles, const QList<model::ChatEntry> &entries,
        const QList<model::ImagineItem> &imagineItems);

    // The texts under a path-like key ("path", "file_path", "filePath", "outputPath", ...)
    // anywhere in `value`; array elements inherit the key of their array.
    // The paths one tool entry names (none for another kind or text that is not JSON).
    static QStringList toolPaths(const model::ChatEntry &entry);
    // The same discovery with the tool entries' paths already read (see `toolPaths`):
    // what a caller that caches those paths per entry hands to a worker thread.
    static QList<ProjectArtifact> artifactsFromPaths(const std::optional<QString> &workspacePath,
        const QList<model::GitChangedFile> &changedFiles, const QStringList &agentPaths,
        const QList<model::ImagineItem> &imagineItems);
    static QStringList paths(const QJsonValue &value, const std::optional<QString> &key = {});

private:
    static void add(const QString &path, ProjectArtifact::Source source,
        const std::optional<QString> &workspacePath, QMap<QString, ProjectArtifact> &found);
};

} // namespace kestrove::safety
