#pragma once

#include "model/ChatEntry.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/ImagineItem.h"
#include "safety/ProjectArtifact.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::safety {

// What a task's inspector shows of its files, worked out off the main thread: the
// artifacts the task produced or touched, the well-known project files beside them, and a
// capped preview of one file. It keeps the paths it read from each tool entry of the
// conversation, so that a streamed answer costs only its new entries. Only the newest
// request of each kind answers. Lives on the main thread; the work runs in the thread pool.
class ArtifactService : public QObject
{
    Q_OBJECT
public:
    struct DiscoveryRequest
    {
        std::optional<QString> workspacePath; // nothing is found without one
        QList<model::GitChangedFile> changedFiles;
        std::optional<QUuid> threadID; // whose tool entries these are
        QList<model::ChatEntry> entries;
        QList<model::ImagineItem> imagineItems;
        // Project files shown beside the artifacts when they exist, relative to the folder.
        QStringList candidateNames;
    };
    struct Discovery
    {
        std::optional<QString> workspacePath;
        QList<ProjectArtifact> artifacts;
        QList<ProjectArtifact> candidates; // the candidate files that exist
    };
    struct Preview
    {
        QString path;
        QString kind; // "image", "html", "text" or "none"
        QString text;
    };

    explicit ArtifactService(QObject *parent = nullptr);

    // Starts a discovery; `discovered` follows on the main thread unless a newer one started.
    void discover(DiscoveryRequest request);
    // Reads the first `maxBytes` of a file; `previewRead` follows unless a newer read started
    // or the read was cancelled.
    void readPreview(const QString &path, qint64 maxBytes);
    void cancelPreview();
    // Forgets the tool entries read so far (another model, another conversation).
    void forgetToolPaths();

    // A file of the project, as the preview list shows one.
    static ProjectArtifact projectFile(
        const QString &path, const std::optional<QString> &workspacePath);

Q_SIGNALS:
    void discovered(const kestrove::safety::ArtifactService::Discovery &discovery);
    void previewRead(const kestrove::safety::ArtifactService::Preview &preview);

private:
    struct CachedPaths
    {
        QString text;
        QStringList paths;
    };

    QHash<QString, CachedPaths> m_toolPaths;
    std::optional<QUuid> m_toolPathsThread;
    quint64 m_discoveryGeneration = 0;
    quint64 m_previewGeneration = 0;
};

} // namespace kestrove::safety
