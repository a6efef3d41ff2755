// Imagine's work on the main thread: the media path search over every session update of
// the Imagine client, the history load at start-up, and how long the main thread waits at
// most while a large video is copied into the library.
#include "imagine/ImagineMediaExtractor.h"
#include "imagine/ImagineStore.h"

#include "model/Uuid.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace kestrove;

namespace {

// CPU time of the calling thread: what the main thread itself spent, whatever the rest of
// the machine does to its wall-clock gaps.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A tool update of about 1 MB: a base64 image of 700 KB (rich in slashes) and a log of
// 300 KB naming source files and, now and then, a rendered image.
QJsonObject toolUpdate()
{
    QByteArray image(525 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &byte : image)
        byte = char(random.bounded(256));
    QString log;
    for (int line = 0; log.size() < 300 * 1024; ++line) {
        if (line % 50 == 0)
            log += QStringLiteral("2026-12-13 11:00:%1 saved /home/me/Pictures/render-%2.png\n")
                       .arg(line % 60)
                       .arg(line);
        else
            log += QStringLiteral(
                "2026-12-13 11:00:%1 compiled /home/me/src/project/module-%2/file.cpp in 12ms\n")
                       .arg(line % 60)
                       .arg(line);
    }
    return QJsonObject { { QStringLiteral("sessionUpdate"), QStringLiteral("tool_call_update") },
        { QStringLiteral("toolCallId"), QStringLiteral("t1") },
        { QStringLiteral("content"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("image") },
                             { QStringLiteral("data"), QString::fromLatin1(image.toBase64()) } },
                QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("text"), log } } } } };
}

void BM_MediaPathsOnAToolUpdateOf1MB(benchmark::State &state)
{
    const QJsonObject update = toolUpdate();
    qsizetype found = 0;
    for (auto _ : state) {
        const QStringList paths = imagine::ImagineMediaExtractor::mediaPaths(update);
        found = paths.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["paths"] = double(found);
}
BENCHMARK(BM_MediaPathsOnAToolUpdateOf1MB)->Unit(benchmark::kMillisecond);

void BM_LoadAHistoryOf10000Items(benchmark::State &state)
{
    QTemporaryDir root;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    const QString folder = imagine::ImagineStore::directory();
    QList<model::ImagineItem> items;
    for (int i = 0; i < 10000; ++i) {
        model::ImagineItem item;
        item.id = QUuid::createUuid();
        item.kind = i % 5 == 0 ? model::ImagineKind::video : model::ImagineKind::image;
        item.prompt = QStringLiteral("a red fox in the snow, number %1").arg(i);
        item.fileName = model::uuidText(QUuid::createUuid())
            + (i % 5 == 0 ? QStringLiteral(".mp4") : QStringLiteral(".png"));
        item.localPath = folder + QLatin1Char('/') + item.fileName;
        item.createdAt = QDateTime::currentDateTimeUtc();
        QFile file(item.localPath);
        file.open(QIODevice::WriteOnly);
        items.append(item);
    }
    imagine::ImagineStore::save(items);
    qsizetype loaded = 0;
    for (auto _ : state) {
        loaded = imagine::ImagineStore::load().size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["items"] = double(loaded);
    qputenv("XDG_DATA_HOME", saved);
}
BENCHMARK(BM_LoadAHistoryOf10000Items)->Unit(benchmark::kMillisecond);

// The import runs as generation runs it: the copy on a pool thread, then the new item put
// first on the main thread and the history handed to its writer. A 1 ms timer on the main thread
// measures the longest gap between its ticks meanwhile.
void BM_LongestMainThreadStallDuringA500MBImport(benchmark::State &state)
{
    QTemporaryDir root;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    const QString source = root.filePath(QStringLiteral("render.mp4"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'v');
        for (int i = 0; i < 500; ++i)
            file.write(block);
    }
    // The same timer with nothing else running: what the machine itself adds to a gap.
    auto idleGap = [](int durationMs) {
        QElapsedTimer gap;
        gap.start();
        double longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed() / 1e6 - 1.0);
            gap.restart();
        });
        bool done = false;
        QTimer::singleShot(durationMs, [&] { done = true; });
        ticker.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return longest;
    };
    double longestMs = 0;
    double copyMs = 0;
    double idleMs = 0;
    double longestHandlerMs = 0;
    double longestCpuMs = 0;
    for (auto _ : state) {
        QList<model::ImagineItem> items;
        bool done = false;
        double handlerMs = 0;
        QElapsedTimer total;
        total.start();
        QThreadPool::globalInstance()->start([source, &items, &done, &handlerMs] {
            const auto item = imagine::ImagineStore::importMedia(source, QStringLiteral("a fox"));
            platform::postToMain([item, &items, &done, &handlerMs] {
                QElapsedTimer handler;
                handler.start();
                if (item) {
                    items.prepend(*item);
                    imagine::ImagineStore::saveInBackground(items);
                }
                handlerMs = handler.nsecsElapsed() / 1e6;
                done = true;
            });
        });
        QElapsedTimer gap;
        gap.start();
        double longest = 0;
        double cpuAtTick = threadCpuMs();
        double longestCpu = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed() / 1e6 - 1.0);
            gap.restart();
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        ticker.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        imagine::ImagineStore::flushSaves();
        longestMs = std::max(longestMs, longest);
        longestCpuMs = std::max(longestCpuMs, longestCpu);
        longestHandlerMs = std::max(longestHandlerMs, handlerMs);
        copyMs = double(total.elapsed());
        for (const auto &item : items)
            QFile::remove(item.localPath);
        state.PauseTiming();
        idleMs = std::max(idleMs, idleGap(int(copyMs)));
        state.ResumeTiming();
    }
    state.counters["idle_longest_gap_ms"] = idleMs;
    // The only main-thread work the import causes: the new item put first and the save.
    state.counters["main_thread_result_ms"] = longestHandlerMs;
    state.counters["longest_stall_ms"] = longestMs;
    // The most main-thread CPU spent between two ticks.
    state.counters["longest_main_thread_cpu_ms"] = longestCpuMs;
    state.counters["copy_ms"] = copyMs;
    qputenv("XDG_DATA_HOME", saved);
}
BENCHMARK(BM_LongestMainThreadStallDuringA500MBImport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
