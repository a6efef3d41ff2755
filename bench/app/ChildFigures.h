#pragma once

// What a child process of the start-up benchmark tells its parent, in one line:
// "figures <first frame ms> <peak MB> <extra ms> <idle timer events> <resident MB>", the
// first frame counted from the moment the parent started it (KESTROVE_BENCH_SPAWN_NS,
// CLOCK_MONOTONIC). Header-only and Qt Core only: the bare reference window includes it
// and still carries none of kestrove's libraries.
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrove::bench {

inline double monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

inline double sinceSpawnMs()
{
    return (monotonicNs() - qEnvironmentVariable("KESTROVE_BENCH_SPAWN_NS").toDouble()) / 1e6;
}

// The peak resident memory of this process image: VmHWM, which starts afresh at exec
// (getrusage's ru_maxrss keeps the peak of the forked parent's copy across it, and the
// parent may hold a large stored history).
inline double imagePeakMegabytes()
{
    long kilobytes = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
                break;
        }
        std::fclose(status);
    }
    if (kilobytes >= 0)
        return double(kilobytes) / 1024.0;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline void printFigures(double firstFrameMs, double extraMs, int idleTimers)
{
    std::printf("figures %.3f %.3f %.3f %d %.3f\n", firstFrameMs, imagePeakMegabytes(), extraMs,
        idleTimers, residentMegabytes());
    std::fflush(stdout);
}

} // namespace kestrove::bench
