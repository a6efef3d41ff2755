#include "remote/RemoteAttachmentStore.h"

#include "model/Uuid.h"

#include "agents/ProjectFileAccess.h"
#include "model/Graphemes.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <array>

namespace kestrove::remote {

namespace {

// Standard Base64 with its padding, decoded straight from the envelope's text in one
// pass: what every client sends, and several times faster than converting the text and
// running Qt's decoder. Anything else (no padding, stray bits, a character outside the
// alphabet) gives none, and Qt's decoder, whose rules stand, judges it.
std::optional<QByteArray> decodePaddedBase64(QStringView text)
{
    static constexpr std::array<qint8, 128> kValues = [] {
        std::array<qint8, 128> values {};
        values.fill(-1);
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = qint8(i);
            values['a' + i] = qint8(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = qint8(52 + i);
        values['+'] = 62;
        values['/'] = 63;
        return values;
    }();
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return std::nullopt;
    const char16_t *in = text.utf16();
    const int padding = in[size - 1] != u'=' ? 0 : in[size - 2] != u'=' ? 1 : 2;
    const auto value = [](char16_t c) { return c < 128 ? int(kValues[c]) : -1; };
    QByteArray bytes(size / 4 * 3 - padding, Qt::Uninitialized);
    char *out = bytes.data();
    const qsizetype whole = padding ? size - 4 : size;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = value(in[i]), b = value(in[i + 1]), c = value(in[i + 2]),
                  d = value(in[i + 3]);
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = char(v >> 16);
        *out++ = char(v >> 8);
        *out++ = char(v);
    }
    if (padding) {
        const int a = value(in[whole]), b = value(in[whole + 1]);
        const int c = padding == 1 ? value(in[whole + 2]) : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        if (v & (padding == 2 ? 0xFFFFu : 0xFFu))
            return std::nullopt;
        *out++ = char(v >> 16);
        if (padding == 1)
            *out++ = char(v >> 8);
    }
    return bytes;
}

} // namespace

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

void RemoteAttachmentStore::openFile(Assembly &assembly, const QString &workspacePath)
{
    // The folder is created inside the project and judged by where it really leads, so a
    // ".kestrove" that is a link out of the project is refused.
    const auto realFolder = agents::ProjectFileAccess::resolveInside(workspacePath, kFolder);
    if (!realFolder) {
        assembly.fileError = QStringLiteral("The attachments folder lies outside the project.");
        return;
    }
    if (!QDir().mkpath(*realFolder)) {
        assembly.fileError = QStringLiteral("Could not create the attachments folder.");
        return;
    }
    // Checked again once it exists: a link put in place meanwhile is refused too. The
    // writer keeps the folder it opened, so a later swap cannot redirect the file.
    if (agents::ProjectFileAccess::resolveInside(workspacePath, kFolder) != realFolder) {
        assembly.fileError = QStringLiteral("The attachments folder lies outside the project.");
        return;
    }
    QString error;
    assembly.file
        = platform::AtomicFile::Writer::open(*realFolder, assembly.storedName, &error, 0644);
    if (!assembly.file)
        assembly.fileError
            = error.isEmpty() ? QStringLiteral("Could not write the attachment.") : error;
}

void RemoteAttachmentStore::writeReady(Assembly &assembly)
{
    for (auto next = assembly.early.find(assembly.written); next != assembly.early.end();
         next = assembly.early.find(assembly.written)) {
        if (assembly.file && !assembly.fileError) {
            QString error;
            if (!assembly.file->append(*next, &error)) {
                assembly.fileError
                    = error.isEmpty() ? QStringLiteral("Could not write the attachment.") : error;
                assembly.file.reset();
            }
        }
        assembly.early.erase(next);
        ++assembly.written;
    }
}

RemoteAttachmentStore::IngestResult RemoteAttachmentStore::ingest(
    const RemoteEnvelope &chunk, const QString &workspacePath)
{
    const QDateTime now = m_now();
    dropIdle(now);

    // 1. The metadata.
    // The media id names the stored file: only its canonical form is taken.
    if (!chunk.mediaID || !model::parseUuid(*chunk.mediaID)
        || model::parseUuid(*chunk.mediaID)->isNull() || !chunk.fileName || !chunk.chunkIndex
        || !chunk.chunkCount || *chunk.chunkCount < 1 || *chunk.chunkCount > kMaximumChunkCount
        || *chunk.chunkIndex < 0 || *chunk.chunkIndex >= *chunk.chunkCount || !chunk.data)
        return failure(StoreError::invalidUpload);
    std::optional<QByteArray> bytes = decodePaddedBase64(*chunk.data);
    if (!bytes) {
        const auto decoded = QByteArray::fromBase64Encoding(
            chunk.data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const bool ascii = std::all_of(
            chunk.data->cbegin(), chunk.data->cend(), [](QChar c) { return c.unicode() < 128; });
        if (!decoded || !ascii)
            return failure(StoreError::invalidUpload);
        bytes = decoded.decoded;
    }
    // 2. The chunk's size.
    if (bytes->size() > kMaximumChunkBytes)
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
        assembly.received.assign(size_t(assembly.chunkCount), false);
        // 11. The stored name: the upload id's first 8 characters as sent, and the safe name.
        assembly.storedName = uploadID.left(8) + QLatin1Char('-') + safeName;
        found = m_assemblies.insert(uploadID, assembly);
        // 10. Opened with the first chunk, so that each later one goes straight to disk.
        openFile(*found, workspacePath);
    }
    Assembly &assembly = *found;
    assembly.touchedAt = now;
    // 5. A repeated chunk keeps the first bytes.
    const qint64 index = *chunk.chunkIndex;
    if (!assembly.received[size_t(index)]) {
        assembly.received[size_t(index)] = true;
        ++assembly.receivedCount;
        assembly.byteCount += bytes->size();
        // 6. The size of the whole upload; dropping the upload removes its temporary file.
        if (assembly.byteCount > kMaximumUploadBytes) {
            m_assemblies.erase(found);
            return failure(StoreError::fileTooLarge);
        }
        assembly.early.insert(index, std::move(*bytes));
        writeReady(assembly);
    }
    // 8. More to come.
    if (assembly.receivedCount < assembly.chunkCount)
        return Incomplete {};
    // 12. Every chunk is in the file: it is flushed and put in place.
    const Assembly done = assembly;
    m_assemblies.erase(found);
    QString error;
    if (!done.fileError && !done.file->commit(&error))
        return Failure { error.isEmpty() ? QStringLiteral("Could not write the attachment.")
                                         : error };
    if (done.fileError)
        return Failure { *done.fileError };
    // 13.
    return Complete { kFolder + QLatin1Char('/') + done.storedName, done.fileName };
}

} // namespace kestrove::remote
