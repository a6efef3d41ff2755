// The transcript parses every answer on each redraw and regroups the entries as they
// stream, so these are measured at sizes well beyond a typical conversation: one 20 KB
// answer of mixed layout, a conversation of 100,000 entries, and the regrouping after one
// streamed chunk into that conversation.
#include "model/ResponseFormatting.h"
#include "model/ToolGrouping.h"

#include <benchmark/benchmark.h>

using namespace kestrove::model;

namespace {

QString mixedAnswer(qsizetype targetSize)
{
    const QString section = QStringLiteral(
        "## Step %1: what changed\n\n"
        "The session store now keeps the **refresh token** apart from the access token, so a "
        "restart no longer signs the user out. See `SessionStore.save()` and "
        "https://example.com/Docs.Html.\n"
        "The retry path keeps the draft.\n\n"
        "- [x] Store both tokens\n"
        "  - [ ] Migrate old records\n"
        "- Keep the draft on retry\n"
        "    - nested detail with *emphasis*\n"
        "1. Build\n2) Test\n\n"
        "> Note: the migration runs once.\n\n"
        "```cpp\nauto token = store.load();\nif (!token)\n    return;\n```\n"
        "| File | Lines | Status |\n|:---|---:|:---:|\n| a.cpp | 12 | done |\n| b.cpp | 40 | open "
        "|\n\n"
        "---\n"
        "Closing remark for this step, with an [inline link](https://example.com) and more "
        "words.\n\n");
    QString answer;
    for (int i = 1; answer.size() < targetSize; ++i)
        answer += section.arg(i);
    return answer.left(targetSize);
}

void BM_ResponseBlocks20KB(benchmark::State &state)
{
    const QString answer = mixedAnswer(20 * 1024);
    qsizetype blocks = 0;
    for (auto _ : state) {
        const auto result = ResponseFormatting::blocks(answer);
        blocks = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["blocks"] = double(blocks);
    state.SetBytesProcessed(state.iterations() * answer.size() * 2);
}
BENCHMARK(BM_ResponseBlocks20KB)->Unit(benchmark::kMicrosecond);

// The same size arriving as one unbroken run of sentences goes through the first pass.
void BM_ResponseBlocksDense20KB(benchmark::State &state)
{
    QString answer;
    for (int i = 0; answer.size() < 20 * 1024; ++i)
        answer += QStringLiteral(
            "Sentence %1 explains one change to the store.Then it goes on briefly. ")
                      .arg(i);
    for (auto _ : state) {
        const auto result = ResponseFormatting::blocks(answer);
        benchmark::DoNotOptimize(result.constData());
    }
}
BENCHMARK(BM_ResponseBlocksDense20KB)->Unit(benchmark::kMicrosecond);

// A busy conversation: prompts, answers, thoughts and runs of searches, commands, reads
// and edits with the pretty-printed inputs the engine stores.
QList<ChatEntry> conversation(int count)
{
    struct Pattern
    {
        ChatEntryKind kind;
        const char *title;
        const char *text;
    };
    const Pattern patterns[] = {
        { ChatEntryKind::user, nullptr, "Fix the login flow" },
        { ChatEntryKind::thought, nullptr, "Looking at the session code first." },
        { ChatEntryKind::tool, "web_search", "{\n  \"query\" : \"qt keychain refresh token\"\n}" },
        { ChatEntryKind::tool, "Web Search", "{\n  \"query\" : \"oauth refresh rotation\"\n}" },
        { ChatEntryKind::tool, "Read file", "{\n  \"path\" : \"src/SessionStore.cpp\"\n}" },
        { ChatEntryKind::tool, "Read file", "{\n  \"path\" : \"src/SessionStore.h\"\n}" },
        { ChatEntryKind::tool, "Read file", "{\n  \"path\" : \"src/Login.cpp\"\n}" },
        { ChatEntryKind::tool, "git diff", "{\n  \"command\" : \"git diff --stat\"\n}" },
        { ChatEntryKind::tool, "Run tests", "{\n  \"command\" : \"ctest -R session\"\n}" },
        { ChatEntryKind::tool, "edit_file", "{\n  \"path\" : \"src/SessionStore.cpp\"\n}" },
        { ChatEntryKind::assistant, nullptr, "Updated the session store; tests pass." },
    };
    QList<ChatEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Pattern &p = patterns[i % std::size(patterns)];
        ChatEntry entry;
        entry.id = QStringLiteral("entry-%1").arg(i);
        entry.kind = p.kind;
        entry.text = QString::fromUtf8(p.text);
        if (p.title) {
            entry.title = QString::fromUtf8(p.title);
            entry.status = QStringLiteral("completed");
        }
        entries.append(entry);
    }
    // End on an answer that is streaming.
    entries.last().kind = ChatEntryKind::assistant;
    entries.last().title.reset();
    entries.last().status.reset();
    return entries;
}

constexpr int kEntries = 100'000;

void BM_GroupEntries100k(benchmark::State &state)
{
    const QList<ChatEntry> entries = conversation(kEntries);
    qsizetype items = 0;
    for (auto _ : state) {
        const auto result = ToolGrouping::transcriptItems(entries);
        items = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_GroupEntries100k)->Unit(benchmark::kMillisecond);

// One streamed chunk changes the last entry (the answer being written): the rows are
// brought up to date from the tail alone.
void BM_IncrementalAfterChunk(benchmark::State &state)
{
    QList<ChatEntry> entries = conversation(kEntries);
    QList<TranscriptItem> items = ToolGrouping::transcriptItems(entries);
    entries.last().text += QStringLiteral(" More streamed words.");
    for (auto _ : state) {
        ToolGrouping::apply(
            items, ToolGrouping::changedItems(items, entries.size(), entries, entries.size() - 1));
        benchmark::DoNotOptimize(items.constData());
    }
}
BENCHMARK(BM_IncrementalAfterChunk)->Unit(benchmark::kMicrosecond);

// A tool call arriving at the end joins the run before it.
void BM_IncrementalToolAppended(benchmark::State &state)
{
    QList<ChatEntry> entries = conversation(kEntries - 1);
    entries.removeLast();
    ChatEntry read;
    read.kind = ChatEntryKind::tool;
    read.title = QStringLiteral("Read file");
    read.status = QStringLiteral("pending");
    read.text = QStringLiteral("{\n  \"path\" : \"src/Other.cpp\"\n}");
    entries.append(read);
    entries.append(read);
    entries.last().id = QStringLiteral("appended");
    QList<ChatEntry> before = entries;
    before.removeLast();
    const QList<TranscriptItem> items = ToolGrouping::transcriptItems(before);
    for (auto _ : state) {
        auto change = ToolGrouping::changedItems(items, before.size(), entries, before.size());
        benchmark::DoNotOptimize(change.items.constData());
    }
}
BENCHMARK(BM_IncrementalToolAppended)->Unit(benchmark::kMicrosecond);

} // namespace
