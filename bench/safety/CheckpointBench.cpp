// Checkpoint capture and restore, and the Git snapshot, on a mid-sized project:
// 5,000 tracked files of which 200 are changed, and 2,000 untracked files. The baseline
// is the least any checkpoint must do: one `git diff --binary` plus a copy of the
// untracked files.
#include "platform/ChildProcess.h"
#include "safety/GitRunner.h"
#include "safety/GitWorkspaceService.h"
#include "safety/TaskSafetyService.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrove;

namespace {

// Builds one Git project in a temporary folder and times four operations on it: the plain
// baseline, a capture, a restore and a Git snapshot. The benchmarks share a single fixture, built
// by whichever asks for it first and before that benchmark's timed loop. Its constructor also
// captures the checkpoint that the restore benchmark puts back, so the edits and untracked files
// have to be in place by then. The baseline copies into a new folder on each pass and leaves the
// project's files as they are.
constexpr int kTracked = 5000;
constexpr int kChanged = 200;
constexpr int kUntracked = 2000;

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a file does not create its folders, so they come first. WriteOnly truncates, which
    // lets the fixture write a changed file over its committed version.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The same number and tag give the same bytes, so the fixture can rebuild a committed file's text
// and edit it without reading the file back.
QByteArray content(int n, const char *tag)
{
    QByteArray text;
    for (int line = 0; line < 40; ++line)
        text += QByteArray(tag) + " file " + QByteArray::number(n) + " line "
            + QByteArray::number(line) + " of some ordinary source text\n";
    return text;
}

// The plainest copy: the kernel moves the bytes, one folder creation per folder.
void plainCopy(const QString &from, const QString &to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    // O_EXCL refuses a target that already exists, so each pass of the baseline needs an empty
    // folder.
    const int out
        = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // With null offsets each call moves on both file positions, by at most 1 GiB. The loop ends on
    // 0 at the end of the input or on -1 for an error, and does not start if either open failed.
    while (in >= 0 && out >= 0 && ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) { }
    ::close(in);
    ::close(out);
}

void git(const QString &repo, const QStringList &arguments)
{
    platform::ChildProcess::Options options;
    options.program = QStringLiteral("/usr/bin/git");
    options.arguments = QStringList { QStringLiteral("-C"), repo } + arguments;
    platform::ChildProcess::run(options, 600000);
}

struct Fixture
{
    QTemporaryDir dir;
    QString repo;
    QStringList untracked;
    model::WorkspaceCheckpoint checkpoint;

    Fixture()
    {
        repo = dir.path() + QStringLiteral("/project");
        // Runs from the parent folder, because git -C needs a folder that exists and init is what
        // creates the project.
        git(dir.path(), { "init", "-q", "-b", "main", repo });
        // A commit needs an identity; setting it in the project avoids relying on the user's
        // global Git settings.
        git(repo, { "config", "user.name", "Bench" });
        git(repo, { "config", "user.email", "bench@example.invalid" });
        // 100 files to a folder, 50 folders in all: file 4321 goes to src/dir43.
        for (int i = 0; i < kTracked; ++i)
            writeFile(repo + QStringLiteral("/src/dir%1/file%2.txt").arg(i / 100).arg(i),
                content(i, "tracked"));
        git(repo, { "add", "-A" });
        git(repo, { "commit", "-q", "-m", "base" });
        for (int i = 0; i < kChanged; ++i) {
            // The step is 5000 / 200 = 25, so files 0, 25, 50 and so on up to 4975 change, four in
            // each folder.
            const int n = i * (kTracked / kChanged);
            QByteArray text = content(n, "tracked");
            text.replace("line 7 ", "line seven, edited ");
            text += "an added line\n";
            writeFile(repo + QStringLiteral("/src/dir%1/file%2.txt").arg(n / 100).arg(n), text);
        }
        // Paths are kept relative to the project so the baseline can join them to both the source
        // and the target folder.
        for (int i = 0; i < kUntracked; ++i) {
            const QString relative = QStringLiteral("new/part%1/made%2.txt").arg(i / 100).arg(i);
            untracked << relative;
            writeFile(repo + QLatin1Char('/') + relative, content(i, "untracked"));
        }
        safety::TaskSafetyService::CaptureRequest request;
        request.workspaceID = QUuid::createUuid();
        request.threadID = QUuid::createUuid();
        request.workspacePath = repo;
        request.label = QStringLiteral("bench");
        checkpoint = *safety::TaskSafetyService::captureCheckpointNow(request).value;
    }
};

Fixture &fixture()
{
    // Built on the first call and kept until the program exits, when the temporary folder goes
    // too. Calling it inside a timed loop could charge the whole setup to one pass.
    static Fixture f;
    return f;
}

void BM_BaselineDiffAndCopy(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        const auto diff = safety::GitRunner::run(f.repo, { "diff", "--binary" });
        benchmark::DoNotOptimize(diff.output.size());
        QSet<QString> folders;
        for (const QString &relative : std::as_const(f.untracked)) {
            const QString to = target->path() + QLatin1Char('/') + relative;
            const QString folder = QFileInfo(to).absolutePath();
            // Calls mkpath once for each of the 20 folders instead of once for each of the 2,000
            // files.
            if (!folders.contains(folder)) {
                QDir().mkpath(folder);
                folders.insert(folder);
            }
            plainCopy(f.repo + QLatin1Char('/') + relative, to);
        }
        state.PauseTiming();
        target.reset(); // removing the copies is not part of the work measured
        state.ResumeTiming();
    }
}

void BM_CaptureCheckpoint(benchmark::State &state)
{
    Fixture &f = fixture();
    safety::TaskSafetyService::CaptureRequest request;
    request.workspaceID = QUuid::createUuid();
    request.threadID = QUuid::createUuid();
    request.workspacePath = f.repo;
    request.label = QStringLiteral("bench");
    for (auto _ : state) {
        const auto result = safety::TaskSafetyService::captureCheckpointNow(request);
        if (!result.ok())
            state.SkipWithError("capture failed");
        else
            state.counters["changedFiles"] = double(result.value->changedFileCount);
    }
}

void BM_RestoreCheckpoint(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // A result that tests true counts as a failure here. Nothing in the loop edits the
        // project, so each later pass restores onto the tree the previous one left.
        if (safety::TaskSafetyService::restoreNow(f.checkpoint, f.repo))
            state.SkipWithError("restore failed");
    }
}

void BM_GitSnapshot(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const auto snapshot = safety::GitWorkspaceService::snapshotNow(f.repo);
        state.counters["files"] = double(snapshot.files.size());
    }
}

} // namespace

// A fixed five passes keeps the library from choosing its own count, which bounds the run time of
// these slow operations.
BENCHMARK(BM_BaselineDiffAndCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CaptureCheckpoint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RestoreCheckpoint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GitSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);
