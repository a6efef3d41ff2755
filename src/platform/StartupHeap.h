#pragma once

#include <cstddef>
#include <functional>

namespace kestrove::platform {

// The heap the window's creation writes on a fresh start before its first frame (about
// 4.6 MiB as measured), a little under it so that nothing warmed stays unused.
inline constexpr std::size_t windowCreationHeapBytes = 4 * 1024 * 1024;

// The first write to each page of fresh heap memory is a page fault, and on a virtual
// machine each costs tens of microseconds: building the window writes about a thousand of
// them on the main thread before its first frame. Called first thing in main(), this takes
// `bytes` of heap from the allocator and hands them to a short-lived thread that writes each
// page once and frees the memory again, on a core the start leaves idle; the window's
// creation then allocates from pages already in place. The memory stays the allocator's:
// what the window does not use is free heap, as after any free(). Does nothing where the
// allocator is not glibc's or the build is sanitized. `done`, if given, runs on that thread
// once every block is back.
void warmStartupHeap(std::size_t bytes, std::function<void()> done = {});

} // namespace kestrove::platform
