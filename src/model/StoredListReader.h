#pragma once

#include "model/ChatEntryList.h"
#include "model/Workspace.h"

#include <memory>

namespace kestrove::platform {
class MappedFile;
}

namespace kestrove::model {

// Decodes the stored workspace list straight from its bytes, without a JSON object tree.
// The result equals what the records' fromJson() give for the same text (a test holds
// the two together), except that each thread's "entries" array stays as its bytes in
// the mapped file, checked only for its brackets, until the thread's transcript is read.
namespace storedlist {

// The whole list. `state` is shared by every stored transcript of the result. One
// failing record fails the list, as a failing transcript does once it is decoded.
std::optional<QList<Workspace>> decode(const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QString *error = nullptr);

// One "entries" array: the bytes from its "[" to its "]".
std::optional<QList<ChatEntry>> decodeEntries(
    const char *begin, const char *end, QString *error = nullptr);

} // namespace storedlist
} // namespace kestrove::model
