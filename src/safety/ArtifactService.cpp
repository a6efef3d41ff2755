/*
 * Finds a task's artifacts and reads file previews on the global thread pool, then hands each
 * result back to the main thread as a queued call on qApp. The path cache and both generation
 * counters are touched only outside the worker code, so they need no lock. A worker carries the
 * generation it started with, and its answer is emitted only if that number is still current.
 */
#include "safety/ArtifactService.h"

#include "platform/FilePreview.h"
#include "safety/ArtifactDiscovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace kestrove::safety {

ArtifactService::ArtifactService(QObject *parent)
    : QObject(parent)
{
}

ProjectArtifact ArtifactService::projectFile(
    const QString &path, const std::optional<QString> &workspacePath)
{
    ProjectArtifact artifact;
    // Cleaning first gives one URL for different spellings of a path: "/w/./src//a.txt" becomes
    // "/w/src/a.txt".
    artifact.url = QUrl::fromLocalFile(QDir::cleanPath(path));
    artifact.source = ProjectArtifact::Source::project;
    artifact.workspacePath = workspacePath;
    return artifact;
}

void ArtifactService::forgetToolPaths()
{
    m_toolPaths.clear();
    m_toolPathsThread.reset();
}

void ArtifactService::discover(DiscoveryRequest request)
{
    // The cache serves one thread at a time. Two requests without a thread id compare equal and
    // share it.
    if (request.threadID != m_toolPathsThread) {
        m_toolPaths.clear();
        m_toolPathsThread = request.threadID;
    }
    // The paths of the tool entries, read once per entry id and text: cached ones are
    // taken here, the others are read on the worker and cached when it answers.
    QStringList agentPaths;
    QList<model::ChatEntry> unread;
    if (request.workspacePath) {
        for (const auto &entry : std::as_const(request.entries)) {
            if (entry.kind != model::ChatEntryKind::tool)
                continue;
            const auto it = m_toolPaths.constFind(entry.id);
            if (it != m_toolPaths.constEnd() && it->text == entry.text)
                agentPaths += it->paths;
            else
                unread.append(entry);
        }
    }
    // The unread entries have been copied by now, so the worker does not carry the whole
    // conversation along.
    request.entries.clear();

    const quint64 generation = ++m_discoveryGeneration;
    const std::optional<QUuid> pathsThread = m_toolPathsThread;
    QPointer<ArtifactService> self(this);
    QThreadPool::globalInstance()->start([self, generation, request = std::move(request),
                                             agentPaths, unread, pathsThread]() mutable {
        QHash<QString, CachedPaths> read;
        for (const auto &entry : std::as_const(unread)) {
            const QStringList paths = ArtifactDiscovery::toolPaths(entry);
            agentPaths += paths;
            read.insert(entry.id, { entry.text, paths });
        }
        Discovery discovery;
        discovery.workspacePath = request.workspacePath;
        discovery.artifacts = ArtifactDiscovery::artifactsFromPaths(
            request.workspacePath, request.changedFiles, agentPaths, request.imagineItems);
        if (request.workspacePath) {
            for (const QString &candidate : std::as_const(request.candidateNames)) {
                const QFileInfo info(*request.workspacePath + QLatin1Char('/') + candidate);
                if (info.exists() && !info.isDir())
                    discovery.candidates.append(
                        projectFile(info.filePath(), request.workspacePath));
            }
        }
        // The context is qApp because the service may be gone before the worker ends; the QPointer
        // is tested only once the call runs on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, discovery = std::move(discovery), read = std::move(read),
                pathsThread] {
                if (!self)
                    return;
                // Paths from an outdated discovery are still worth keeping while the thread is the
                // same. If they replace a newer text, discover() sees the mismatch and reads that
                // entry again.
                if (self->m_toolPathsThread == pathsThread)
                    self->m_toolPaths.insert(read);
                if (generation == self->m_discoveryGeneration)
                    Q_EMIT self->discovered(discovery);
            },
            Qt::QueuedConnection);
    });
}

void ArtifactService::readPreview(const QString &path, qint64 maxBytes)
{
    const quint64 generation = ++m_previewGeneration;
    QPointer<ArtifactService> self(this);
    QThreadPool::globalInstance()->start([self, generation, path, maxBytes] {
        const platform::FilePreview read = platform::FilePreview::read(path, maxBytes);
        Preview preview { path, platform::FilePreview::kindName(read.kind), read.text };
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, preview = std::move(preview)] {
                if (self && generation == self->m_previewGeneration)
                    Q_EMIT self->previewRead(preview);
            },
            Qt::QueuedConnection);
    });
}

void ArtifactService::cancelPreview()
{
    // A read already running is not interrupted. If it started as number 4, the counter is now 5
    // and its answer is dropped.
    ++m_previewGeneration;
}

} // namespace kestrove::safety
