#pragma once

#include "remote/wire/RemoteEnvelope.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <variant>

namespace kestrove::remote {

// Collects the chunks of files a paired client uploads for its prompts and, once every
// chunk of one has arrived, writes it into the project under ".kestrove/attachments/".
// An instance is used on one thread; `store` may run on any.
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
    // Every chunk of one upload, joined in index order, and the name it is stored under.
    struct Assembled
    {
        QByteArray bytes;
        QString fileName;
        QString storedName;
    };
    using AssembleResult = std::variant<Incomplete, Assembled, Failure>;

    explicit RemoteAttachmentStore(std::function<QDateTime()> now = {});

    // Takes one chunk; the last one of an upload gives it whole.
    AssembleResult assemble(const RemoteEnvelope &chunk);
    // Writes an assembled upload into the project at `workspacePath` (any thread: a file
    // of 20 MB and its flush to disk must not hold the window).
    static std::variant<Complete, Failure> store(const Assembled &upload, const QString &workspacePath);
    // Both at once.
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
        QMap<qint64, QByteArray> chunks;
        qint64 byteCount = 0;
        QDateTime touchedAt;
    };

    void dropIdle(const QDateTime &now);
    static Failure failure(StoreError error) { return { description(error) }; }

    std::function<QDateTime()> m_now;
    QHash<QString, Assembly> m_assemblies;
};

} // namespace kestrove::remote
