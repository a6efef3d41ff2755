#include "model/StoredListIndex.h"

#include "model/StoredListRecords.h"

#include <QCryptographicHash>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kestrove::model::storedlistindex {

namespace {
constexpr char kMagic[] = "kestrove stored list index 1\n";
// The same with the list's records after it, as text.
constexpr char kRecordsMagic[] = "kestrove stored list index 2\n";
// The same with the list's records packed (see storedlist::packRecords()), each
// transcript's count among them. Another magic, so that an earlier build, which knows only
// the two above, ignores the index.
constexpr char kPackedMagic[] = "kestrove stored list index 4\n";
constexpr qsizetype kMagicSize = sizeof kMagic - 1;
static_assert(sizeof kRecordsMagic == sizeof kMagic && sizeof kPackedMagic == sizeof kMagic);
constexpr qsizetype kEndBytes = 64 * 1024;
constexpr qsizetype kDigestSize = 32;
// magic, identity (4 numbers), digest of the list's ends, span count
constexpr qsizetype kHeaderSize = kMagicSize + 4 * 8 + kDigestSize + 8;
// then, with records: their size and CRC-32. The spans follow, then the digest of all
// that, then the records: a digest as strong as the header's over megabytes of records
// would cost the start more than it saves, and a CRC finds a damaged byte as surely.
constexpr qsizetype kRecordsHeaderSize = kHeaderSize + 8 + 8;

void put(QByteArray &out, qint64 value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((quint64(value) >> (8 * i)) & 0xff);
    out.append(bytes, 8);
}

qint64 crcOf(QByteArrayView bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const char *p = bytes.data();
    for (qsizetype left = bytes.size(); left > 0;) {
        const uInt piece = uInt(std::min<qsizetype>(left, qsizetype(1) << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(p), piece);
        p += piece;
        left -= piece;
    }
    return qint64(crc);
}

qint64 get(const char *p)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return qint64(value);
}

// SHA-256; BLAKE2b-256 in an index with packed records, as strong a digest of the same
// size that Qt computes in a tenth of the time: it is taken of the list's ends at every
// start.
QByteArray digest(QByteArrayView bytes, bool packed)
{
    return QCryptographicHash::hash(
        bytes, packed ? QCryptographicHash::Blake2b_256 : QCryptographicHash::Sha256);
}
} // namespace

QByteArray endsOf(QByteArrayView list)
{
    if (list.size() <= 2 * kEndBytes)
        return list.toByteArray();
    return list.first(kEndBytes).toByteArray() + list.last(kEndBytes).toByteArray();
}

std::optional<QByteArray> endsOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= 2 * kEndBytes)
        return file.readAll();
    QByteArray ends = file.read(kEndBytes);
    if (!file.seek(size - kEndBytes))
        return std::nullopt;
    ends += file.read(kEndBytes);
    if (ends.size() != 2 * kEndBytes)
        return std::nullopt;
    return ends;
}

namespace {

QByteArray encodeWith(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans, const QByteArrayView *records,
    bool packed = false)
{
    QByteArray out;
    out.reserve(kRecordsHeaderSize + qsizetype(spans.size()) * 16 + kDigestSize
        + (records ? records->size() : 0));
    out.append(records ? (packed ? kPackedMagic : kRecordsMagic) : kMagic, kMagicSize);
    put(out, qint64(identity.device));
    put(out, qint64(identity.inode));
    put(out, identity.size);
    put(out, identity.modifiedNs);
    out += digest(ends, packed);
    put(out, qint64(spans.size()));
    if (records) {
        put(out, records->size());
        put(out, crcOf(*records));
    }
    for (const auto &[begin, end] : spans) {
        put(out, begin);
        put(out, end);
    }
    out += digest(out, packed); // a torn or damaged index is told from a whole one
    if (records)
        out += *records;
    return out;
}

} // namespace

QByteArray encode(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans)
{
    return encodeWith(identity, ends, spans, nullptr);
}

QByteArray encode(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans, QByteArrayView records)
{
    return encodeWith(identity, ends, spans, &records);
}

QByteArray encodePacked(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans, QByteArrayView packed)
{
    return encodeWith(identity, ends, spans, &packed, true);
}

QByteArray encode(const std::shared_ptr<const platform::MappedFile> &file,
    const std::vector<storedlist::EntriesSpan> &spans, const std::vector<qsizetype> &counts)
{
    const QByteArrayView list(file->data(), file->size());
    const QByteArray records = recordsOf(list, spans);
    const QByteArray ends = endsOf(list);
    // A transcript whose count the writer did not know is counted here, once: every start
    // from this index then knows them all. Counting reads the transcripts' pages, which go
    // back as it passes them, so that indexing a list read whole does not hold all of it.
    std::vector<qsizetype> known(spans.size(), -1);
    if (!records.isNull()) {
        constexpr qsizetype kReleaseStep = qsizetype(64) << 20;
        const char *counted = file->data();
        for (size_t i = 0; i < spans.size(); ++i) {
            known[i] = i < counts.size() ? counts[i] : -1;
            if (known[i] >= 0)
                continue;
            const char *end = file->data() + spans[i].second;
            known[i] = storedlist::countEntries(file->data() + spans[i].first, end);
            if (end - counted >= kReleaseStep) {
                file->release(counted, end);
                counted = end;
            }
        }
    }
    // The records were read from pages all through the list: they go back to the page
    // cache instead of staying resident in this process.
    file->release(file->data(), file->data() + file->size());
    if (records.isNull())
        return encode(file->identity(), ends, spans);
    // Kept packed, as the start reads them from their text: records that do not read that
    // way are kept as text, and a start then finds what the list itself says.
    const auto decoded
        = storedlist::decodeRecords(file, std::make_shared<StoredListState>(), records, spans);
    const QByteArray packed = decoded ? storedlist::packRecords(*decoded, known) : QByteArray();
    if (packed.isEmpty())
        return encode(file->identity(), ends, spans, records);
    return encodePacked(file->identity(), ends, spans, packed);
}

QByteArray recordsOf(QByteArrayView list, const std::vector<storedlist::EntriesSpan> &spans)
{
    qint64 kept = list.size();
    qint64 at = 0;
    for (const auto &[begin, end] : spans) {
        if (begin < at || end - begin < 2 || end > list.size() || list[begin] != '['
            || list[end - 1] != ']')
            return {};
        kept -= end - begin - 2;
        at = end;
    }
    QByteArray records;
    records.reserve(kept);
    at = 0;
    for (const auto &[begin, end] : spans) {
        records.append(list.sliced(at, begin + 1 - at));
        at = end - 1;
    }
    records.append(list.sliced(at));
    return records;
}

std::optional<Contents> readContents(QByteArrayView index, const platform::MappedFile &file)
{
    if (index.size() < kHeaderSize + kDigestSize)
        return std::nullopt;
    const bool packed = std::memcmp(index.data(), kPackedMagic, size_t(kMagicSize)) == 0;
    const bool withRecords
        = packed || std::memcmp(index.data(), kRecordsMagic, size_t(kMagicSize)) == 0;
    if (!withRecords && std::memcmp(index.data(), kMagic, size_t(kMagicSize)) != 0)
        return std::nullopt;
    const qsizetype headerSize = withRecords ? kRecordsHeaderSize : kHeaderSize;
    if (index.size() < headerSize + kDigestSize)
        return std::nullopt;
    const char *p = index.data() + kMagicSize;
    const qint64 count = get(p + 32 + kDigestSize);
    const qint64 recordsSize = withRecords ? get(p + 32 + kDigestSize + 8) : 0;
    // The digest ends the header and spans; the records, if kept, follow it.
    const qint64 rest = index.size() - headerSize - kDigestSize;
    if (count < 0 || recordsSize < 0 || count > rest / 16 || rest - count * 16 != recordsSize)
        return std::nullopt;
    const QByteArrayView body = index.first(headerSize + count * 16);
    if (digest(body, packed) != index.sliced(body.size(), kDigestSize))
        return std::nullopt;
    const platform::MappedFile::Identity &identity = file.identity();
    if (quint64(get(p)) != identity.device || quint64(get(p + 8)) != identity.inode
        || get(p + 16) != identity.size || get(p + 24) != identity.modifiedNs
        || identity.size != file.size())
        return std::nullopt;
    p += 32;
    if (QByteArrayView(p, kDigestSize)
        != QByteArrayView(digest(endsOf(QByteArrayView(file.data(), file.size())), packed)))
        return std::nullopt;
    Contents contents;
    contents.packed = packed;
    if (withRecords) {
        contents.records = index.last(recordsSize);
        if (get(p + kDigestSize + 16) != crcOf(contents.records))
            return std::nullopt;
    }
    p = index.data() + headerSize;
    contents.spans.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i, p += 16) {
        const qint64 begin = get(p);
        const qint64 end = get(p + 8);
        if (begin < 0 || end <= begin || end > file.size()
            || (!contents.spans.empty() && begin < contents.spans.back().second))
            return std::nullopt;
        contents.spans.emplace_back(begin, end);
    }
    return contents;
}

std::optional<std::vector<storedlist::EntriesSpan>> read(
    QByteArrayView index, const platform::MappedFile &file)
{
    auto contents = readContents(index, file);
    if (!contents)
        return std::nullopt;
    return std::move(contents->spans);
}

} // namespace kestrove::model::storedlistindex
