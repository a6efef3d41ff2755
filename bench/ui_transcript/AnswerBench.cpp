// An answer's Markdown: a 200 KB answer read whole, and a 50 KB answer streamed in 40-byte
// chunks through the transcript's rows (each chunk read as the answer's row is shown),
// with the time per chunk to read it and to lay it out and draw it in a document view
// (software scene graph, offscreen): p50 and p99 per chunk.
#include "model/ChatEntry.h"
#include "ui/transcript/TranscriptEntriesSource.h"
#include "ui/transcript/TranscriptListModel.h"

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

// A realistic answer of `bytes` characters: headings, paragraphs with inline markup, steps
// with code under them, nested bullets, a table and a quote, over and over.
QString answerOf(qsizetype bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral(
            "## Step %1: page the results\n\n"
            "Use an **opaque cursor** and `take: 50`, see https://example.com/docs/%1 and "
            "[the guide](https://example.com/guide) for *why* the order &amp; size matter.\n"
            "Keep the handler small.\n\n"
            "1. Install the client:\n\n   ```sh\n   npm install @acme/client\n   ```\n"
            "2. Call it:\n\n   ```ts\n   const page = await db.items.findMany({ take: 50 });\n"
            "   return { items: page, next: page.at(-1)?.id };\n   ```\n\n"
            "- keep the order stable\n  - by `id`\n- return `next`\n\n"
            "| Option | Default | Meaning |\n|:--|:--|:--|\n| `take` | 50 | page size |\n"
            "| `cursor` | none | where to start |\n\n"
            "> Note: a cursor is **not** an offset.\n\n")
                    .arg(i);
    }
    text.truncate(bytes);
    return text;
}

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
    const QString answer = answerOf(200 * 1024);
    qsizetype blocks = 0;
    for (auto _ : state) {
        const QVariantList result = ui::transcript::TranscriptListModel::blocksFor(answer);
        blocks = result.size();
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
    const QString answer = answerOf(50 * 1024);
    QList<double> parseMs;
    QList<double> layoutMs;
    for (auto _ : state) {
        OneAnswerSource source;
        ui::transcript::TranscriptListModel rows(source, nullptr);
        std::unique_ptr<DocumentWindow> view;
        if (drawn)
            view = std::make_unique<DocumentWindow>();
        for (qsizetype end = 40; end < answer.size() + 40; end += 40) {
            source.setText(answer.left(end));
            QElapsedTimer timer;
            timer.start();
            const QVariant blocks
                = rows.data(rows.index(0), ui::transcript::TranscriptListModel::BlocksRole);
            parseMs.append(double(timer.nsecsElapsed()) / 1e6);
            if (view) {
                timer.restart();
                view->document->setProperty("blocks", blocks);
                view->frame();
                layoutMs.append(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    state.counters["chunks"] = double(parseMs.size());
    state.counters["parse_p50_ms"] = percentile(parseMs, 0.5);
    state.counters["parse_p99_ms"] = percentile(parseMs, 0.99);
    if (drawn) {
        state.counters["layout_p50_ms"] = percentile(layoutMs, 0.5);
        state.counters["layout_p99_ms"] = percentile(layoutMs, 0.99);
    }
}
BENCHMARK(BM_AnswerStream50KBIn40ByteChunks)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
