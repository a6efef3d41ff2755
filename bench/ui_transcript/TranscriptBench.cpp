// The transcript pane with the software scene graph, offscreen: selecting a conversation of
// 100,000 entries (a third of them Markdown answers) until the first frame shows its end,
// and an answer streamed at 50 chunks a second for 10 seconds, each chunk taken in as the
// prompt pipeline takes in an agent's: frame times (sync and render), main-thread time per
// chunk, and memory. Then the same first open on the stored history (the start-up bench's
// generator, about 400 MB): from selecting the stored 100,000-entry conversation to the
// transcript's first screen, to the window's first frame showing it, and until the rest of
// it has joined.
#include "StoredHistory.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/SessionUpdateMerge.h"
#include "engine/WorkspaceSaveScheduler.h"
#include "platform/MessageSpeechController.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/TranscriptEntriesSource.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/shell/ShellState.h"
#include "ui/transcript/TranscriptState.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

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

    // Over `stored` (kept alive by the caller) when given, else over an empty list with one
    // project added.
    explicit Pane(platform::UserDefaults *stored = nullptr)
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        engine::AppModelEnvironment environment;
        environment.defaults = stored ? stored : defaults.get();
        if (stored)
            environment.saveWorkspaces = [](const QList<model::Workspace> &) {};
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        model = std::make_unique<engine::AppModel>(std::move(environment));
        remote = std::make_unique<remote::MacRemoteModel>(false);
        updates = std::make_unique<updates::UpdateController>(
            updates::UpdateController::Options { {}, defaults.get(), {}, {} });
        shell = std::make_unique<ui::shell::ShellState>(*model, *remote, *updates, *defaults);
        speech
            = std::make_unique<platform::MessageSpeechController>(std::make_unique<NullEngine>());
        state = std::make_unique<ui::transcript::TranscriptState>(*model, shell->panels(), *speech);
        state->setRunnableProbe([] { return true; });
        ui::shell::ShellState::setInstance(shell.get());
        ui::transcript::TranscriptState::setInstance(state.get());
        if (stored)
            return;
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
    pane.shell->navigation().newConversation();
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

// What the prompt pipeline does with an answer's chunk from the agent: the chunk is merged
// into its row in place, the row's change is announced alone, the transcript's save is
// requested and the shown run state published.
void deliverChunk(
    engine::AppModel &model, const engine::ThreadExecutionKey &key, const QJsonObject &update)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    engine::SessionUpdateMerge::EntryChange change;
    model.updateThread(
        key,
        [&](model::ChatThread &thread) {
            thread.entries.editRows([&](QList<ChatEntry> &entries) {
                change = engine::SessionUpdateMerge::upsertText(
                    entries, update, ChatEntryKind::assistant, {}, std::nullopt, at);
                return change.index;
            });
            thread.updatedAt = at;
        },
        engine::EntriesChange::announcedByRow);
    engine::PromptPipeline *pipeline = model.promptPipeline();
    Q_EMIT pipeline->entryChanged(key.workspaceID, key.threadID, change.index);
    pipeline->saves().requestSave();
    model.publishExecutionIfSelected(key);
}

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
            const QJsonObject update {
                { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
                { QStringLiteral("messageId"), answer.id },
                { QStringLiteral("content"),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                        { QStringLiteral("text"),
                            chunk % 40 == 39 ? QStringLiteral("\n\n")
                                             : QStringLiteral("word%1 ").arg(chunk) } } },
            };
            QElapsedTimer work;
            work.start();
            deliverChunk(*pane.model, key, update);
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

// The transcript's rows over a source that always gives the whole conversation, as the
// selected conversation's source did before it gave the last entries first: what opening the
// stored long conversation cost then, on the same stored list in the same run.
class WholeConversationSource final : public ui::transcript::TranscriptEntriesSource
{
public:
    explicit WholeConversationSource(engine::AppModel &model)
        : m_model(model)
    {
        connect(&m_model, &engine::AppModel::selectedThreadIDChanged, this,
            &TranscriptEntriesSource::changed);
    }
    QList<ChatEntry> entries() const override
    {
        const auto key = m_model.selectedKey();
        const auto thread = key ? m_model.thread(*key) : std::nullopt;
        return thread ? thread->entries.list() : QList<ChatEntry>();
    }
    QString conversationKey() const override
    {
        const auto key = m_model.selectedKey();
        return key ? key->workspaceID.toString() + key->threadID.toString() : QString();
    }

private:
    engine::AppModel &m_model;
};

void BM_OpenStoredLongConversationWholeFirst(benchmark::State &state)
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    bench::StoredList &list = bench::stored();
    QList<double> screen;
    QList<double> selectReturns;
    qsizetype rows = 0;
    for (auto _ : state) {
        list.restore();
        engine::AppModelEnvironment environment;
        environment.defaults = list.defaults.get();
        environment.saveWorkspaces = [](const QList<model::Workspace> &) {};
        environment.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot {}; };
        auto model = std::make_unique<engine::AppModel>(std::move(environment));
        WholeConversationSource source(*model);
        ui::transcript::TranscriptListModel items(source, nullptr);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // The list the bench has just written again is on the disk before the selection,
        // whose small settings write waits for the disk.
        ::sync();
        QElapsedTimer timer;
        double ms = -1;
        QObject::connect(&items, &QAbstractItemModel::modelReset, &items,
            [&] { ms = double(timer.nsecsElapsed()) / 1e6; });
        timer.start();
        model->selectThread(list.largeThread, list.lastWorkspace);
        selectReturns.append(double(timer.nsecsElapsed()) / 1e6);
        screen.append(ms);
        state.SetIterationTime(ms / 1000.0);
        rows = items.rowCount();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    double sum = 0;
    for (double v : screen)
        sum += v;
    state.counters["first_screen_ms_first"] = screen.value(0);
    state.counters["first_screen_ms_mean"] = screen.isEmpty() ? 0.0 : sum / double(screen.size());
    state.counters["select_returns_ms_first"] = selectReturns.value(0);
    state.counters["first_screen_rows"] = double(rows);
}
BENCHMARK(BM_OpenStoredLongConversationWholeFirst)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first open of the stored long conversation, each iteration in a fresh model over the
// stored list (its transcript still in its stored bytes), with the pane shown on another
// conversation first. Figures of the first iteration and the mean.
void BM_OpenStoredLongConversation(benchmark::State &state)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    bench::StoredList &list = bench::stored();
    QList<double> screen, frame, whole, longestTurn, selectReturns;
    qsizetype firstRows = 0;
    qsizetype entries = 0;
    bool atBottom = true;
    for (auto _ : state) {
        list.restore();
        auto pane = std::make_unique<Pane>(list.defaults.get());
        pane->show();
        // Start-up's own background work (the first conversation's transcript) is done, and
        // the list the bench has just written again is on the disk before the selection,
        // whose small settings write waits for the disk.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        ::sync();
        const auto &items = pane->state->items();
        QSignalSpy swapped(pane->window.get(), &QQuickWindow::frameSwapped);

        QElapsedTimer timer;
        // The transcript follows the selection as it is announced: its first screen is
        // there when its rows are reset (the selection then stores itself in the settings,
        // which waits for the disk, before the call returns).
        double screenMs = -1;
        QObject::connect(&items, &QAbstractItemModel::modelReset, &items,
            [&] { screenMs = double(timer.nsecsElapsed()) / 1e6; });
        timer.start();
        pane->model->selectThread(list.largeThread, list.lastWorkspace);
        selectReturns.append(double(timer.nsecsElapsed()) / 1e6);
        screen.append(screenMs);
        firstRows = items.rowCount();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        pane->window->requestUpdate();
        if (swapped.isEmpty())
            swapped.wait(10000);
        const double frameMs = double(timer.nsecsElapsed()) / 1e6;
        frame.append(frameMs);
        state.SetIterationTime(frameMs / 1000.0);

        // Until the rest has joined: the longest turn of the event loop meanwhile.
        double longest = 0;
        while (items.property("loadingEarlier").toBool() && timer.elapsed() < 60000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        }
        whole.append(double(timer.nsecsElapsed()) / 1e6);
        longestTurn.append(longest);
        entries = items.entryCount();
        pane->waitForFrame();
        for (QQuickItem *view : pane->item->findChildren<QQuickItem *>()) {
            if (view->objectName() != QLatin1String("transcriptListView"))
                continue;
            const double end = view->property("originY").toDouble()
                + view->property("contentHeight").toDouble()
                - view->property("contentY").toDouble();
            atBottom = atBottom && end <= view->height();
        }
        pane.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    const auto mean = [](const QList<double> &values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0.0 : sum / double(values.size());
    };
    state.counters["first_screen_ms_first"] = screen.value(0);
    state.counters["first_screen_ms_mean"] = mean(screen);
    state.counters["select_returns_ms_first"] = selectReturns.value(0);
    state.counters["select_returns_ms_mean"] = mean(selectReturns);
    state.counters["first_frame_ms_first"] = frame.value(0);
    state.counters["first_frame_ms_mean"] = mean(frame);
    state.counters["whole_joined_ms_first"] = whole.value(0);
    state.counters["whole_joined_ms_mean"] = mean(whole);
    state.counters["longest_turn_while_joining_ms_first"] = longestTurn.value(0);
    state.counters["longest_turn_while_joining_ms_max"]
        = longestTurn.isEmpty() ? 0.0 : *std::max_element(longestTurn.begin(), longestTurn.end());
    state.counters["first_screen_rows"] = double(firstRows);
    state.counters["entries"] = double(entries);
    state.counters["at_bottom"] = atBottom ? 1 : 0;
}
BENCHMARK(BM_OpenStoredLongConversation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
