// The Imagine section with the software scene graph, offscreen, over a library of 10,000
// items (small PNGs, every tenth a video): selecting the section until its first frame,
// one generation adding an item to the library (the model's rows and the grid's update),
// and scrolling the gallery from end to end while previews decode off the main thread.
#include "engine/AppModel.h"
#include "model/ImagineItem.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/controls/ShellIcons.h"
#include "ui/imagine/ImagineLibraryModel.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

// Each benchmark builds a Section: item files in a temporary folder, an AppModel holding the
// items, an ImagineLibraryModel on top of it, and a window for the QML view. Timing follows the
// window's frameSwapped signal, so a measured step ends when a frame has been presented, not when
// a property was set. The software graphics API has to be chosen before a Section creates its
// window, and show() must run before the grid can be looked up. The statically linked QML plugins
// are imported here so that the engine can resolve the modules by name.
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ImaginePlugin)

namespace {

using namespace kestrove;

constexpr int kItems = 10000;

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process, so it never
// falls and includes benchmarks that ran earlier.
double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// What the process holds now.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the number of resident pages: 51,200 pages of 4,096 bytes give
    // 200 MB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(getpagesize()) / (1024.0 * 1024.0)
                             : 0;
}

// The calling thread's CPU time.
double threadCpuMs()
{
    // Two readings can be subtracted only when both were taken on the same thread.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes the sorted value at index p * size, cut to a whole number and capped at the last one. With
// 50 values, 0.5 picks index 25, and 1.0 gives 50, which is capped to 49, the maximum.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// A few small pictures, written once per item (each item owns its copy, as in the library).
QList<QByteArray> pictures()
{
    QList<QByteArray> encoded;
    for (int i = 0; i < 8; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 45, 160, 200));
        QPainter painter(&image);
        // The ellipse gets the opposite hue; the modulo keeps it below 360, as for i = 7, where
        // 315 + 180 becomes 135.
        painter.setBrush(QColor::fromHsv((i * 45 + 180) % 360, 200, 230));
        painter.drawEllipse(QRect(40 + i * 10, 30, 160, 160));
        // Drawing has to be finished before save() reads the image.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        encoded.append(bytes);
    }
    return encoded;
}

// Writes the item's file as well as its record, so the folder must exist and encoded must not be
// empty. Indexes ending in 9 become videos with placeholder bytes; the others cycle through the
// pictures, so item 10 gets picture 2. Each index is dated one minute before the previous one,
// which puts the newest first.
model::ImagineItem makeItem(const QString &folder, int i, const QList<QByteArray> &encoded)
{
    model::ImagineItem item;
    item.id = QUuid::createUuid();
    item.kind = i % 10 == 9 ? model::ImagineKind::video : model::ImagineKind::image;
    item.prompt
        = QStringLiteral("A lantern-lit street in the rain, number %1, seen from above").arg(i);
    item.fileName = item.id.toString(QUuid::WithoutBraces).toUpper()
        + (item.kind == model::ImagineKind::video ? QStringLiteral(".mp4")
                                                  : QStringLiteral(".png"));
    item.localPath = folder + QLatin1Char('/') + item.fileName;
    item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
    QFile file(item.localPath);
    file.open(QIODevice::WriteOnly);
    file.write(item.kind == model::ImagineKind::video ? QByteArray("not decoded")
                                                      : encoded.at(i % encoded.size()));
    return item;
}

// The model with its library, the library model the window is made with, and a
// software-rendered window that shows the section.
struct Section
{
    // Members are destroyed in reverse order, so the directory outlives everything that uses its
    // files, and defaults outlives the model, whose environment holds a plain pointer to it.
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    std::unique_ptr<ui::imagine::ImagineLibraryModel> library;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickWindow> window;
    // Owned by this struct: show() creates it, hide() deletes it, and it is null in between.
    QQuickItem *item = nullptr;
    // Initialised before the constructor body runs, which already needs the pictures for makeItem.
    QList<QByteArray> encoded = pictures();

    Section()
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        ui::controls::ShellIcons::installTheme();
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        engine::AppModelEnvironment environment;
        environment.defaults = defaults.get();
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        model = std::make_unique<engine::AppModel>(std::move(environment));
        const QString folder = root.filePath(QStringLiteral("Imagine"));
        QDir().mkpath(folder);
        QList<model::ImagineItem> items;
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i)
            items.append(makeItem(folder, i, encoded));
        model->setImagineItems(items);
        library = std::make_unique<ui::imagine::ImagineLibraryModel>(*model);
        // Set before any QML is created; the destructor clears it only after the view, component
        // and engine are gone.
        ui::imagine::ImagineLibraryModel::setInstance(library.get());

        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        component = std::make_unique<QQmlComponent>(engine.get());
        // The component is set up once here, so the timed show() calls instantiate from it instead
        // of loading it again.
        component->setData("import QtQuick\nimport Kestrove.Imagine\nImagineView {}\n",
            QUrl(QStringLiteral("qrc:/bench.qml")));
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 760);
        window->show();
        // Draws the empty window once, which keeps the window's first-time setup out of the
        // measurements.
        waitForFrame();
    }

    ~Section()
    {
        // The view goes first, while its window and engine still exist, and the component goes
        // before the engine it was made with. The library and the model follow as members
        // afterwards.
        hide();
        window.reset();
        component.reset();
        engine.reset();
        ui::imagine::ImagineLibraryModel::setInstance(nullptr);
    }

    // What the root view does when the section is selected: the view is made and shown.
    void show()
    {
        item = qobject_cast<QQuickItem *>(component->create());
        // The cast gives null both when creation fails and when the root is not a QQuickItem;
        // qFatal then ends the process.
        if (!item)
            qFatal("%s", qPrintable(component->errorString()));
        // create() alone leaves the item outside the scene. This sets the visual parent, not the
        // owner, so hide() still has to delete it.
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(1000, 760));
    }

    void hide()
    {
        // Deleting null does nothing, so hide() may be called before the first show() or twice in
        // a row.
        delete item;
        item = nullptr;
    }

    void waitForFrame()
    {
        // The spy exists before the request, so a swap cannot be missed, and requestUpdate() asks
        // for a frame even if nothing changed. The wait runs the event loop and gives up after 5
        // s.
        QSignalSpy frame(window.get(), &QQuickWindow::frameSwapped);
        window->requestUpdate();
        if (frame.isEmpty())
            frame.wait(5000);
    }

    // Items by object name through the visual tree (the grid's cards are not object children).
    static QList<QQuickItem *> named(QQuickItem *under, const QString &name)
    {
        QList<QQuickItem *> found;
        if (under->objectName() == name)
            found.append(under);
        for (QQuickItem *child : under->childItems())
            found += named(child, name);
        return found;
    }

    QQuickItem *grid() const
    {
        // Needs a shown section, because named() dereferences the item it starts from.
        const auto found = named(item, QStringLiteral("imagineGrid"));
        return found.isEmpty() ? nullptr : found.first();
    }
};

void BM_SelectImagineSection(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Section section;
    double totalMs = 0;
    double createMs = 0;
    int runs = 0;
    int cards = 0;
    for (auto _ : state) {
        // Every iteration starts from a window whose last frame no longer holds the view. This
        // happens before the timer starts, so tearing down the old view is not counted.
        section.hide();
        section.waitForFrame();
        QSignalSpy frame(section.window.get(), &QQuickWindow::frameSwapped);
        QElapsedTimer timer;
        timer.start();
        section.show();
        createMs += double(timer.nsecsElapsed()) / 1e6;
        section.window->requestUpdate();
        if (frame.isEmpty())
            frame.wait(10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Manual time is given in seconds. It spans creation and the first frame, while create_ms
        // covers the creation part alone.
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++runs;
        cards = int(Section::named(section.item, QStringLiteral("imagineCard")).size());
    }
    state.counters["first_frame_ms"] = totalMs / std::max(1, runs);
    state.counters["create_ms"] = createMs / std::max(1, runs);
    state.counters["items"] = section.library->rowCount();
    state.counters["cards_built"] = cards;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_SelectImagineSection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneGenerationAddsAnItem(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Section section;
    section.show();
    section.waitForFrame();
    const QString folder = section.root.filePath(QStringLiteral("Imagine"));
    QList<double> updateMs;
    QList<double> frameMs;
    int next = kItems;
    for (auto _ : state) {
        // Multiples of 10, starting at 100,000, never end in 9, so each new item is an image. Its
        // file is written before the timer starts.
        const model::ImagineItem item = makeItem(folder, next++ * 10, section.encoded);
        QElapsedTimer timer;
        timer.start();
        // What an import does on the main thread: the new item first in the list.
        QList<model::ImagineItem> items = section.model->imagineItems();
        items.prepend(item);
        section.model->setImagineItems(items);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The reported iteration time is the model update alone; the frame that follows goes into
        // its own counter.
        state.SetIterationTime(ms / 1000.0);
        updateMs.append(ms);
        // The frame that shows the new card (the grid lays out and builds it).
        QElapsedTimer frame;
        frame.start();
        section.waitForFrame();
        frameMs.append(double(frame.nsecsElapsed()) / 1e6);
    }
    state.counters["update_p50_ms"] = percentile(updateMs, 0.5);
    state.counters["update_max_ms"] = percentile(updateMs, 1.0);
    state.counters["next_frame_p50_ms"] = percentile(frameMs, 0.5);
    state.counters["items"] = section.library->rowCount();
}
BENCHMARK(BM_OneGenerationAddsAnItem)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

void BM_ScrollGalleryEndToEnd(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Section section;
    section.show();
    section.waitForFrame();
    QQuickItem *grid = section.grid();
    if (!grid)
        qFatal("no grid");

    // Each frame in wall time and in the drawing thread's own CPU time (on a busy machine
    // the first also holds what other programs took from it).
    QList<double> frameMs;
    QList<double> frameCpuMs;
    QElapsedTimer frameTimer;
    double frameCpuStart = 0;
    // The direct connection runs the handler on the thread that emits the signal, so both CPU
    // readings come from the drawing thread. The span runs from synchronizing to the swap and
    // leaves out the item polishing done before it.
    QObject::connect(
        section.window.get(), &QQuickWindow::beforeSynchronizing, section.window.get(),
        [&] {
            frameTimer.start();
            frameCpuStart = threadCpuMs();
        },
        Qt::DirectConnection);
    QObject::connect(
        section.window.get(), &QQuickWindow::frameSwapped, section.window.get(),
        [&] {
            // Skips a swap for which no start has been recorded yet.
            if (frameTimer.isValid()) {
                frameMs.append(double(frameTimer.nsecsElapsed()) / 1e6);
                frameCpuMs.append(threadCpuMs() - frameCpuStart);
            }
        },
        Qt::DirectConnection);

    // A quick scroll: a quarter of a card row per frame.
    const double step = double(state.range(0));
    double end = 0;
    int frames = 0;
    for (auto _ : state) {
        const double origin = grid->property("originY").toDouble();
        // A grid's content need not start at 0, so the range is counted from originY. With origin
        // 0, content height 100,000 and grid height 700, the last position is 99,300.
        end = origin + grid->property("contentHeight").toDouble() - grid->height();
        // Running one step past the end, with the position clamped, makes the last frame land
        // exactly on it: for end 99,300 and step 80, y goes from 99,280 to 99,360, which is
        // clamped to 99,300.
        for (double y = origin; y <= end + step; y += step) {
            grid->setProperty("contentY", std::min(y, end));
            section.waitForFrame();
            ++frames;
        }
    }
    state.counters["frames"] = frames;
    state.counters["scrolled_px"] = end;
    state.counters["frame_p50_ms"] = percentile(frameMs, 0.5);
    state.counters["frame_p99_ms"] = percentile(frameMs, 0.99);
    state.counters["frame_max_ms"] = percentile(frameMs, 1.0);
    state.counters["frame_cpu_p50_ms"] = percentile(frameCpuMs, 0.5);
    state.counters["frame_cpu_p99_ms"] = percentile(frameCpuMs, 0.99);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    // Unlike the peak, this shows what is still resident once scrolling has stopped.
    state.counters["rss_after_scroll_MB"] = residentMegabytes();
}
BENCHMARK(BM_ScrollGalleryEndToEnd)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
