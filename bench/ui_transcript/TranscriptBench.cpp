// The transcript pane with the software scene graph, offscreen: selecting a conversation of
// 100,000 entries (a third of them Markdown answers) until the first frame shows its end,
// and an answer streamed at 50 chunks a second for 10 seconds: frame times (sync and
// render), main-thread time per chunk, and memory.
#include "engine/AppModel.h"
#include "platform/MessageSpeechController.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "ui/shell/ShellState.h"
#include "ui/transcript/TranscriptListModel.h"
#include "ui/transcript/TranscriptState.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_InspectorPlugin)

namespace {

using namespace kestrove;
using model::ChatEntry;
using model::ChatEntryKind;

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

class NullEngine final : public platform::SpeechEngine
{
public:
    quint64 speak(const QString &) override { return ++m_last; }
    void stop() override { }

private:
    quint64 m_last = 0;
};

ChatEntry makeEntry(int i)
{
    ChatEntry e;
    e.id = QStringLiteral("E%1").arg(i);
    e.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
    switch (i % 3) {
    case 0:
        e.kind = ChatEntryKind::user;
        e.text = QStringLiteral("Question %1: how should the handler page its results?").arg(i);
        break;
    case 1:
        e.kind = ChatEntryKind::tool;
        e.title = QStringLiteral("Read file %1").arg(i % 7);
        e.status = QStringLiteral("completed");
        e.text = QStringLiteral("{\"path\":\"src/routes/%1.ts\"}").arg(i);
        break;
    default:
        e.kind = ChatEntryKind::assistant;
        e.text = QStringLiteral("## Answer %1\n\nUse an **opaque cursor** and `take: 50`.\n\n"
                                "- keep the order stable\n- return `next`\n\n"
                                "```ts\nconst page = await db.items.findMany({ take: 50 });\n```\n")
                     .arg(i);
        break;
    }
    return e;
}

// The model, the presenters and the pane in a software-rendered window.
struct Pane
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<engine::AppModel> model;
    std::unique_ptr<remote::MacRemoteModel> remote;
    std::unique_ptr<updates::UpdateController> updates;
    std::unique_ptr<ui::shell::ShellState> shell;
    std::unique_ptr<platform::MessageSpeechController> speech;
    std::unique_ptr<ui::transcript::TranscriptState> state;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *item = nullptr;

    Pane()
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        engine::AppModelEnvironment environment;
        environment.defaults = defaults.get();
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        model = std::make_unique<engine::AppModel>(std::move(environment));
        remote = std::make_unique<remote::MacRemoteModel>(false);
        updates = std::make_unique<updates::UpdateController>(
            updates::UpdateController::Options { {}, defaults.get(), {}, {} });
        shell = std::make_unique<ui::shell::ShellState>(*model, *remote, *updates, *defaults);
        speech
            = std::make_unique<platform::MessageSpeechController>(std::make_unique<NullEngine>());
        state = std::make_unique<ui::transcript::TranscriptState>(*model, *speech);
        state->setRunnableProbe([] { return true; });
        ui::shell::ShellState::setInstance(shell.get());
        ui::transcript::TranscriptState::setInstance(state.get());
        const QString project = root.filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        model->addWorkspace(project);
    }

    ~Pane()
    {
        delete item;
        window.reset();
        engine.reset();
        ui::transcript::TranscriptState::setInstance(nullptr);
        ui::shell::ShellState::setInstance(nullptr);
    }

    void show()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 760);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Kestrove.Shell\nConversationView {}\n",
            QUrl(QStringLiteral("qrc:/bench.qml")));
        item = qobject_cast<QQuickItem *>(component.create());
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(1000, 760));
        window->show();
        waitForFrame();
    }

    void waitForFrame()
    {
        QSignalSpy frame(window.get(), &QQuickWindow::frameSwapped);
        window->requestUpdate();
        if (frame.isEmpty())
            frame.wait(5000);
    }
};

void BM_SelectLongConversation(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Pane pane;
    const auto big = *pane.model->selectedKey();
    QList<ChatEntry> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        entries.append(makeEntry(i));
    pane.model->updateThread(big, [&](model::ChatThread &thread) { thread.entries = entries; });
    pane.shell->newConversation();
    const auto empty = *pane.model->selectedKey();
    pane.show();

    double totalMs = 0;
    int runs = 0;
    int atBottom = 0;
    for (auto _ : state) {
        pane.model->selectThread(empty.threadID, empty.workspaceID);
        pane.waitForFrame();
        QSignalSpy frame(pane.window.get(), &QQuickWindow::frameSwapped);
        QElapsedTimer timer;
        timer.start();
        pane.model->selectThread(big.threadID, big.workspaceID);
        // The list moves to its end on the next turn; the frame after that shows it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        pane.window->requestUpdate();
        if (frame.isEmpty())
            frame.wait(10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        // The frame shows the end: the list's last point lies inside the visible area.
        atBottom = 0;
        for (QQuickItem *view : pane.item->findChildren<QQuickItem *>()) {
            if (view->objectName() != QLatin1String("transcriptListView"))
                continue;
            const double end = view->property("originY").toDouble()
                + view->property("contentHeight").toDouble()
                - view->property("contentY").toDouble();
            atBottom = end <= view->height() ? 1 : 0;
        }
        ++runs;
    }
    state.counters["first_frame_ms"] = totalMs / std::max(1, runs);
    state.counters["rows"] = pane.state->items().rowCount();
    state.counters["at_bottom"] = atBottom;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_SelectLongConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamIntoLastAnswer(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Pane pane;
    const auto key = *pane.model->selectedKey();
    QList<ChatEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(makeEntry(i));
    ChatEntry answer;
    answer.id = QStringLiteral("streamed");
    answer.kind = ChatEntryKind::assistant;
    entries.append(answer);
    pane.model->updateThread(key, [&](model::ChatThread &thread) { thread.entries = entries; });
    pane.show();

    QList<double> frameMs;
    QElapsedTimer frameTimer;
    QObject::connect(
        pane.window.get(), &QQuickWindow::beforeSynchronizing, pane.window.get(),
        [&] { frameTimer.start(); }, Qt::DirectConnection);
    QObject::connect(
        pane.window.get(), &QQuickWindow::frameSwapped, pane.window.get(),
        [&] {
            if (frameTimer.isValid())
                frameMs.append(double(frameTimer.nsecsElapsed()) / 1e6);
        },
        Qt::DirectConnection);

    QList<double> chunkMs;
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int chunk = 0;
        while (clock.elapsed() < seconds * 1000) {
            const qint64 due = qint64(chunk) * 20;
            if (clock.elapsed() < due) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - clock.elapsed()));
                continue;
            }
            QElapsedTimer work;
            work.start();
            pane.model->updateThread(key, [&](model::ChatThread &thread) {
                QList<ChatEntry> list = thread.entries.list();
                ChatEntry &last = list.last();
                last.text += chunk % 40 == 39 ? QStringLiteral("\n\n")
                                              : QStringLiteral("word%1 ").arg(chunk);
                thread.entries = list;
            });
            chunkMs.append(double(work.nsecsElapsed()) / 1e6);
            ++chunk;
        }
    }
    std::sort(frameMs.begin(), frameMs.end());
    std::sort(chunkMs.begin(), chunkMs.end());
    const auto percentile = [](const QList<double> &values, double p) {
        return values.isEmpty()
            ? 0.0
            : values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
    };
    state.counters["frames"] = frameMs.size();
    state.counters["frame_p50_ms"] = percentile(frameMs, 0.5);
    state.counters["frame_p99_ms"] = percentile(frameMs, 0.99);
    state.counters["chunks"] = chunkMs.size();
    state.counters["chunk_main_p50_ms"] = percentile(chunkMs, 0.5);
    state.counters["chunk_main_p99_ms"] = percentile(chunkMs, 0.99);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_StreamIntoLastAnswer)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
