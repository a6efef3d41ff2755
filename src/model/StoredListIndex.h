#pragma once

#include "model/StoredListReader.h"
#include "platform/MappedFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>
#include <vector>

namespace kestrove::model {

// Where each thread's transcript lies in the stored list, kept in a small file beside it
// ("savedWorkspaces.v1.index") so that a start steps over the transcripts instead of
// reading every byte of them. The index of a list written whole also keeps the list's
// records (its text with every transcript's contents left out, packed: see
// storedlist::packRecords()), a few megabytes where the list is hundreds, so that a start
// makes them from one small file instead of from pages scattered all through the list,
// without reading JSON. It is only a cache: it names the list file it was made
// for (device, inode, size, modification time and a digest of the list's first and last
// bytes), a damaged, missing or stale index is ignored, and the list is then read whole.
namespace storedlistindex {

inline constexpr char kStorageKey[] = "savedWorkspaces.v1.index";

// The index of a list file with `identity` whose first and last bytes are `ends` (see
// endsOf()) and whose "entries" arrays lie at `spans`.
QByteArray encode(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans);
// The same keeping the list's `records` too (see recordsOf()).
QByteArray encode(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans, QByteArrayView records);
// The same keeping the list's records packed (see storedlist::packRecords()).
QByteArray encodePacked(const platform::MappedFile::Identity &identity, QByteArrayView ends,
    const std::vector<storedlist::EntriesSpan> &spans, QByteArrayView packed);
// The index of the list mapped in `file`, records and all: packed when they pack, else as
// text. Packed records keep how many entries the transcript at each span holds: `counts`
// where the caller knows it (-1 where not), else counted from the file.
QByteArray encode(const std::shared_ptr<const platform::MappedFile> &file,
    const std::vector<storedlist::EntriesSpan> &spans, const std::vector<qsizetype> &counts = {});

// The spans of `index` when it was made for `file` as it is mapped now; none otherwise.
std::optional<std::vector<storedlist::EntriesSpan>> read(
    QByteArrayView index, const platform::MappedFile &file);

// What an index made for `file` as it is mapped now holds: the spans, and the records when
// it keeps them (empty otherwise; they lie inside `index`), packed or as text.
struct Contents
{
    std::vector<storedlist::EntriesSpan> spans;
    QByteArrayView records;
    bool packed = false;
};
std::optional<Contents> readContents(QByteArrayView index, const platform::MappedFile &file);

// The text of `list` with the contents of the arrays at `spans` (sorted, each "[" to "]")
// left out, each array written "[]" (see storedlist::decodeRecords()).
QByteArray recordsOf(QByteArrayView list, const std::vector<storedlist::EntriesSpan> &spans);

// The bytes the index's digest covers: the first and last 64 KiB of the list.
QByteArray endsOf(QByteArrayView list);
// The same read from the file at `path`; none when it cannot be read.
std::optional<QByteArray> endsOfFile(const QString &path);

} // namespace storedlistindex
} // namespace kestrove::model
