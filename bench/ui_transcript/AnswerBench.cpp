// An answer's Markdown: a 200 KB answer read whole, and a 50 KB answer streamed in 40-byte
// chunks through the transcript's rows (each chunk read as the answer's row is shown),
// with the time per chunk to read it (its row's change and the blocks it changed, with
// their views' bindings when the answer is drawn) and to lay it out and draw it in a
// document view (software scene graph, offscreen): p50 and p99 per chunk, and of the two
// together. And the pass that keeps the blocks far from the view out of the drawing, as a
// chunk grows the last block of an answer of 100 to 2,000 blocks and the view follows it.
#include "MarkdownAnswer.h"
#include "model/ChatEntry.h"
#include "ui/common/ResponseBlockListModel.h"
#include "ui/common/TranscriptEntriesSource.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/transcript/BlocksInView.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)

namespace {

using namespace kestrove;
using model::ChatEntry;
using model::ChatEntryKind;

class OneAnswerSource final : public ui::transcript::TranscriptEntriesSource
{
public:
    QList<ChatEntry> entries() const override { return { m_entry }; }
    QString conversationKey() const override { return QStringLiteral("bench"); }
    void setText(const QString &text)
    {
        m_entry.text = text;
        Q_EMIT changed();
    }

private:
    ChatEntry m_entry = [] {
        ChatEntry entry;
        entry.id = QStringLiteral("A1");
        entry.kind = ChatEntryKind::assistant;
        return entry;
    }();
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

void BM_AnswerParse200KB(benchmark::State &state)
{
    const QString answer = bench::markdownAnswer(200 * 1024);
    qsizetype blocks = 0;
    for (auto _ : state) {
        ui::transcript::ResponseBlockListModel result;
        result.setText(answer);
        blocks = result.rowCount();
        benchmark::DoNotOptimize(result);
    }
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_AnswerParse200KB)->Unit(benchmark::kMillisecond);

// The document view an answer row shows, in a window of its own.
struct DocumentWindow
{
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *document = nullptr;

    DocumentWindow()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1000, 760);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrove.Transcript\n"
                          "ResponseDocumentView { width: 900 }\n",
            QUrl(QStringLiteral("qrc:/answer-bench.qml")));
        document = qobject_cast<QQuickItem *>(component.create());
        if (!document)
            qFatal("%s", qPrintable(component.errorString()));
        document->setParentItem(window.contentItem());
        window.show();
        frame();
    }
    ~DocumentWindow() { delete document; }

    void frame()
    {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.requestUpdate();
        if (swapped.isEmpty())
            swapped.wait(5000);
    }
};

void BM_AnswerStream50KBIn40ByteChunks(benchmark::State &state)
{
    const bool drawn = state.range(0) != 0;
    if (drawn)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString answer = bench::markdownAnswer(50 * 1024);
    QList<double> parseMs;
    QList<double> layoutMs;
    QList<double> chunkMs;
    for (auto _ : state) {
        OneAnswerSource source;
        ui::transcript::TranscriptListModel rows(source, nullptr);
        std::unique_ptr<DocumentWindow> view;
        if (drawn)
            view = std::make_unique<DocumentWindow>();
        for (qsizetype end = 40; end < answer.size() + 40; end += 40) {
            const QString text = answer.left(end);
            QElapsedTimer timer;
            timer.start();
            source.setText(text);
            const QVariant blocks
                = rows.data(rows.index(0), ui::transcript::TranscriptListModel::BlocksRole);
            const double parsed = double(timer.nsecsElapsed()) / 1e6;
            parseMs.append(parsed);
            if (view) {
                timer.restart();
                if (view->document->property("blocks") != blocks)
                    view->document->setProperty("blocks", blocks);
                view->frame();
                layoutMs.append(double(timer.nsecsElapsed()) / 1e6);
                chunkMs.append(parsed + layoutMs.constLast());
            }
        }
    }
    state.counters["chunks"] = double(parseMs.size());
    state.counters["parse_p50_ms"] = percentile(parseMs, 0.5);
    state.counters["parse_p99_ms"] = percentile(parseMs, 0.99);
    if (drawn) {
        state.counters["layout_p50_ms"] = percentile(layoutMs, 0.5);
        state.counters["layout_p99_ms"] = percentile(layoutMs, 0.99);
        state.counters["chunk_p50_ms"] = percentile(chunkMs, 0.5);
        state.counters["chunk_p99_ms"] = percentile(chunkMs, 0.99);
    }
}
BENCHMARK(BM_AnswerStream50KBIn40ByteChunks)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One pass of BlocksInView after a chunk: the last of `state.range(0)` blocks (two parts
// each, in a column 12 points apart) grew by a line (up to 20 lines, then it starts over, as
// a new block would) and the view, at the end, moved with it.
void BM_BlocksInViewAfterAChunk(benchmark::State &state)
{
    QQuickItem column;
    column.setProperty("spacing", 12.0);
    auto *leading = new QQuickItem(&column);
    leading->setWidth(600);
    QList<QQuickItem *> blocks;
    for (qsizetype i = 0; i < state.range(0); ++i) {
        auto *block = new QQuickItem(&column);
        block->setWidth(600);
        block->setHeight(40 + (i * 37) % 200);
        new QQuickItem(block);
        new QQuickItem(block);
        blocks.append(block);
    }
    ui::transcript::BlocksInView inView;
    inView.setLeading(leading);
    inView.setColumn(&column);
    const auto viewAtTheEnd = [&] {
        const qreal end = blocks.constLast()->y() + blocks.constLast()->height();
        inView.setViewTop(end - 800);
        inView.setViewBottom(end);
    };
    // The column is no positioner: the blocks' offsets stand in for the places it gives.
    qreal offset = 0;
    for (QQuickItem *block : std::as_const(blocks)) {
        block->setY(offset);
        offset += block->height() + 12;
    }
    viewAtTheEnd();
    int lines = 0;
    for (auto _ : state) {
        lines = (lines + 1) % 20;
        blocks.constLast()->setHeight(20 + 20 * lines);
        viewAtTheEnd();
        inView.update();
    }
    state.counters["hidden"] = inView.hidden();
}
BENCHMARK(BM_BlocksInViewAfterAChunk)->Arg(100)->Arg(500)->Arg(2000);

} // namespace
