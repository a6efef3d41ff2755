#pragma once

#include "model/ChatEntry.h"
#include "model/ChatEntryList.h"
#include "model/Workspace.h"
#include "remote/wire/RemoteSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrove::ui::palette {

// Case folding for the palette's search, under the user's locale (English under the C
// locale, which folds nothing). Folding a long transcript on every keystroke would cost
// more than the search itself, so folded texts are kept until the text changes: an entry
// is keyed by the text's storage and holds a reference to it, so the owner's next edit
// detaches into new storage and the stale entry is never matched again.
class SearchFolding
{
public:
    explicit SearchFolding(const QLocale &locale = searchLocale());
    ~SearchFolding();
    SearchFolding(const SearchFolding &) = delete;
    SearchFolding &operator=(const SearchFolding &) = delete;

    static QLocale searchLocale();
    // Where `needle` first occurs in text[from, to), or -1.
    static qsizetype find(const char *text, qsizetype from, qsizetype to, const QByteArray &needle);

    // Letter case folded, accents kept: the containment test.
    QString fold(const QString &text) const;
    // The folded form of `text`, from the cache when the text is unchanged.
    const QString &cached(const QString &text);
    // True when the folded `text` contains `folded` (a folded query). Plain ASCII on both
    // sides is compared without folding: a first keystroke reads thousands of titles.
    bool contains(const QString &text, const QString &folded);
    // Room for this many local conversations.
    void reserve(qsizetype conversations)
    {
        m_threads.reserve(conversations);
        m_starting.reserve(conversations); // a first search asks for every fold
    }

    // A local workspace's name, path and conversation titles folded, and its conversations'
    // update times, kept while they stay the same: a keystroke checks every title, and
    // folding them and reading their dates anew each time cost milliseconds.
    struct FoldedNames
    {
        QString name;
        QString path;
        QString titles; // every conversation's folded title, one after another
        QList<qsizetype> titleStarts; // where each begins in `titles`, then the end
        QList<qint64> updated; // each conversation's update time
        qint64 latest = std::numeric_limits<qint64>::min(); // the newest of them
        // The conversations whose folded title contains `folded`, in order.
        void titleHits(const QString &folded, QList<int> &hits) const;
    };
    const FoldedNames &names(const model::Workspace &workspace);
    // Drops what the last pass did not use, once the cache has grown well beyond it.
    void sweep();
    qsizetype size() const { return m_entries.size(); }

    // The searchable entries of one conversation (thoughts and tool calls left out),
    // folded into one contiguous UTF-8 text so that a keystroke scans memory in order.
    struct FoldedEntries
    {
        QByteArray text; // each entry's folded text, then a NUL
        QList<qsizetype> starts; // where each searchable entry begins in `text`
        QList<int> items; // its index in the conversation's entries
        QList<qint64> dates; // its creation time, for ordering hits
        // The last search: typing on extends the query, and a longer query can only match
        // where the shorter one did.
        QByteArray lastNeedle;
        QList<qsizetype> lastHits; // positions in `starts`
        // The creation time of the newest searchable entry (known before folding): no hit
        // in this conversation is newer.
        qint64 newest = std::numeric_limits<qint64>::min();
        // Set while the texts wait to be folded (by `prepare` or the first `find`).
        std::function<void(FoldedEntries &)> pendingFold;
        // A stored transcript being folded on the palette's threads: not searched yet.
        bool waiting = false;
        // A transcript folded from its stored bytes (never decoded into its thread): where
        // each entry lies in those bytes, one past the last included, so that a hit's entry
        // alone is decoded for its row. Once trimmed: the start and end of each kept hit.
        model::ChatEntryList stored;
        QList<qsizetype> storedOffsets;
        // Kept within the memory bound: the texts are dropped and only the best hits for
        // `lastNeedle` stay (`items` and `dates` are theirs); another query folds the
        // transcript again from its stored bytes, unless it only extends that one and
        // there were no hits to keep.
        bool trimmed = false;
        bool keptEveryHit = false;
        // The query a scan on the palette's threads is searching this whole fold for.
        QByteArray scanning;
        // The memory the fold holds, roughly.
        qsizetype bytes() const;
    };
    // Folds transcripts that are still their stored bytes on the palette's threads instead
    // of in the search: a search skips them until they are folded, and `folded` is called
    // on the main thread each time one is (search again to show its hits). Without this
    // they are folded in the search, from their stored bytes as well.
    void setBackgroundFolds(std::function<void()> folded);
    // Called instead when whole folds searched on the palette's threads came back (a
    // keystroke waits for them); `folded` when none is set.
    void setBackgroundScans(std::function<void()> scanned);
    // Folds started in the background and not finished yet.
    qsizetype backgroundFoldsWaiting() const;
    // Bounds what folds from stored bytes keep: past `bytes` in all, a newly folded
    // conversation keeps only its best `hitsKept` hits for the query it was folded for (a
    // search listing at most `hitsKept` hits never needs more of one conversation).
    void setFoldBudget(qsizetype bytes, int hitsKept);
    qsizetype foldedBytes() const { return m_foldedBytes; }
    // The conversations whose background folds came in since the last call.
    QList<QUuid> takeFolded();
    // Stops the background folds that have not started and forgets the conversations
    // waiting for them (the palette closed); the next search starts them again.
    void cancelBackgroundFolds();
    // Starts the background folds the last lookups asked for, newest conversations first.
    void flushBackgroundFolds();
    // A fold kept within the bound for another query: it must be folded again first.
    static bool stale(const FoldedEntries &folded, const QByteArray &needle)
    {
        return folded.trimmed && folded.lastNeedle != needle && !narrowsToNothing(folded, needle);
    }
    // A longer query can only match where the shorter one did: a fold with no hit for
    // its last query has none for one that extends it.
    static bool narrowsToNothing(const FoldedEntries &folded, const QByteArray &needle)
    {
        return !folded.lastNeedle.isEmpty() && needle.startsWith(folded.lastNeedle)
            && folded.lastHits.isEmpty() && (!folded.trimmed || folded.keptEveryHit)
            && !folded.pendingFold;
    }
    // Folds a trimmed conversation again in the background for the query being searched;
    // true when it will come back folded (just asked for, or on its way already).
    bool refold(const model::ChatThread &thread);
    bool refold(const kestrove::remote::RemoteThread &) { return false; } // never trimmed
    // True when the whole fold of a stored transcript must be searched for `needle`: the
    // search goes to the palette's threads (or is on its way there), and the conversation
    // joins once searched. The window's thread never scans these texts.
    bool scanLater(
        const model::ChatThread &thread, FoldedEntries &folded, const QByteArray &needle);
    bool scanLater(
        const kestrove::remote::RemoteThread &, FoldedEntries &, const QByteArray &) const
    {
        return false; // host snapshots are folded in memory
    }
    // The entry `item` of a conversation folded from its stored bytes; none when it cannot
    // be read. Decodes that entry alone.
    static std::optional<model::ChatEntry> storedEntry(const FoldedEntries &folded, int item);
    // The fold of a local conversation.
    FoldedEntries &entries(const model::Workspace &workspace, const model::ChatThread &thread);
    // Lists the local conversations of `workspaces` ahead of a search, from the `from`th on
    // (counting every workspace's conversations in order), for about `milliseconds`; the
    // fold of a stored transcript is asked for only when a search reaches it. Returns where
    // to go on, or -1 once every conversation is listed. Lets the palette spread over the
    // turns after it opens what the first keystroke would otherwise do at once.
    qsizetype listAhead(
        const QList<model::Workspace> &workspaces, qsizetype from, qint64 milliseconds);
    // The places of the conversations with `id` in `workspaces`, counting every
    // workspace's conversations in order, appended to `places` (one but in the rarest of
    // lists). The places of a list are found once and kept while it stays the same, so
    // that a search takes in folds as they come without reading the whole list again.
    void placesOf(const QList<model::Workspace> &workspaces, const QUuid &id,
        QVarLengthArray<qsizetype, 2> &places);
    // Starts the palette's threads ahead of the first search: creating them would cost the
    // search's own thread a few milliseconds.
    static void startThreads();
    // A host conversation. Snapshots arrive whole and newly decoded, so the fold is kept
    // while the conversation's update time, entry count and last entry stay the same.
    FoldedEntries &entries(const kestrove::remote::RemoteWorkspace &workspace,
        const kestrove::remote::RemoteThread &thread);
    // Folds the conversations that changed and searches each for `needle`, spread over the
    // palette's worker threads with the calling thread taking part: the scans are
    // independent. `find` then only reads the results.
    static void prepare(const QList<FoldedEntries *> &conversations, const QByteArray &needle);
    // Folds up to `count` conversations a search listed but did not need to read, on the
    // search threads; true while more wait. Run between keystrokes, so that a search that
    // must read every conversation finds them folded.
    bool foldAhead(int count);
    // The same for about `milliseconds` of this thread's time: a conversation per search
    // thread at a time, the next while it still fits. Folds cost from a fraction of a
    // millisecond to several, so a fixed count either leaves most of the pauses between
    // keystrokes idle or makes a turn long.
    bool foldAheadFor(qint64 milliseconds);
    // Searches whole folds that the last search did not read for its query, up to about
    // `bytes` of folded text, on the search threads; true while more wait. Run between
    // keystrokes: the next keystroke usually extends the query and then only narrows these
    // hits, where it would otherwise scan every conversation the last search stopped short
    // of (a query that finds nothing reads them all). A fold larger than `bytes` is left to
    // the keystroke.
    bool searchAhead(qsizetype bytes);

    // Where a conversation stands in its workspace list.
    struct Conversation
    {
        int workspace = 0;
        int thread = 0;
        bool operator==(const Conversation &) const = default;
    };
    // A search's way through the conversations, newest first, kept while it waits for the
    // scans of a wave.
    struct NewestFirst
    {
        QList<Conversation> conversations;
        QList<qint64> newest;
        QList<qsizetype> order;
        qsizetype next = 0;
        qsizetype wave = 4;
        // Conversations of the last wave being searched or folded again on the palette's
        // threads: the next wave waits for their hits, which tell whether it is needed at
        // all.
        qsizetype scanning = 0;
        bool finished() const { return next >= order.size(); }
    };
    // Searches the conversations of `workspaces` (local or a host's) newest first, a wave
    // at a time prepared on the search threads, and calls `take(conversation, fold)` for
    // each in that order (`find` on the fold gives its hits). Stops before a conversation
    // when `enough(newest)` says none of its hits, none newer than `newest`, could be kept
    // any more: the few newest conversations usually hold every hit a list shows. Waves
    // double in size, so a search that must read everything waits on the threads only a
    // few times.
    template <typename Workspaces, typename Take, typename Enough>
    void searchNewestFirst(
        const Workspaces &workspaces, const QByteArray &needle, Take &&take, Enough &&enough)
    {
        NewestFirst walk;
        searchNewestFirst(
            workspaces, needle, take, enough, [](const Conversation &) {},
            [](const Conversation &) {}, walk);
    }
    // The same, calling `skipped(conversation)` for each conversation that is being
    // folded in the background and was not searched (it joins once folded), and
    // `scanned(conversation)` for each that is searched or folded again on the palette's
    // threads for this query (it joins once done, and the walk stops after its wave:
    // continueNewestFirst goes on once every one of them has joined).
    template <typename Workspaces, typename Take, typename Enough, typename Skipped,
        typename Scanned>
    void searchNewestFirst(const Workspaces &workspaces, const QByteArray &needle, Take &&take,
        Enough &&enough, Skipped &&skipped, Scanned &&scanned, NewestFirst &walk)
    {
        noteNeedle(needle);
        walk = NewestFirst();
        qsizetype conversations = 0;
        for (int w = 0; w < int(workspaces.size()); ++w)
            conversations += workspaces.at(w).threads.size();
        walk.conversations.reserve(conversations);
        walk.newest.reserve(conversations);
        for (int w = 0; w < int(workspaces.size()); ++w) {
            for (int t = 0; t < int(workspaces.at(w).threads.size()); ++t) {
                const FoldedEntries &folded
                    = entries(workspaces.at(w), workspaces.at(w).threads.at(t));
                if (folded.waiting) {
                    skipped(Conversation { w, t }); // searched once folded
                    continue;
                }
                walk.conversations.append({ w, t });
                walk.newest.append(folded.newest);
            }
        }
        // Sorted by (newest, place) side by side: reading both through the indices cost
        // a keystroke a millisecond or more over thousands of conversations.
        std::vector<std::pair<qint64, qsizetype>> keyed;
        keyed.reserve(size_t(walk.conversations.size()));
        for (qsizetype k = 0; k < walk.conversations.size(); ++k)
            keyed.emplace_back(walk.newest.at(k), k);
        std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        walk.order.resize(walk.conversations.size());
        for (qsizetype k = 0; k < walk.order.size(); ++k)
            walk.order[k] = keyed[size_t(k)].second;
        continueNewestFirst(workspaces, needle, take, enough, scanned, walk);
    }
    // Goes on with the waves of a walk that stopped for its scans.
    template <typename Workspaces, typename Take, typename Enough, typename Scanned>
    void continueNewestFirst(const Workspaces &workspaces, const QByteArray &needle, Take &&take,
        Enough &&enough, Scanned &&scanned, NewestFirst &walk)
    {
        continueNewestFirst(
            workspaces, needle, take, enough, scanned, walk, [] { return false; },
            std::numeric_limits<qsizetype>::max());
    }
    // The same in waves of at most `largest` conversations, stopping before a wave once
    // `stop()` says so (the walk goes on from there when called again). Where the walk
    // stops does not change what it finds: each conversation is taken in or skipped for
    // `enough` alone.
    template <typename Workspaces, typename Take, typename Enough, typename Scanned, typename Stop>
    void continueNewestFirst(const Workspaces &workspaces, const QByteArray &needle, Take &&take,
        Enough &&enough, Scanned &&scanned, NewestFirst &walk, Stop &&stop, qsizetype largest)
    {
        struct Flush
        {
            SearchFolding *folding;
            ~Flush() { folding->flushBackgroundFolds(); }
        } flush { this };
        walk.scanning = 0;
        // Every conversation is listed now, so the lookups below add none and the folds
        // they point at stay in place.
        const auto fold = [&](qsizetype k) -> FoldedEntries & {
            const auto &workspace = workspaces.at(walk.conversations.at(k).workspace);
            return entries(workspace, workspace.threads.at(walk.conversations.at(k).thread));
        };
        // Waves double, never past the whole list: a walk cut into many short waves would
        // double its wave past any size.
        for (; walk.next < walk.order.size() && walk.scanning == 0;
             walk.wave = std::min(2 * walk.wave, std::max<qsizetype>(walk.order.size(), 1))) {
            if (enough(walk.newest.at(walk.order.at(walk.next)))) {
                walk.next = walk.order.size();
                return;
            }
            if (stop())
                return;
            const qsizetype end
                = walk.next + std::min({ walk.order.size() - walk.next, walk.wave, largest });
            QList<FoldedEntries *> slice;
            QList<bool> searched;
            for (qsizetype i = walk.next; i < end; ++i) {
                FoldedEntries &folded = fold(walk.order.at(i));
                const Conversation &c = walk.conversations.at(walk.order.at(i));
                const auto &thread = workspaces.at(c.workspace).threads.at(c.thread);
                searched.append(false);
                if (stale(folded, needle)) {
                    // Kept trimmed for another query: folded again, joins once folded.
                    if (refold(thread)) {
                        ++walk.scanning;
                        scanned(c);
                    }
                } else if (scanLater(thread, folded, needle)) {
                    ++walk.scanning;
                    scanned(c);
                } else {
                    searched.last() = true;
                    slice.append(&folded);
                }
            }
            prepare(slice, needle);
            // Looked up again: two conversations with one id share a fold, refolded for each.
            for (qsizetype i = 0; walk.next < end; ++walk.next, ++i) {
                if (searched.at(i))
                    take(walk.conversations.at(walk.order.at(walk.next)),
                        fold(walk.order.at(walk.next)));
            }
        }
    }
    // Calls `hit(item, date)` with each item whose folded text contains `needle` (folded
    // UTF-8), in order.
    template <typename Hit>
    static void find(FoldedEntries &folded, const QByteArray &needle, Hit &&hit)
    {
        for (const qsizetype k : search(folded, needle))
            hit(folded.items.at(k), folded.dates.at(k));
    }

    // Letter case and diacritics folded, with the position in `text` of every folded unit
    // (one past the end included): the excerpt's search.
    QString foldWithoutDiacritics(const QString &text, QList<qsizetype> *positions) const;

private:
    // Thoughts and tool calls are not searched.
    template <typename Item> static bool searchable(const Item &entry);
    template <typename Item> static qint64 newestOf(const QList<Item> &entries);

    struct Entry
    {
        QString original;
        QString folded;
        quint64 pass = 0;
    };

    template <typename Item> FoldedEntries foldAll(const QList<Item> &entries) const;
    // Decodes a stored transcript into a temporary list, folds it and notes where each
    // entry lies in the bytes. Any thread.
    FoldedEntries foldStored(const model::ChatEntryList &stored) const;
    // Queues a background fold; flushBackgroundFolds() starts the queued ones.
    void startBackgroundFold(
        const QUuid &threadID, const model::ChatEntryList &list, qint64 priority);
    // Takes in background folds that came back, a few milliseconds' worth at a time.
    void installFolded();
    // The fold cut down to its best `hitsKept` hits for its last query: the texts dropped,
    // each kept hit's item, date and stored range. Any thread.
    static FoldedEntries trimmed(const FoldedEntries &folded, int hitsKept);
    // Keeps only the best `m_hitsKept` hits for the fold's last query. What it drops waits
    // in `m_dropped` for releaseDropped().
    void trim(FoldedEntries &folded);
    // Frees the texts that trims and replaced folds let go on a worker thread: a
    // conversation's folded text runs to megabytes, and giving it back to the system took
    // the window's thread 5 to 25 ms each.
    void releaseDropped();
    // The query being searched: background folds search their conversation for it too, so
    // the search that takes them in only reads their hits.
    void noteNeedle(const QByteArray &needle);
    QByteArray m_needle;
    // Positions in `starts` of the entries that contain `needle`.
    static const QList<qsizetype> &search(FoldedEntries &folded, const QByteArray &needle);

    struct LocalThread
    {
        // Holds the list (any edit detaches it) or the stored bytes it was folded from.
        model::ChatEntryList entries;
        FoldedEntries folded;
        quint64 pass = 0;
        qint64 updatedAt = 0;
        // What this fold adds to m_foldedBytes (folds from stored bytes only), and the
        // newest entry it was kept under in m_kept.
        qsizetype counted = 0;
        qint64 keptNewest = 0;
        bool kept = false;
        // Listed ahead of a search: the background fold starts when a search reaches it.
        bool deferred = false;
    };
    // The conversation's entry, made (its fold asked for, unless `defer`) when new or stale.
    LocalThread &localThread(const model::ChatThread &thread, bool defer);
    // Takes a fold out of the bound's count.
    void uncount(const QUuid &threadID, LocalThread &thread);
    struct HostThread
    {
        QDateTime updatedAt;
        qsizetype count = 0;
        QString lastText;
        FoldedEntries folded;
        quint64 pass = 0;
    };

    struct WorkspaceNames
    {
        // Shares the workspace's texts and conversation list: the owner's next edit of
        // them detaches into new storage, which tells the names are stale.
        model::Workspace held;
        FoldedNames folded;
        quint64 pass = 0;
    };

    // Where each conversation of one list is, by id: the list is held, so that any change
    // to it gives the owner new storage. Filled as listAhead() goes, or at once.
    struct Places
    {
        QList<model::Workspace> held;
        QHash<QUuid, qsizetype> first;
        std::vector<qsizetype> sameID; // the next place with the same id, or -1
        qsizetype listed = 0;
        qsizetype total = 0;
        // Starts over for another list.
        void hold(const QList<model::Workspace> &workspaces);
        // The next place's id.
        void add(const QUuid &id);
        // Every place of the held list.
        void listAll();
    };
    Places m_places;

    QLocale m_locale;
    QHash<QUuid, LocalThread> m_threads;
    QHash<QUuid, WorkspaceNames> m_names;
    std::function<void()> m_backgroundFolded;
    std::function<void()> m_backgroundScanned;
    // Read by background folds, on their threads and when their results come back.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<qsizetype>> m_backgroundWaiting
        = std::make_shared<std::atomic<qsizetype>>(0);
    struct BackgroundQueue
    {
        // A whole fold searched for a new query: its texts are shared, never copied, and
        // the hits come back to the fold if it is still the same.
        struct Scan
        {
            QUuid threadID;
            QByteArray text;
            QList<qsizetype> starts;
            QByteArray lastNeedle;
            QList<qsizetype> lastHits; // the hits for `needle` once done
            QByteArray needle;
            bool done = false;
        };
        struct Job
        {
            QUuid threadID;
            model::ChatEntryList list;
            qint64 priority = 0; // the conversation's update time: newest first
        };
        struct Done
        {
            Job job;
            FoldedEntries folded;
            // The fold already trimmed, made beside it on the folding thread: most folds
            // of a large history land past the memory bound, and trimming them all on the
            // window's thread cost it tens of microseconds each.
            FoldedEntries trimmed;
        };
        QMutex mutex;
        QList<Job> waiting;
        int workers = 0;
        QByteArray needle;
        // Folded and waiting for the main thread, which is told once per batch.
        QList<Done> done;
        QList<Scan> scans;
        QList<Scan> scanned;
        bool installPosted = false;
    };
    // Folds asked for by the lookups of the current search, started when it ends.
    QList<BackgroundQueue::Job> m_starting;
    QList<BackgroundQueue::Scan> m_startingScans;
    QList<QUuid> m_folded;
    qsizetype m_foldBudget = std::numeric_limits<qsizetype>::max();
    int m_hitsKept = std::numeric_limits<int>::max();
    qsizetype m_foldedBytes = 0;
    // The whole folds within the bound by their newest entry: the oldest are trimmed first,
    // since a search reads the newest conversations first.
    std::multimap<qint64, QUuid> m_kept;
    std::vector<FoldedEntries> m_dropped;
    std::shared_ptr<BackgroundQueue> m_backgroundQueue = std::make_shared<BackgroundQueue>();
    QHash<QString, HostThread> m_hostThreads;
    bool m_asciiFastPath = true;
    QHash<const QChar *, Entry> m_entries;
    quint64 m_pass = 1;
    qsizetype m_used = 0;
};

} // namespace kestrove::ui::palette
