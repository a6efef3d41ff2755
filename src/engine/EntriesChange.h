#pragma once

namespace kestrove::engine {

// What a change of a thread does to its entries, which decides whether
// `threadEntriesChanged` follows its `threadChanged`.
enum class EntriesChange {
    possibly, // any part of the transcript may have changed
    none, // the transcript is left as it was
    // Only rows were added or changed (and the thread's time): the caller announces each
    // row itself, and the change is `threadRowsStreamed`, not `threadChanged`.
    announcedByRow,
};

} // namespace kestrove::engine
