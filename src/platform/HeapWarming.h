#pragma once

#include <cstddef>
#include <functional>

namespace kestrove::platform {

// The first write to each page of fresh heap memory is a page fault, and on a virtual
// machine each costs tens of microseconds: building the window writes about a thousand of
// them before its first frame, and decoding a long stored list thousands more. Called just
// before such work, this takes `bytes` of the calling thread's heap from the allocator and
// hands them to a short-lived thread that brings each page in and frees the memory again, on
// a core the work leaves idle; the work then allocates from pages already in place. The
// memory stays the allocator's: what the work does not use is free heap, as after any
// free(). Does nothing where the allocator is not glibc's or the build is sanitized. `done`,
// if given, runs on that thread once every block is back.
//
// Where the system maps memory in huge pages, the whole huge pages the blocks span are each
// brought in with one call. `end` says whether the warm-up stops at `bytes` or goes on to the
// next huge page's edge, so that the huge page the blocks end in is whole too: for work that
// goes on to use more than it asked for (what it does not use stays in memory all the same).
enum class WarmUpEnd { bytesAsked, hugePageEdge };
void warmHeap(
    std::size_t bytes, std::function<void()> done = {}, WarmUpEnd end = WarmUpEnd::bytesAsked);

// The heap the window's creation writes on a fresh start before its first frame (about
// 5.3 MiB as measured), a little under it so that nothing warmed stays unused.
inline constexpr std::size_t windowCreationHeapBytes = 5 * 1024 * 1024;

} // namespace kestrove::platform
