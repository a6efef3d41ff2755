#pragma once

#include "model/StoredListReader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>
#include <vector>

namespace kestrove::model::storedlist {

// The list's records in a compact binary form of their own, for the index kept beside the
// list (see StoredListIndex.h): the values decodeRecords() gives, written as they are held
// (UUIDs as their 16 bytes, dates as UTC milliseconds, texts as their UTF-16 code units,
// every list's length before its items), so that a start makes them again with copies
// instead of reading and checking their JSON text. Each thread's transcript is the next
// of the index's spans, in order. Whoever changes what the records hold changes the
// index's magic too: an index of another form is then only read the slow way.

// `list` in that form; empty when some value of it has none (a date that is neither
// UTC nor null, a byte order other than little-endian). `counts` are how many entries each
// transcript holds, in the order of the spans (-1 when not known): a start that reads them
// knows a transcript's count without reading the transcript.
QByteArray packRecords(const QList<Workspace> &list, const std::vector<qsizetype> &counts = {});

// The list `packed` holds, each thread's transcript the next span of `file` in `spans`
// (with its count when the records keep it); none when the bytes do not hold a whole list of
// exactly that many transcripts.
std::optional<QList<Workspace>> unpackRecords(
    const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QByteArrayView packed,
    const std::vector<EntriesSpan> &spans);

} // namespace kestrove::model::storedlist
