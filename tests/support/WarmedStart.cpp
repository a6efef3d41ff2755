// A program that warms its heap before anything of Qt exists, as the app's main() does, then
// starts Qt and runs its event loop once. It exits with 0 when Qt kept the program's own
// main thread for its main thread (and the loop ran and ended), else with 1.
//
// With --huge-pages it warms the heap of a thread of its own instead, the first thread the
// program starts (so its heap is fresh, as the stored list's reading thread's is), and exits
// with 0 when every huge page the warmed bytes span was mapped as one, 1 when fewer were, and
// 77 when the system maps no huge page for it (none configured or free, or nothing warmed).
#include "platform/HeapWarming.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <sys/mman.h>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

bool g_mainThreadTaken = false;

constexpr int kSkipped = 77;

// The anonymous memory of the process mapped in huge pages, in bytes.
std::size_t hugeMapped()
{
    std::FILE *smaps = std::fopen("/proc/self/smaps_rollup", "re");
    if (!smaps)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, smaps)) {
        if (std::sscanf(line, "AnonHugePages: %llu kB", &kib) == 1)
            break;
    }
    std::fclose(smaps);
    return std::size_t(kib) * 1024;
}

// Whether the system maps a huge page when asked to now: one is asked for over memory of
// this program's own, outside its heap.
bool hugePagesGiven(std::size_t huge)
{
    void *region
        = mmap(nullptr, 2 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return false;
    auto *aligned = reinterpret_cast<char *>(
        (reinterpret_cast<std::uintptr_t>(region) + huge - 1) & ~std::uintptr_t(huge - 1));
    std::memset(aligned, 1, huge);
    const bool given = madvise(aligned, huge, MADV_COLLAPSE) == 0;
    munmap(region, 2 * huge);
    return given;
}

int warmThreadHeapInHugePages()
{
    std::size_t huge = 0;
    if (std::FILE *setting
        = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re")) {
        unsigned long long bytes = 0;
        if (std::fscanf(setting, "%llu", &bytes) == 1)
            huge = std::size_t(bytes);
        std::fclose(setting);
    }
    if (huge == 0 || !hugePagesGiven(huge))
        return kSkipped;
    const std::size_t warmed = 4 * huge;
    int result = kSkipped;
    std::thread([&] {
        const std::size_t before = hugeMapped();
        std::promise<void> done;
        kestrove::platform::warmHeap(
            warmed, [&done] { done.set_value(); }, kestrove::platform::WarmUpEnd::hugePageEdge);
        done.get_future().wait();
        const std::size_t after = hugeMapped();
        if (after == before)
            result = kSkipped; // nothing warmed (a sanitized build) or nothing given
        else
            result = after - before >= warmed ? 0 : 1;
        std::printf("warmed %zu bytes, %zu of them mapped in huge pages\n", warmed, after - before);
    }).join();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--huge-pages") == 0)
        return warmThreadHeapInHugePages();

    // The warming thread is held, its work done, until the application object exists: as in
    // the program, whose window's start outlasts the warm-up's beginning.
    std::promise<void> warmed;
    std::promise<void> started;
    std::shared_future<void> startedSeen = started.get_future().share();
    const std::thread::id mainThread = std::this_thread::get_id();
    kestrove::platform::warmHeap(
        kestrove::platform::windowCreationHeapBytes, [&warmed, startedSeen, mainThread] {
            warmed.set_value();
            // (Where nothing is warmed, this runs at once on the calling thread.)
            if (std::this_thread::get_id() != mainThread)
                startedSeen.wait();
        });
    warmed.get_future().wait();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (message.contains(QLatin1String("main() thread")))
            g_mainThreadTaken = true;
    });
    QCoreApplication app(argc, argv);
    started.set_value();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = QCoreApplication::exec();
    return g_mainThreadTaken || code != 0 ? 1 : 0;
}
