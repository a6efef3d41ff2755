#pragma once

#include "model/ChatEntryList.h"
#include "model/Workspace.h"

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrove::platform {
class MappedFile;
}

class QThreadPool;

namespace kestrove::model {

// Decodes the stored workspace list straight from its bytes, without a JSON object tree.
// The result equals what the records' fromJson() give for the same text (a test holds
// the two together), except that each thread's "entries" array stays as its bytes in
// the mapped file, checked only for its brackets, until the thread's transcript is read.
namespace storedlist {

// Where one "entries" array lies in the stored file: the offsets of its "[" and of the
// byte after its "]".
using EntriesSpan = std::pair<qint64, qint64>;

// The whole list. `state` is shared by every stored transcript of the result. One
// failing record fails the list, as a failing transcript does once it is decoded.
//
// `known` (sorted, from the index kept beside the list) names "entries" arrays that are
// stepped over without being read; an array it names that does not end where it says is
// read as usual. `found` gets the span of every "entries" array of the result, in order.
std::optional<QList<Workspace>> decode(const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QString *error = nullptr,
    const std::vector<EntriesSpan> *known = nullptr, std::vector<EntriesSpan> *found = nullptr);

// The same list read from its records instead of from `file`: its text with the contents
// of the "entries" arrays at `spans` (sorted) left out, each array written "[]". Each
// thread's transcript is then the span of `file` its array stands for, and the result (or
// failure, offsets included) is that of decode() over `file` when the records were made
// from it. `found` gets the spans of the result's "entries" arrays, in order.
std::optional<QList<Workspace>> decodeRecords(
    const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QByteArrayView records,
    const std::vector<EntriesSpan> &spans, QString *error = nullptr,
    std::vector<EntriesSpan> *found = nullptr);

// One "entries" array: the bytes from its "[" to its "]".
std::optional<QList<ChatEntry>> decodeEntries(
    const char *begin, const char *end, QString *error = nullptr);

// How many entries one "entries" array holds, found from its brackets alone (the entries
// are neither decoded nor checked); -1 when its brackets do not match.
qsizetype countEntries(const char *begin, const char *end);

// The last `count` entries of one "entries" array (all of them when it holds fewer),
// found from its end: the entries before them are neither decoded nor checked.
std::optional<QList<ChatEntry>> decodeLastEntries(
    const char *begin, const char *end, qsizetype count, QString *error = nullptr);

// The last `count` entries of a stored transcript (all when it holds fewer) without waiting
// for its whole decode: read from the end of its bytes while it is not decoded, taken from
// the decoded list after. None when they do not decode (the whole decode then says why).
std::optional<QList<ChatEntry>> lastEntries(const StoredEntries &stored, qsizetype count);

// The pool that reads stored transcripts in the background and groups them into rows.
// Not Qt's global pool: Qt's software painter splits large fills across that one and waits
// for them on the main thread, so seconds of reading there would hold up every frame.
QThreadPool &readingPool();

// Decodes the stored transcript of `entries` on the reading pool (or waits there while
// another thread decodes it), then calls `ready` on the thread of `context`, unless
// `context` is gone by then.
void decodeInBackground(
    const ChatEntryList &entries, QObject *context, std::function<void()> ready);

} // namespace storedlist
} // namespace kestrove::model
