#include "model/StoredListIndex.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace kestrove::model::storedlistindex {

namespace {
constexpr char kMagic[] = "kestrove stored list index 1\n";
constexpr qsizetype kMagicSize = sizeof kMagic - 1;
constexpr qsizetype kEndBytes = 64 * 1024;
constexpr qsizetype kDigestSize = 32;
// magic, identity (4 numbers), digest of the list's ends, span count
constexpr qsizetype kHeaderSize = kMagicSize + 4 * 8 + kDigestSize + 8;

void put(QByteArray &out, qint64 value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((quint64(value) >> (8 * i)) & 0xff);
    out.append(bytes, 8);
}

qint64 get(const char *p)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return qint64(value);
}

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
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

QByteArray encode(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans)
{
    QByteArray out;
    out.reserve(kHeaderSize + qsizetype(spans.size()) * 16 + kDigestSize);
    out.append(kMagic, kMagicSize);
    put(out, qint64(identity.device));
    put(out, qint64(identity.inode));
    put(out, identity.size);
    put(out, identity.modifiedNs);
    out += digest(ends);
    put(out, qint64(spans.size()));
    for (const auto &[begin, end] : spans) {
        put(out, begin);
        put(out, end);
    }
    out += digest(out); // a torn or damaged index is told from a whole one
    return out;
}

std::optional<std::vector<storedlist::EntriesSpan>> read(
    QByteArrayView index, const platform::MappedFile &file)
{
    if (index.size() < kHeaderSize + kDigestSize
        || std::memcmp(index.data(), kMagic, size_t(kMagicSize)) != 0)
        return std::nullopt;
    const QByteArrayView body = index.first(index.size() - kDigestSize);
    if (digest(body) != index.last(kDigestSize))
        return std::nullopt;
    const char *p = index.data() + kMagicSize;
    const platform::MappedFile::Identity &identity = file.identity();
    if (quint64(get(p)) != identity.device || quint64(get(p + 8)) != identity.inode
        || get(p + 16) != identity.size || get(p + 24) != identity.modifiedNs
        || identity.size != file.size())
        return std::nullopt;
    p += 32;
    if (QByteArrayView(p, kDigestSize)
        != QByteArrayView(digest(endsOf(QByteArrayView(file.data(), file.size())))))
        return std::nullopt;
    p += kDigestSize;
    const qint64 count = get(p);
    p += 8;
    if (count < 0 || (body.size() - kHeaderSize) / 16 != count
        || (body.size() - kHeaderSize) % 16 != 0)
        return std::nullopt;
    std::vector<storedlist::EntriesSpan> spans;
    spans.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i, p += 16) {
        const qint64 begin = get(p);
        const qint64 end = get(p + 8);
        if (begin < 0 || end <= begin || end > file.size()
            || (!spans.empty() && begin < spans.back().second))
            return std::nullopt;
        spans.emplace_back(begin, end);
    }
    return spans;
}

} // namespace kestrove::model::storedlistindex
