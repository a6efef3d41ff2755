#pragma once

// The stored history of the heavy-history benchmarks, built once per process into a
// temporary folder: 200 workspaces of 50 threads of 200 entries each (about 390 MB of
// stored list), plus one long thread (100,000 entries unless
// KESTROVE_BENCH_LONG_ENTRIES says otherwise) whose answers are real Markdown of a few
// sizes: headings, code blocks, lists and tables, as agents answer.
#include "MarkdownAnswer.h"
#include "engine/AppModelEnvironment.h"
#include "model/StoredListIndex.h"
#include "model/StoredListReader.h"
#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/MappedFile.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

namespace kestrove::bench {

inline constexpr int kWorkspaces = 200;
inline constexpr int kThreads = 50;
inline constexpr int kEntries = 200;
inline const int kLargeThreadEntries
    = qEnvironmentVariableIntValue("KESTROVE_BENCH_LONG_ENTRIES") > 0
    ? qEnvironmentVariableIntValue("KESTROVE_BENCH_LONG_ENTRIES")
    : 100000;

// The peak resident memory of this process image: VmHWM, which starts afresh at exec
// (getrusage's ru_maxrss keeps the peak of the forked parent's copy across it).
inline double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0; // kB
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

inline model::ChatThread makeThread(
    const QString &title, int entries, bool running, bool markdownAnswers = false)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
    const QString text = QStringLiteral(
        "Refactor the parser so that tokens carry their source range; keep the tests green.");
    // A short answer, a usual one and a long one, in turn (about 1 KB on average).
    static const QString answers[]
        = { markdownAnswer(300), markdownAnswer(900), markdownAnswer(1800) };
    model::ChatThread thread = model::ChatThread::create(title);
    thread.entries.reserve(entries);
    for (int e = 0; e < entries; ++e) {
        model::ChatEntry entry;
        entry.id = model::uuidText(model::newUuid());
        entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
        entry.text = e % 2 && markdownAnswers ? answers[(e / 2) % 3] : text;
        entry.provider = e % 2 ? std::optional(model::AgentProvider::codex) : std::nullopt;
        entry.createdAt = at.addSecs(e);
        thread.entries.append(std::move(entry));
    }
    model::RunRecord run;
    run.id = model::newUuid();
    run.prompt = text;
    run.provider = model::AgentProvider::codex;
    run.status = running ? model::RunRecordStatus::running : model::RunRecordStatus::completed;
    run.startedAt = at;
    run.updatedAt = at;
    thread.runs.append(run);
    return thread;
}

// The stored list, built once, a workspace at a time (the whole list is never held):
// General first, every workspace folder exists, every thread holds a run, and the last
// thread of each workspace was left running (so start-up marks and saves).
struct StoredList
{
    QTemporaryDir root;
    std::unique_ptr<platform::UserDefaults> defaults;
    QByteArray storedList;
    QUuid lastWorkspace;
    QUuid largeThread;

    StoredList()
    {
        defaults
            = std::make_unique<platform::UserDefaults>(root.filePath(QStringLiteral("defaults")));
        // A list stored by an earlier run starts with the General workspace, so loading
        // has nothing to repair (a first start would add it and write the list back).
        model::Workspace general
            = model::Workspace::create(model::WorkspaceStore::generalWorkspacePath());
        general.name = QStringLiteral("General");
        general.threads = { model::ChatThread::create(QStringLiteral("New chat")) };
        storedList = model::WorkspaceStore::encodeList({ general }).chopped(1);
        for (int w = 0; w < kWorkspaces; ++w) {
            const QString path = root.filePath(QStringLiteral("projects/p%1").arg(w));
            QDir().mkpath(path);
            model::Workspace workspace = model::Workspace::create(QDir::cleanPath(path));
            workspace.threads.clear();
            for (int t = 0; t < kThreads; ++t)
                workspace.threads.append(
                    makeThread(QStringLiteral("Task %1").arg(t), kEntries, t == kThreads - 1));
            if (w == kWorkspaces - 1) {
                workspace.threads.append(
                    makeThread(QStringLiteral("Long task"), kLargeThreadEntries, false, true));
                largeThread = workspace.threads.constLast().id;
            }
            lastWorkspace = workspace.id;
            storedList += ',';
            storedList += model::WorkspaceStore::encodeList({ workspace }).mid(1).chopped(1);
        }
        storedList += ']';
        restore();
    }

    // What a model opened on the list is given: its defaults, and no saving, so that every
    // run meets the list as first stored.
    engine::AppModelEnvironment environment() const
    {
        engine::AppModelEnvironment env;
        env.defaults = defaults.get();
        env.saveWorkspaces = [](const QList<model::Workspace> &) {};
        return env;
    }

    // Puts the list back as first stored (start-up rewrites it with the runs interrupted),
    // with the index the app writes beside every list it writes whole, unless `indexed` is
    // false (a list last written by a version that kept none).
    void restore(bool indexed = true)
    {
        defaults->setData(QString::fromLatin1(model::WorkspaceStore::kStorageKey), storedList);
        defaults->setValue(QStringLiteral("selectedWorkspace.v1"), model::uuidText(lastWorkspace));
        defaults->remove(QStringLiteral("selectedThread.v1"));
        defaults->remove(QString::fromLatin1(model::WorkspaceStore::kJournalKey));
        const QString indexKey = QString::fromLatin1(model::storedlistindex::kStorageKey);
        defaults->remove(indexKey);
        if (!indexed)
            return;
        const auto file = platform::MappedFile::open(this->file());
        if (!file)
            return;
        if (!spans) {
            // Where the transcripts lie, found once by reading the list whole.
            spans.emplace();
            model::storedlist::decode(
                file, std::make_shared<model::StoredListState>(), nullptr, nullptr, &*spans);
        }
        defaults->setData(indexKey, model::storedlistindex::encode(file, *spans));
    }
    std::optional<std::vector<model::storedlist::EntriesSpan>> spans;
    QString file() const
    {
        return defaults->pathForKey(QString::fromLatin1(model::WorkspaceStore::kStorageKey));
    }
};

inline StoredList &stored()
{
    static StoredList list;
    return list;
}

} // namespace kestrove::bench
