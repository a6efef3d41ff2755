#include "platform/HeapWarming.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace kestrove::platform;

// The sizes the window's creation asks for are small; blocks as large as the warm-up's own
// (under glibc's threshold for a mapping of their own) find the same free memory it left.
constexpr std::size_t blockBytes = 120 * 1024;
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

// What the calling thread's heap serves around the warm-up: the share of its next requests'
// pages already in memory, beside the share for fresh heap before it.
struct Served
{
    double fresh = -1;
    double warmed = -1;
};

Served serveAroundWarmUp()
{
    Served served;
    // Fresh heap: glibc writes only each block's header, on its first page. What earlier
    // tests freed (in this thread's heap, or in one an ended thread left to this one) goes
    // back to the system first.
    malloc_trim(0);
    const std::vector<void *> fresh = take(warmedBytes);
    served.fresh = residentShare(fresh);
    giveBack(fresh);

    std::promise<void> warmed;
    warmHeap(warmedBytes, [&] { warmed.set_value(); });
    warmed.get_future().wait();

    const std::vector<void *> blocks = take(warmedBytes);
    served.warmed = residentShare(blocks);
    for (void *block : blocks)
        std::fill_n(static_cast<char *>(block), blockBytes, '\x5a');
    giveBack(blocks);
    return served;
}

// Whether the system maps fresh memory in huge pages at its first write, as "always" has it:
// fresh heap is then in memory as soon as the allocator writes its first header there.
bool hugePagesAlways()
{
    std::FILE *setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!setting)
        return false;
    char text[128] = {};
    const bool always = std::fgets(text, sizeof text, setting) && std::strstr(text, "[always]");
    std::fclose(setting);
    return always;
}

} // namespace

// The heap's next requests after the warm-up are served from pages already brought in, where
// fresh heap is not in memory until first written: on the main thread, and on a thread of its
// own (whose requests glibc serves from a heap of that thread's).
TEST(HeapWarming, TheWarmedHeapServesTheCallingThreadsNextRequestsFromPagesInPlace)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the warm-up applies to glibc's allocator alone";
#endif
    if (hugePagesAlways())
        GTEST_SKIP() << "fresh memory is mapped in huge pages at its first write here: fresh "
                        "heap is in memory too, and there is nothing to tell apart";
    const Served onMain = serveAroundWarmUp();
    EXPECT_LT(onMain.fresh, 0.5);
    EXPECT_GT(onMain.warmed, 0.9);

    // A thread's heap may be one that an ended thread left, whose free memory lies around what
    // the warm-up brought in and is handed out beside it.
    Served onItsOwn;
    std::thread([&] { onItsOwn = serveAroundWarmUp(); }).join();
    EXPECT_LT(onItsOwn.fresh, 0.5);
    EXPECT_GT(onItsOwn.warmed, onItsOwn.fresh + 0.5);
}

// The warm-up runs before the application object exists, on a thread of its own: Qt takes the
// first thread that makes one of its objects for the program's main thread, and a warm-up that
// made one would leave the program's event loop unable to end (Quit did nothing).
TEST(HeapWarming, AStartThatWarmsItsHeapFirstKeepsItsMainThreadForQt)
{
    QProcess start;
    start.start(QStringLiteral(KESTROVE_WARMED_START_PROGRAM), {});
    ASSERT_TRUE(start.waitForFinished(30000)) << start.errorString().toStdString();
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
}

// A thread's heap begins at a huge page's edge, and the warm-up goes on to the next one: each
// huge page it spans is mapped as one, where the system gives huge pages. (The check runs in a
// program of its own, so that the thread's heap is a fresh one, as the stored list's reading
// thread's is, not one an ended thread left.)
TEST(HeapWarming, AThreadsWarmedHeapIsMappedInWholeHugePages)
{
    QProcess check;
    check.start(QStringLiteral(KESTROVE_WARMED_START_PROGRAM), { QStringLiteral("--huge-pages") });
    ASSERT_TRUE(check.waitForFinished(30000)) << check.errorString().toStdString();
    ASSERT_EQ(check.exitStatus(), QProcess::NormalExit);
    if (check.exitCode() == 77)
        GTEST_SKIP() << "the system maps no huge page for the heap here";
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}
