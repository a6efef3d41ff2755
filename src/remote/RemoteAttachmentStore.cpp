#include "remote/RemoteAttachmentStore.h"

#include "agents/ProjectFileAccess.h"
#include "model/Graphemes.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace kestrove::remote {

QString RemoteAttachmentStore::description(StoreError error)
{
    switch (error) {
    case StoreError::invalidUpload:
        return QStringLiteral("The attachment upload metadata is invalid.");
    case StoreError::invalidChunk:
        return QStringLiteral("An attachment chunk could not be decoded.");
    case StoreError::fileTooLarge:
        return QStringLiteral("Remote attachments are limited to 20 MB each.");
    }
    return {};
}

RemoteAttachmentStore::RemoteAttachmentStore(std::function<QDateTime()> now)
    : m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

QString RemoteAttachmentStore::safeFileName(const QString &name)
{
    QString last = name;
    while (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);

    QString safe;
    safe.reserve(last.size());
    const auto scalars = last.toUcs4();
    for (const char32_t scalar : scalars) {
        const QChar::Category category = QChar::category(scalar);
        const bool allowed = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other)
            || scalar == U'-' || scalar == U'_' || scalar == U'.' || scalar == U' ';
        if (allowed)
            safe.append(QString::fromUcs4(&scalar, 1));
        else
            safe.append(QLatin1Char('_'));
    }
    safe = safe.trimmed();
    if (safe.isEmpty())
        return QStringLiteral("attachment");
    return model::graphemePrefix(safe, 120);
}

void RemoteAttachmentStore::dropIdle(const QDateTime &now)
{
    for (auto it = m_assemblies.begin(); it != m_assemblies.end();) {
        if (it->touchedAt.secsTo(now) >= kIdleLimitSeconds)
            it = m_assemblies.erase(it);
        else
            ++it;
    }
}

RemoteAttachmentStore::IngestResult RemoteAttachmentStore::ingest(
    const RemoteEnvelope &chunk, const QString &workspacePath)
{
    const QDateTime now = m_now();
    dropIdle(now);

    // 1. The metadata.
    if (!chunk.mediaID || QUuid::fromString(*chunk.mediaID).isNull() || !chunk.fileName
        || !chunk.chunkIndex || !chunk.chunkCount || *chunk.chunkCount < 1
        || *chunk.chunkCount > kMaximumChunkCount || *chunk.chunkIndex < 0
        || *chunk.chunkIndex >= *chunk.chunkCount || !chunk.data)
        return failure(StoreError::invalidUpload);
    const auto decoded = QByteArray::fromBase64Encoding(
        chunk.data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool isLatin1 = true;
    for (const QChar c : *chunk.data)
        isLatin1 = isLatin1 && c.unicode() < 128;
    if (!decoded || !isLatin1)
        return failure(StoreError::invalidUpload);
    // 2. The chunk's size.
    if (decoded.decoded.size() > kMaximumChunkBytes)
        return failure(StoreError::invalidChunk);
    // 3-4. The upload it belongs to.
    const QString safeName = safeFileName(*chunk.fileName);
    const QString &uploadID = *chunk.mediaID;
    auto found = m_assemblies.find(uploadID);
    if (found != m_assemblies.end()
        && (found->fileName != safeName || found->chunkCount != *chunk.chunkCount)) {
        m_assemblies.erase(found);
        return failure(StoreError::invalidUpload);
    }
    if (found == m_assemblies.end()) {
        if (m_assemblies.size() >= kMaximumUploads) {
            // The upload that waited longest gives way.
            auto oldest = std::min_element(m_assemblies.begin(), m_assemblies.end(),
                [](const Assembly &a, const Assembly &b) { return a.touchedAt < b.touchedAt; });
            m_assemblies.erase(oldest);
        }
        Assembly assembly;
        assembly.fileName = safeName;
        assembly.chunkCount = *chunk.chunkCount;
        found = m_assemblies.insert(uploadID, assembly);
    }
    Assembly &assembly = *found;
    assembly.touchedAt = now;
    // 5. A repeated chunk keeps the first bytes.
    if (!assembly.chunks.contains(*chunk.chunkIndex)) {
        assembly.chunks.insert(*chunk.chunkIndex, decoded.decoded);
        assembly.byteCount += decoded.decoded.size();
    }
    // 6. The size of the whole upload.
    if (assembly.byteCount > kMaximumUploadBytes) {
        m_assemblies.erase(found);
        return failure(StoreError::fileTooLarge);
    }
    // 8. More to come.
    if (assembly.chunks.size() < assembly.chunkCount)
        return Incomplete {};
    // 9. Joined in index order.
    QByteArray joined;
    joined.reserve(assembly.byteCount);
    for (const QByteArray &part : std::as_const(assembly.chunks))
        joined.append(part);
    const QString fileName = assembly.fileName;
    m_assemblies.erase(found);

    // 10-12. The folder is created inside the project and judged by where it really leads,
    // so a ".kestrove" that is a link out of the project is refused.
    const auto realFolder = agents::ProjectFileAccess::resolveInside(workspacePath, kFolder);
    if (!realFolder)
        return Failure { QStringLiteral("The attachments folder lies outside the project.") };
    if (!QDir().mkpath(*realFolder))
        return Failure { QStringLiteral("Could not create the attachments folder.") };
    // Checked again once it exists: a link put in place meanwhile is refused too.
    if (agents::ProjectFileAccess::resolveInside(workspacePath, kFolder) != realFolder)
        return Failure { QStringLiteral("The attachments folder lies outside the project.") };
    const QString storedName = uploadID.left(8) + QLatin1Char('-') + fileName;
    QString error;
    if (!platform::AtomicFile::write(QDir(*realFolder).filePath(storedName), joined, &error, 0644, -1))
        return Failure { error.isEmpty() ? QStringLiteral("Could not write the attachment.") : error };
    // 13.
    return Complete { kFolder + QLatin1Char('/') + storedName, fileName };
}

} // namespace kestrove::remote
