/*
 * Builds a snapshot of a folder's Git state by running commands through GitRunner and parsing
 * their text. snapshotNow first checks for a work tree, then runs seven reads at once and joins
 * them: the numstat counts go into a hash keyed by path, where parseStatus looks up each changed
 * file. Nothing is kept between calls. The forms returning a QFuture run the blocking ones on the
 * safety pool.
 */
#include "safety/GitWorkspaceService.h"

#include "platform/Clock.h"
#include "safety/Background.h"
#include "safety/GitRunner.h"

#include <algorithm>
#include <future>

namespace kestrove::safety {

namespace {

struct Output
{
    bool started = false;
    int exitCode = -1;
    QString text;
};

Output runGit(const QString &folder, const QStringList &arguments, qint64 limit)
{
    GitRunner::Options options;
    options.maxOutputBytes = limit;
    const GitResult result = GitRunner::run(folder, arguments, options);
    // Bytes past the limit were read and dropped; a character cut at the limit decodes
    // to U+FFFD.
    return { result.started, result.exitCode, QString::fromUtf8(result.output) };
}

// Splits at NUL when there is one and at newlines otherwise, so parseStatus takes output with or
// without -z. Empty text gives no records.
QStringList records(const QString &text)
{
    if (text.contains(QChar(0)))
        return text.split(QChar(0), Qt::SkipEmptyParts);
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Git prints "-" instead of a count for a binary file; that does not parse and counts as 0.
qint64 countField(const QString &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QStringList diffArguments(bool cached)
{
    QStringList arguments { QStringLiteral("diff") };
    if (cached)
        arguments << QStringLiteral("--cached");
    // A fixed context of three lines keeps the user's diff.context setting from changing the patch
    // text.
    arguments << GitRunner::diffFormatArguments() << QStringLiteral("--unified=3");
    return arguments;
}

QStringList numstatArguments(bool cached)
{
    QStringList arguments { QStringLiteral("diff") };
    if (cached)
        arguments << QStringLiteral("--cached");
    // -z leaves unusual paths unquoted, and --no-relative keeps them relative to the top of the
    // work tree. The status output names files the same way, which the lookup in parseStatus
    // depends on.
    arguments << QStringLiteral("--no-ext-diff") << QStringLiteral("--no-textconv")
              << QStringLiteral("--no-relative") << QStringLiteral("--numstat")
              << QStringLiteral("-z");
    return arguments;
}

} // namespace

QHash<QString, GitWorkspaceService::LineCounts> GitWorkspaceService::parseNumstat(
    const QString &text)
{
    QHash<QString, LineCounts> stats;
    const bool nulSeparated = text.contains(QChar(0));
    // Empty records are kept here: with -z a rename is "a\td\t" followed by the source
    // and destination paths as records of their own.
    const QStringList parts
        = nulSeparated ? text.split(QChar(0)) : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &record = parts.at(i);
        if (record.isEmpty())
            continue;
        const qsizetype firstTab = record.indexOf(QLatin1Char('\t'));
        if (firstTab < 0)
            continue;
        const qsizetype secondTab = record.indexOf(QLatin1Char('\t'), firstTab + 1);
        if (secondTab < 0)
            continue;
        QString path = record.mid(secondTab + 1);
        // For "3\t1\t", "old.txt", "new.txt" the path after the second tab is empty, so the counts
        // 3 and 1 go to new.txt and the loop moves past both names. If the output ends before the
        // second name, the record is skipped.
        if (path.isEmpty() && nulSeparated) {
            // Renamed or copied: the counts belong to the new path, two records on.
            if (i + 2 >= parts.size())
                continue;
            path = parts.at(i + 2);
            i += 2;
        }
        // A new path starts at zero. A file with 2 added lines unstaged and 3 staged ends up with
        // 5.
        LineCounts &entry = stats[path];
        entry.additions += countField(record.left(firstTab));
        entry.deletions += countField(record.mid(firstTab + 1, secondTab - firstTab - 1));
    }
    return stats;
}

QList<model::GitChangedFile> GitWorkspaceService::parseStatus(
    const QString &text, const QHash<QString, LineCounts> &stats)
{
    const bool nulSeparated = text.contains(QChar(0));
    const QStringList parts = records(text);
    QList<model::GitChangedFile> files;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &record = parts.at(i);
        // A record is two status letters, a space and the path, so anything shorter than three
        // characters cannot be split.
        if (record.size() < 3)
            continue;
        const QString status = record.left(2);
        QString path = record.mid(3);
        // With -z a rename arrives as "R  new.txt" followed by a record "old.txt". The new name is
        // kept, which is also the key parseNumstat files the counts under.
        const bool renamed = status.contains(QLatin1Char('R')) || status.contains(QLatin1Char('C'));
        if (renamed && nulSeparated && i + 1 < parts.size()) {
            ++i; // the source path of the rename
        } else {
            const qsizetype arrow = path.indexOf(QStringLiteral(" -> "));
            if (arrow >= 0)
                path = path.mid(arrow + 4);
        }
        model::GitChangedFile file;
        file.path = path;
        file.status = status;
        // Untracked files are not part of any diff, so they have no entry here and keep the counts
        // a new GitChangedFile has.
        const auto found = stats.constFind(path);
        if (found != stats.constEnd()) {
            file.additions = found->additions;
            file.deletions = found->deletions;
        }
        files.append(file);
    }
    // Paths that compare as equal, such as "a1" and "A01", stay in the order Git listed them.
    std::stable_sort(files.begin(), files.end(),
        [](const model::GitChangedFile &a, const model::GitChangedFile &b) {
            return naturalCompare(a.path, b.path) < 0;
        });
    return files;
}

// Walks both strings at once, taking a run of digits as one unit and other characters one by one.
// The result is -1, 0 or 1, and 0 does not mean the strings are identical: case and leading zeros
// are ignored.
int GitWorkspaceService::naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare by value: skip leading zeros, then the longer run is larger.
            qsizetype si = i;
            qsizetype sj = j;
            // Stopping before the last digit leaves one digit even in a run of zeros: "007"
            // becomes "7" and "000" becomes "0".
            while (si < ei - 1 && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && b.at(sj) == QLatin1Char('0'))
                ++sj;
            // For file9 and file10 the runs are 1 and 2 digits long, so file9 comes first. No
            // number is ever built, so a very long run cannot overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                const int da = a.at(si + k).digitValue();
                const int db = b.at(sj + k).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toCaseFolded();
        const QChar lb = cb.toCaseFolded();
        if (la != lb)
            return la.unicode() < lb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // One string has run out, and the shorter one sorts first: "src" before "src/a".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool GitWorkspaceService::isRepository(const QString &folder)
{
    // The printed word decides, not the exit code: inside the .git folder the command succeeds but
    // prints "false". Outside a repository the complaint goes to standard error and the text stays
    // empty.
    const Output inside = runGit(folder,
        { QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree") }, kOutputLimit);
    return inside.started && inside.text.trimmed() == QStringLiteral("true");
}

model::GitWorkspaceSnapshot GitWorkspaceService::snapshotNow(const QString &folder)
{
    if (!isRepository(folder))
        return model::GitWorkspaceSnapshot::unavailable();

    // The seven reads are independent of each other; they run side by side so the
    // snapshot costs about as much as its slowest command.
    const auto start = [&folder](QStringList arguments, qint64 limit) {
        // Each read gets a thread of its own rather than a job in the safety pool. A snapshot may
        // itself occupy one of that pool's four workers, and waiting there for jobs in the same
        // pool could block.
        return std::async(std::launch::async, [folder, arguments = std::move(arguments), limit] {
            return runGit(folder, arguments, limit);
        });
    };
    auto branchRead
        = start({ QStringLiteral("branch"), QStringLiteral("--show-current") }, kOutputLimit);
    auto revisionRead
        = start({ QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD") },
            kOutputLimit);
    auto statusRead = start(
        { QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z") },
        kOutputLimit);
    auto unstagedStatsRead = start(numstatArguments(false), kOutputLimit);
    auto stagedStatsRead = start(numstatArguments(true), kOutputLimit);
    auto workingDiffRead = start(diffArguments(false), kWorkingDiffLimit);
    auto stagedDiffRead = start(diffArguments(true), kStagedDiffLimit);
    // All reads are already running, so the order of these waits does not affect the total time.
    const Output branch = branchRead.get();
    const Output revision = revisionRead.get();
    const Output status = statusRead.get();
    const Output unstagedStats = unstagedStatsRead.get();
    const Output stagedStats = stagedStatsRead.get();
    const Output workingDiff = workingDiffRead.get();
    const Output stagedDiff = stagedDiffRead.get();

    // A file changed both in the index and in the working tree is in both outputs; parseNumstat
    // adds the two up.
    const auto stats = parseNumstat(unstagedStats.text + stagedStats.text);

    model::GitWorkspaceSnapshot snapshot;
    snapshot.isRepository = true;
    snapshot.files = parseStatus(status.started ? status.text : QString(), stats);

    // An empty diff gets no heading, so a tree without changes gives an empty text. The read
    // limits hold the two patches to 120000 and 180000 bytes.
    QStringList sections;
    if (!stagedDiff.text.isEmpty())
        sections << QStringLiteral("STAGED CHANGES\n\n") + stagedDiff.text;
    if (!workingDiff.text.isEmpty())
        sections << QStringLiteral("WORKING CHANGES\n\n") + workingDiff.text;
    snapshot.diff = sections.join(QStringLiteral("\n\n"));

    // On a detached HEAD the branch command prints nothing, and the short commit hash stands in.
    // The word "detached" is left for when that read could not start either.
    const QString branchName = branch.started ? branch.text.trimmed() : QString();
    if (!branchName.isEmpty())
        snapshot.branch = branchName;
    else if (revision.started)
        snapshot.branch = revision.text.trimmed();
    else
        snapshot.branch = QStringLiteral("detached");

    // The error is set beside the other fields, so the branch and diff that were read still reach
    // the caller.
    if (!status.started || status.exitCode != 0)
        snapshot.error = QStringLiteral("Git status could not be read.");
    snapshot.refreshedAt = platform::Clock::shared()->now();
    return snapshot;
}

QFuture<model::GitWorkspaceSnapshot> GitWorkspaceService::snapshot(const QString &folder)
{
    // The folder is captured by value because the job can outlive the caller's string.
    return runInBackground([folder] { return snapshotNow(folder); }, WorkPriority::utility);
}

QFuture<bool> GitWorkspaceService::isRepositoryInBackground(const QString &folder)
{
    return runInBackground([folder] { return isRepository(folder); }, WorkPriority::utility);
}

} // namespace kestrove::safety
