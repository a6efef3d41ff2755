#include "platform/HeapWarming.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVE_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVE_SANITIZED_ALLOCATOR 1
#endif
#endif

// Older headers lack them; older systems refuse them, and the writes alone bring the pages in.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace kestrove::platform {

#if defined(__GLIBC__) && !defined(KESTROVE_SANITIZED_ALLOCATOR)
namespace {

// Under glibc's threshold for serving a request from its own mapping (128 KiB), so that each
// block comes from the heap the calling thread's later requests are served from; as large as
// that allows, since the allocator writes a header beside each block on the calling thread.
constexpr std::size_t blockBytes = 120 * 1024;

// One block taken after the warmed ones and never freed: freed blocks that met the heap's top
// would merge into it, and glibc hands a large enough top back to the system, pages and all.
// Kept reachable here, so that leak checkers do not count it.
std::mutex guardsLock;
std::vector<void *> guards;

// The system's huge page (a page table's whole span of pages), when it maps memory in them;
// 0 otherwise. Read without Qt: this runs before the application object exists, and Qt takes
// the first thread that makes one of its objects for the program's main thread.
std::uintptr_t hugePageBytes()
{
    static const std::uintptr_t bytes = [] {
        std::FILE *setting = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re");
        if (!setting)
            return std::uintptr_t(0);
        unsigned long long read = 0;
        if (std::fscanf(setting, "%llu", &read) != 1)
            read = 0;
        std::fclose(setting);
        const auto huge = std::uintptr_t(read);
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        return huge > page && (huge & (huge - 1)) == 0 ? huge : std::uintptr_t(0);
    }();
    return bytes;
}

// Whether `block` follows `previous` in the heap, with nothing but the allocator's header for
// it in between.
bool adjacent(const char *previous, const char *block, std::uintptr_t page)
{
    const auto end = std::uintptr_t(previous) + blockBytes;
    return std::uintptr_t(block) >= end && std::uintptr_t(block) <= end + page;
}

// Maps the huge pages that runs of adjacent blocks cover as one page each: one call brings
// in what would otherwise take hundreds of faults, each of which a virtual machine charges
// for, and later writes there fault no more. Each huge page is asked for on its own, so that
// one the system refuses (partly outside the heap's mapping, none free) costs the others
// nothing; whatever is refused is brought in page by page after it. A run's first huge page
// is asked for too: what lies before the first block in it is the heap's own (a thread's
// heap begins at a huge page's edge, with its header and what it served before the warm-up),
// or, where the heap begins inside it, outside the heap's mapping, and refused.
// `blocks` in address order.
void collapseRuns(const std::vector<char *> &blocks, std::uintptr_t page)
{
    const std::uintptr_t huge = hugePageBytes();
    if (huge == 0)
        return;
    const auto collapse = [huge](std::uintptr_t start, std::uintptr_t end) {
        for (std::uintptr_t at = start & ~(huge - 1); at + huge <= end; at += huge)
            madvise(reinterpret_cast<void *>(at), huge, MADV_COLLAPSE);
    };
    std::uintptr_t start = 0;
    const char *previous = nullptr;
    for (const char *block : blocks) {
        if (!previous || !adjacent(previous, block, page)) {
            if (previous)
                collapse(start, std::uintptr_t(previous) + blockBytes);
            start = std::uintptr_t(block);
        }
        previous = block;
    }
    if (previous)
        collapse(start, std::uintptr_t(previous) + blockBytes);
}

// Brings each block's pages in and gives the block back to the allocator.
void warmAndFree(std::vector<char *> &blocks)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::sort(blocks.begin(), blocks.end());
    collapseRuns(blocks, page);
    for (char *block : blocks) {
        // The system brings the block's whole pages in with one call (a fault for each costs
        // more); the writes after it map them for this process's threads.
        const std::uintptr_t first = (std::uintptr_t(block) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (std::uintptr_t(block) + blockBytes) & ~(page - 1);
        if (end > first)
            madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
        for (std::size_t at = 0; at < blockBytes; at += page)
            static_cast<volatile char *>(block)[at] = 0;
        std::free(block);
    }
}

} // namespace
#endif

void warmHeap(std::size_t bytes, std::function<void()> done, WarmUpEnd end)
{
#if defined(__GLIBC__) && !defined(KESTROVE_SANITIZED_ALLOCATOR)
    if (bytes == 0) {
        if (done)
            done();
        return;
    }
    std::vector<char *> blocks;
    blocks.reserve(bytes / blockBytes + 1);
    for (std::size_t claimed = 0; claimed < bytes; claimed += blockBytes) {
        if (auto *block = static_cast<char *>(std::malloc(blockBytes)))
            blocks.push_back(block);
    }
    // On to the next huge page's edge while the blocks keep following each other: the huge
    // page they end in is then whole, and one call maps it.
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    if (const std::uintptr_t huge = end == WarmUpEnd::hugePageEdge ? hugePageBytes() : 0;
        huge != 0 && !blocks.empty()) {
        const std::uintptr_t edge
            = (std::uintptr_t(blocks.back()) + blockBytes + huge - 1) & ~(huge - 1);
        while (std::uintptr_t(blocks.back()) + blockBytes < edge) {
            auto *block = static_cast<char *>(std::malloc(blockBytes));
            if (!block)
                break;
            blocks.push_back(block);
            if (!adjacent(blocks[blocks.size() - 2], block, page))
                break;
        }
    }
    {
        const std::lock_guard lock(guardsLock);
        guards.push_back(std::malloc(blockBytes));
    }
    // The thread started here owns the blocks until it frees them: nothing else can be handed
    // their memory before then.
    auto taken = std::make_shared<std::vector<char *>>(std::move(blocks));
    try {
        std::thread([taken, done] {
            warmAndFree(*taken);
            if (done)
                done();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare (a limit on threads reached): the memory goes back unwarmed.
        for (char *block : *taken)
            std::free(block);
        if (done)
            done();
    }
#else
    (void)bytes;
    (void)end;
    if (done)
        done();
#endif
}

} // namespace kestrove::platform
