#include "platform/StartupHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace kestrove::platform;

constexpr std::size_t blockBytes = 64 * 1024;
constexpr std::size_t warmedBytes = 8 * 1024 * 1024;

// The share of the whole pages inside `blocks` that are in memory already.
double residentShare(const std::vector<void *> &blocks)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::size_t pages = 0;
    std::size_t resident = 0;
    for (void *block : blocks) {
        const auto start = (std::uintptr_t(block) + page - 1) & ~(page - 1);
        const auto end = (std::uintptr_t(block) + blockBytes) & ~(page - 1);
        std::vector<unsigned char> in((end - start) / page);
        if (mincore(reinterpret_cast<void *>(start), end - start, in.data()) != 0)
            return -1;
        for (unsigned char flag : in)
            resident += flag & 1;
        pages += in.size();
    }
    return pages ? double(resident) / double(pages) : -1;
}

std::vector<void *> take(std::size_t bytes)
{
    std::vector<void *> blocks;
    for (std::size_t taken = 0; taken < bytes; taken += blockBytes)
        blocks.push_back(std::malloc(blockBytes));
    return blocks;
}

void giveBack(const std::vector<void *> &blocks)
{
    for (void *block : blocks)
        std::free(block);
}

} // namespace

// The heap's next requests after the warm-up are served from pages already written, where
// fresh heap is not in memory until first written; and the memory is free to use.
TEST(StartupHeap, TheWarmedHeapServesTheNextRequestsFromPagesInPlace)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the warm-up applies to glibc's allocator alone";
#endif
    // Fresh heap: glibc writes only each block's header, on its first page.
    const std::vector<void *> fresh = take(warmedBytes);
    const double freshShare = residentShare(fresh);
    giveBack(fresh);
    EXPECT_LT(freshShare, 0.5);

    std::promise<void> warmed;
    warmStartupHeap(warmedBytes, [&] { warmed.set_value(); });
    warmed.get_future().wait();

    const std::vector<void *> served = take(warmedBytes);
    EXPECT_GT(residentShare(served), 0.9);
    for (void *block : served)
        std::fill_n(static_cast<char *>(block), blockBytes, '\x5a');
    giveBack(served);
}
