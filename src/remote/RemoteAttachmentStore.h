#pragma once

#include "platform/AtomicFile.h"
#include "remote/wire/RemoteEnvelope.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kestrove::remote {

// Takes the chunks of files a paired client uploads for its prompts and writes each one
// into the project under ".kestrove/attachments/" as it comes: chunks in index order go
// straight into a temporary file beside the destination, chunks that come early wait in
// memory for the ones before them, and the last chunk puts the file in place whole. An
// instance is used on one thread (the host runs it on a worker: decoding and writing up
// to 20 MB must not hold the window).
class RemoteAttachmentStore
{
public:
    static constexpr int kMaximumChunkCount = 160;
    static constexpr qsizetype kMaximumChunkBytes = 262144;
    static constexpr qint64 kMaximumUploadBytes = 20971520;
    // Uploads held at once, and how long one may wait for its next chunk.
    static constexpr int kMaximumUploads = 16;
    static constexpr qint64 kIdleLimitSeconds = 600;
    static inline const QString kFolder = QStringLiteral(".kestrove/attachments");

    enum class StoreError { invalidUpload, invalidChunk, fileTooLarge };
    static QString description(StoreError error);

    struct Incomplete
    {
    };
    struct Complete
    {
        QString relativePath;
        QString fileName;
    };
    // A store failure, or the text of a file-system failure.
    struct Failure
    {
        QString description;
    };
    using IngestResult = std::variant<Incomplete, Complete, Failure>;

    explicit RemoteAttachmentStore(std::function<QDateTime()> now = {});

    // Takes one chunk of an upload into the project at `workspacePath` (the first chunk
    // of an upload fixes its project). A file-system failure is answered once, when the
    // last chunk arrives, as a failure to store the whole would be.
    IngestResult ingest(const RemoteEnvelope &chunk, const QString &workspacePath);
    qsizetype uploadCount() const { return m_assemblies.size(); }

    // A name safe to place in the attachments folder: the last path component, every
    // character outside letters, marks, digits and "-_. " replaced by "_", trimmed, at
    // most 120 characters, "attachment" when nothing is left.
    static QString safeFileName(const QString &name);

private:
    struct Assembly
    {
        QString fileName;
        qint64 chunkCount = 0;
        std::vector<bool> received;
        qint64 receivedCount = 0;
        qint64 byteCount = 0;
        QDateTime touchedAt;
        // Chunks below `written` are in the file; later ones that came early wait here.
        qint64 written = 0;
        QMap<qint64, QByteArray> early;
        QString storedName;
        // Shared only so the assembly stays copyable in the hash; never used by two.
        std::shared_ptr<platform::AtomicFile::Writer> file;
        std::optional<QString> fileError;
    };

    // Opens the upload's temporary file in the project's attachments folder.
    static void openFile(Assembly &assembly, const QString &workspacePath);
    // Writes the chunks that now follow on from the file's end.
    static void writeReady(Assembly &assembly);

    void dropIdle(const QDateTime &now);
    static Failure failure(StoreError error) { return { description(error) }; }

    std::function<QDateTime()> m_now;
    QHash<QString, Assembly> m_assemblies;
};

} // namespace kestrove::remote
