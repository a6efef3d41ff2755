// The remote sidebar's one list: its rows follow each snapshot by the fewest row signals,
// and a snapshot at the client's limits builds only the rows in view.
#include "RemoteViewFixture.h"

#include "remote/RemoteHostText.h"
#include "ui/remote/RemoteRowList.h"
#include "ui/remote/RemoteSidebarPresenter.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

// Within the fixture's namespace: the tests of this folder are built together.
namespace kestrove::ui::remote::testing {

using kestrove::remote::RemoteHostText;

namespace {

struct KeyRow
{
    QString id;
    int value = 0;
    QString key() const { return id; }
    bool operator==(const KeyRow &) const = default;
};

class KeyRows : public RemoteRowList<KeyRow>
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        return index.isValid() && role == Qt::DisplayRole ? m_rows.at(index.row()).id : QVariant();
    }
    void set(const QList<KeyRow> &rows) { sync(rows); }
};

QList<KeyRow> keyRows(const QString &keys, int value = 0)
{
    QList<KeyRow> rows;
    for (const QChar key : keys)
        rows.append({ QString(key), value });
    return rows;
}

struct SyncCase
{
    const char *name;
    QString before;
    QString after;
    int removes;
    int inserts;
    int moves;
    int resets;
};

// `rows` signals while the list follows a new list; the model tester checks each.
struct Signals
{
    explicit Signals(KeyRows &rows)
        : removes(&rows, &QAbstractItemModel::rowsRemoved)
        , inserts(&rows, &QAbstractItemModel::rowsInserted)
        , moves(&rows, &QAbstractItemModel::rowsMoved)
        , resets(&rows, &QAbstractItemModel::modelReset)
        , changes(&rows, &QAbstractItemModel::dataChanged)
    {
    }
    QSignalSpy removes, inserts, moves, resets, changes;
};

QString keysOf(const KeyRows &rows)
{
    QString keys;
    for (const KeyRow &row : rows.rows())
        keys += row.id;
    return keys;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(RemoteRowListSync, FollowsANewListByTheFewestRowSignals)
{
    const QString many
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                         "!#$%&()*+,-./:;<=>?@[]^_{|}~");
    QString reversed = many;
    std::reverse(reversed.begin(), reversed.end());
    const SyncCase cases[] = {
        { "unchanged", "abcd", "abcd", 0, 0, 0, 0 },
        { "from nothing", "", "abcd", 0, 1, 0, 0 },
        { "to nothing", "abcd", "", 1, 0, 0, 0 },
        { "a run leaves", "abcdef", "af", 1, 0, 0, 0 },
        { "a run comes", "af", "abcdef", 0, 1, 0, 0 },
        { "the last row to the top", "abcdef", "fabcde", 0, 0, 1, 0 },
        { "the first row to the end", "abcdef", "bcdefa", 0, 0, 1, 0 },
        { "two rows swap ends", "abcdef", "fbcdea", 0, 0, 2, 0 },
        { "rows leave, come and move", "abcdef", "xfbyzd", 3, 2, 1, 0 },
        { "the order turned wholesale", many, reversed, 0, 0, 0, 1 },
    };
    for (const SyncCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeyRows rows;
        QAbstractItemModelTester tester(&rows);
        rows.set(keyRows(c.before));
        Signals seen(rows);
        rows.set(keyRows(c.after, 1));
        EXPECT_EQ(keysOf(rows), c.after);
        EXPECT_EQ(rows.rows(), keyRows(c.after, 1));
        EXPECT_EQ(seen.removes.count(), c.removes);
        EXPECT_EQ(seen.inserts.count(), c.inserts);
        EXPECT_EQ(seen.moves.count(), c.moves);
        EXPECT_EQ(seen.resets.count(), c.resets);
    }
}

TEST(RemoteRowListSync, AnyNewListEndsInPlace)
{
    QRandomGenerator random(72);
    KeyRows rows;
    QAbstractItemModelTester tester(&rows);
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (int trial = 0; trial < 300; ++trial) {
        QString keys = alphabet;
        for (qsizetype i = keys.size() - 1; i > 0; --i)
            std::swap(keys[i], keys[random.bounded(int(i + 1))]);
        // Some rows in a new order, most in the old one, so both moves and resets happen.
        if (trial % 3 != 0)
            std::sort(keys.begin(), keys.begin() + random.bounded(27));
        keys.truncate(random.bounded(27));
        const QList<KeyRow> next = keyRows(keys, trial);
        rows.set(next);
        ASSERT_EQ(rows.rows(), next) << trial;
    }
}

namespace {

class RemoteSidebarView : public RemoteSnapshotFixture
{
};

} // namespace

// The host lists as many projects and tasks as the client accepts; the selected task's
// project holds most of them and opens. The list builds the rows in view, the window stays
// responsive and the memory small.
TEST_F(RemoteSidebarView, ASnapshotAtTheLimitsBuildsOnlyTheRowsInView)
{
    QQuickItem *root = showView(*m_remote, "MacRemoteSidebar", 320, 800);
    ASSERT_NE(root, nullptr);
    auto *presenter = root->findChild<RemoteSidebarPresenter *>();
    ASSERT_NE(presenter, nullptr);
    connectHost();

    const int projects = int(RemoteHostText::kMaximumProjects);
    const int openTasks = int(RemoteHostText::kMaximumTasks) - (projects - 1);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QList<RemoteWorkspace> workspaces;
    workspaces.reserve(projects);
    for (int p = 0; p < projects; ++p) {
        QList<RemoteThread> threads;
        for (int t = 0; t < (p == 0 ? openTasks : 1); ++t) {
            RemoteThread thread = hostThread(QStringLiteral("T%1-%2").arg(p).arg(t), {},
                QStringLiteral("Task %1 of project %2").arg(t).arg(p));
            thread.updatedAt = start.addSecs(-t);
            threads.append(std::move(thread));
        }
        workspaces.append(hostWorkspace(
            QStringLiteral("P%1").arg(p), std::move(threads), QStringLiteral("Project %1").arg(p)));
    }
    RemoteSnapshot snapshot = hostSnapshot(std::move(workspaces));
    ASSERT_TRUE(RemoteHostText::overLimits(snapshot).isEmpty());

    // Each turn of the main loop while the snapshot is applied, then a frame drawn; each
    // step's time is kept for the printout.
    qint64 longest = 0;
    QStringList steps;
    QElapsedTimer step;
    const auto timed = [&](const QString &what, const auto &work) {
        step.start();
        work();
        const qint64 ms = step.elapsed();
        longest = std::max(longest, ms);
        steps.append(QStringLiteral("%1 %2 ms").arg(what).arg(ms));
    };
    int snapshots = 0;
    const auto applyAndDraw = [&](const RemoteSnapshot &next) {
        ++snapshots;
        RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = next;
        m_transport->postMessage(envelope);
        for (int turn = 0; turn < 1000 && m_remote->snapshot() != next; ++turn) {
            timed(QStringLiteral("snapshot %1, turn %2").arg(snapshots).arg(turn),
                [] { QCoreApplication::processEvents(); });
        }
        ASSERT_EQ(m_remote->snapshot(), next);
        QImage frame;
        timed(QStringLiteral("snapshot %1, frame").arg(snapshots),
            [&] { frame = m_window->grabWindow(); });
        ASSERT_FALSE(frame.isNull());
        timed(QStringLiteral("snapshot %1, next turn").arg(snapshots),
            [] { QCoreApplication::processEvents(); });
    };
    applyAndDraw(snapshot);

    RemoteSidebarListModel &rows = *presenter->rowList();
    EXPECT_EQ(rows.count(), 1 + projects + openTasks);
    QList<QQuickItem *> built;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName().startsWith(QLatin1String("threadRow:"))
            || item->objectName().startsWith(QLatin1String("workspaceSection:")))
            built.append(item);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    EXPECT_GT(built.size(), 5);
    EXPECT_LT(built.size(), 200);
    ASSERT_NE(find(QStringLiteral("threadRow:T0-0")), nullptr);

    // A later snapshot with one task renamed changes that row, nothing else.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    snapshot.workspaces[0].threads[0].title = QStringLiteral("Renamed");
    applyAndDraw(snapshot);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);

    const qint64 resident = residentBytes();
    RecordProperty("longestStepMs", int(longest));
    RecordProperty("residentMB", int(resident / (1024 * 1024)));
    std::printf("[ figures  ] steps: %s\n", qPrintable(steps.join(QStringLiteral(", "))));
    // The window stays responsive when no step holds the main thread over 50 ms; printed,
    // not asserted, as the time depends on the machine.
    std::printf("[ figures  ] longest main-thread step %lld ms (%s 50 ms), resident %lld MB\n",
        static_cast<long long>(longest), longest < 50 ? "under" : "NOT under",
        static_cast<long long>(resident / (1024 * 1024)));
    EXPECT_GT(resident, 0);
#ifndef __SANITIZE_ADDRESS__
    // (Under AddressSanitizer its shadow memory and quarantine make the figure meaningless.)
    EXPECT_LT(resident, 500LL * 1024 * 1024);
#endif
}

// A snapshot that selects a task far down the list (a project that sorts last, opened for
// it) shows that task's row in the first frame drawn after it, with the list at the size
// its layout gives it.
TEST_F(RemoteSidebarView, TheFirstFrameShowsATaskSelectedFarDown)
{
    QQuickItem *root = showView(*m_remote, "MacRemoteSidebar", 320, 800);
    ASSERT_NE(root, nullptr);
    connectHost();

    // The host selects the first project's first task; that project sorts last.
    QList<RemoteWorkspace> workspaces;
    workspaces.append(hostWorkspace(QStringLiteral("PZ"),
        { hostThread(QStringLiteral("TZ-0"), {}, QStringLiteral("Selected far down")),
            hostThread(QStringLiteral("TZ-1"), {}, QStringLiteral("Below it")) },
        QStringLiteral("Zulu")));
    for (int p = 0; p < 300; ++p) {
        workspaces.append(hostWorkspace(QStringLiteral("P%1").arg(p),
            { hostThread(QStringLiteral("T%1").arg(p)) }, QStringLiteral("Project %1").arg(p)));
    }
    const RemoteSnapshot snapshot = hostSnapshot(std::move(workspaces));
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
    envelope.snapshot = snapshot;
    m_transport->postMessage(envelope);
    for (int turn = 0; turn < 1000 && m_remote->snapshot() != snapshot; ++turn)
        QCoreApplication::processEvents();
    ASSERT_EQ(m_remote->snapshot(), snapshot);

    ASSERT_FALSE(m_window->grabWindow().isNull());
    auto *list = find(QStringLiteral("remoteNavigatorList"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->height(), 0);
    QQuickItem *row = find(QStringLiteral("threadRow:TZ-0"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    const QRectF shown = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), list->height());
    EXPECT_GT(list->property("contentY").toReal(), 0);
}

} // namespace kestrove::ui::remote::testing
