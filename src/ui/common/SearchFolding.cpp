#include "ui/common/SearchFolding.h"

#include "model/StoredListReader.h"
#include "platform/MappedFile.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThreadPool>

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <type_traits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrove::ui::palette {

namespace {

// The palette's own threads: the shared pool may be busy with Git snapshots and saves,
// and a keystroke must not wait behind them.
Q_GLOBAL_STATIC(QThreadPool, searchPool)

// Runs `work(i)` for every i below `count` on the idle search threads and this one. This
// thread waits for the items, not for the helpers: on a busy machine a helper may start
// only after every item is done, and then finds nothing left (it touches only the shared
// counter, never `work`).
template <typename Work> void parallelFor(qsizetype count, const Work &work)
{
    if (count <= 0)
        return;
    struct Shared
    {
        std::atomic<qsizetype> next { 0 };
        QSemaphore done;
    };
    const auto shared = std::make_shared<Shared>();
    const auto run = [shared, count, &work] {
        for (qsizetype i = shared->next.fetch_add(1); i < count; i = shared->next.fetch_add(1)) {
            work(i);
            shared->done.release();
        }
    };
    const qsizetype wanted = std::min<qsizetype>(searchPool()->maxThreadCount(), count) - 1;
    for (qsizetype helpers = 0; helpers < wanted; ++helpers) {
        if (!searchPool()->tryStart(run))
            break;
    }
    run();
    shared->done.acquire(int(count));
}

void foldPending(SearchFolding::FoldedEntries &folded)
{
    if (!folded.pendingFold)
        return;
    const auto fold = std::move(folded.pendingFold);
    folded.pendingFold = nullptr;
    fold(folded);
}

} // namespace

SearchFolding::SearchFolding(const QLocale &locale)
    : m_locale(locale)
{
    // Turkic locales fold the ASCII "I" to a dotless i: no shortcut for them.
    const auto language = m_locale.language();
    m_asciiFastPath = language != QLocale::Turkish && language != QLocale::Azerbaijani;
}

QLocale SearchFolding::searchLocale()
{
    const QLocale system;
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

QString SearchFolding::fold(const QString &text) const
{
    // Plain ASCII lowers the same in every locale but the Turkic ones, without the cost of
    // the locale's case mapping (a host snapshot brings every name and title anew).
    if (m_asciiFastPath && QtPrivate::isAscii(QStringView(text)))
        return text.toLower();
    return m_locale.toLower(text);
}

const QString &SearchFolding::cached(const QString &text)
{
    static const QString empty;
    if (text.isEmpty())
        return empty;
    auto found = m_entries.find(text.constData());
    if (found == m_entries.end() || found->original.size() != text.size()
        || found->original.constData() != text.constData()) {
        found = m_entries.insert(text.constData(), Entry { text, fold(text), 0 });
    }
    if (found->pass != m_pass) {
        found->pass = m_pass;
        ++m_used;
    }
    return found->folded;
}

bool SearchFolding::contains(const QString &text, const QString &folded)
{
    // Plain ASCII lowers the same in every locale but the Turkic ones, and a lowered
    // ASCII query is found case-insensitively exactly where the lowered text holds it.
    if (m_asciiFastPath && QtPrivate::isAscii(QStringView(folded))
        && QtPrivate::isAscii(QStringView(text)))
        return QStringView(text).contains(folded, Qt::CaseInsensitive);
    return cached(text).contains(folded);
}

const SearchFolding::FoldedNames &SearchFolding::names(const model::Workspace &workspace)
{
    auto found = m_names.find(workspace.id);
    const auto same = [](const auto &a, const auto &b) {
        return a.size() == b.size() && a.constData() == b.constData();
    };
    if (found == m_names.end() || !same(found->held.threads, workspace.threads)
        || !same(found->held.name, workspace.name) || !same(found->held.path, workspace.path)) {
        if (found == m_names.end())
            found = m_names.insert(workspace.id, {});
        WorkspaceNames &names = *found;
        names.held = workspace;
        FoldedNames &folded = names.folded;
        folded = FoldedNames();
        folded.name = fold(workspace.name);
        folded.path = fold(workspace.path);
        const qsizetype count = workspace.threads.size();
        folded.titleStarts.reserve(count + 1);
        folded.updated.reserve(count);
        qsizetype length = 0;
        for (const model::ChatThread &thread : workspace.threads)
            length += thread.title.size();
        folded.titles.reserve(length);
        for (const model::ChatThread &thread : workspace.threads) {
            folded.titleStarts.append(folded.titles.size());
            folded.titles.append(fold(thread.title));
            const qint64 updated = thread.updatedAt.toMSecsSinceEpoch();
            folded.updated.append(updated);
            folded.latest = std::max(folded.latest, updated);
        }
        folded.titleStarts.append(folded.titles.size());
    }
    found->pass = m_pass;
    return found->folded;
}

void SearchFolding::FoldedNames::titleHits(const QString &folded, QList<int> &hits) const
{
    hits.clear();
    if (folded.isEmpty())
        return;
    // One search through the titles end to end: a hit that runs across the end of a title
    // counts for none, and the search goes on just after its start.
    const QStringView all(titles);
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype at = all.indexOf(folded, from);
        if (at < 0)
            return;
        const auto next = std::upper_bound(titleStarts.cbegin(), titleStarts.cend(), at);
        const qsizetype k = (next - titleStarts.cbegin()) - 1;
        if (at + folded.size() <= *next) {
            hits.append(int(k));
            from = *next;
        } else {
            from = at + 1;
        }
    }
}

template <typename Item> bool SearchFolding::searchable(const Item &entry)
{
    if constexpr (std::is_same_v<Item, model::ChatEntry>)
        return entry.kind != model::ChatEntryKind::thought
            && entry.kind != model::ChatEntryKind::tool;
    else
        return entry.kind != QLatin1String("thought") && entry.kind != QLatin1String("tool");
}

template <typename Item> qint64 SearchFolding::newestOf(const QList<Item> &entries)
{
    qint64 newest = std::numeric_limits<qint64>::min();
    for (const Item &entry : entries) {
        if (searchable(entry))
            newest = std::max(newest, entry.createdAt.toMSecsSinceEpoch());
    }
    return newest;
}

template <typename Item>
SearchFolding::FoldedEntries SearchFolding::foldAll(const QList<Item> &entries) const
{
    FoldedEntries folded;
    qsizetype total = 0;
    for (const Item &entry : entries)
        total += entry.text.size() + 1;
    folded.text.reserve(total);
    for (int i = 0; i < entries.size(); ++i) {
        const Item &entry = entries.at(i);
        if (!searchable(entry))
            continue;
        folded.starts.append(folded.text.size());
        folded.items.append(i);
        folded.dates.append(entry.createdAt.toMSecsSinceEpoch());
        folded.newest = std::max(folded.newest, folded.dates.last());
        folded.text.append(fold(entry.text).toUtf8());
        folded.text.append('\0');
    }
    return folded;
}

namespace {
// Where each element of the JSON array in [begin, end) starts, and one past the last
// element's end; empty when the bytes are no array. An element ends before the comma
// and white space that precede the next one's start. Strings are skipped whole, so
// brackets and commas inside texts do not count.
QList<qsizetype> elementOffsets(const char *begin, const char *end)
{
    QList<qsizetype> offsets;
    const char *p = begin;
    while (p < end && *p != '[')
        ++p;
    if (p == end)
        return {};
    ++p;
    int depth = 0;
    bool inString = false;
    const char *elementStart = nullptr;
    const char *lastValueEnd = nullptr;
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (!elementStart && depth == 0 && c != ']' && c != ',')
            elementStart = p;
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) { // the array's own end
                if (elementStart)
                    offsets.append(elementStart - begin);
                if (!offsets.isEmpty())
                    offsets.append(lastValueEnd - begin);
                return offsets;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            if (!elementStart)
                return {};
            offsets.append(elementStart - begin);
            elementStart = nullptr;
            continue;
        }
        lastValueEnd = p + 1;
    }
    return {};
}
} // namespace

SearchFolding::FoldedEntries SearchFolding::foldStored(const model::ChatEntryList &stored) const
{
    const model::StoredBytes held = stored.storedBytes();
    const QByteArrayView bytes = held.bytes;
    const auto decoded
        = model::storedlist::decodeEntries(bytes.data(), bytes.data() + bytes.size());
    if (!decoded)
        return FoldedEntries(); // an unreadable transcript has nothing to find
    FoldedEntries folded = foldAll(*decoded);
    folded.stored = stored;
    folded.storedOffsets = elementOffsets(bytes.data(), bytes.data() + bytes.size());
    // The bytes go back to the page cache: a first search reads the whole history once
    // and must not keep it resident.
    if (held.file)
        held.file->release(bytes.data(), bytes.data() + bytes.size());
    // Offsets that do not pair with the entries are worth nothing: the thread's own
    // entries are read for a hit then.
    if (folded.storedOffsets.size() != decoded->size() + 1)
        folded.storedOffsets.clear();
    return folded;
}

std::optional<model::ChatEntry> SearchFolding::storedEntry(const FoldedEntries &folded, int item)
{
    if (!folded.stored.isStored() || item < 0)
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = 0;
    if (folded.trimmed) {
        // The kept hits' own ranges, in item order.
        const auto at = std::lower_bound(folded.items.begin(), folded.items.end(), item);
        const qsizetype k = at - folded.items.begin();
        if (at != folded.items.end() && *at == item && 2 * k + 1 < folded.storedOffsets.size()) {
            begin = folded.storedOffsets.at(2 * k);
            end = folded.storedOffsets.at(2 * k + 1);
        } else {
            // Trimmed for another query since: found again in the bytes.
            const model::StoredBytes held = folded.stored.storedBytes();
            const QByteArrayView bytes = held.bytes;
            const QList<qsizetype> offsets
                = elementOffsets(bytes.data(), bytes.data() + bytes.size());
            if (item + 1 >= offsets.size())
                return std::nullopt;
            begin = offsets.at(item);
            end = offsets.at(item + 1);
        }
    } else {
        if (item + 1 >= folded.storedOffsets.size())
            return std::nullopt;
        begin = folded.storedOffsets.at(item);
        end = folded.storedOffsets.at(item + 1);
    }
    const model::StoredBytes held = folded.stored.storedBytes();
    const QByteArrayView bytes = held.bytes;
    // The next entry's start: back over the comma and white space between them.
    while (end > begin
        && (bytes.at(end - 1) == ',' || bytes.at(end - 1) == ' ' || bytes.at(end - 1) == '\n'
            || bytes.at(end - 1) == '\r' || bytes.at(end - 1) == '\t'))
        --end;
    QByteArray one;
    one.reserve(end - begin + 2);
    one += '[';
    one += bytes.sliced(begin, end - begin);
    one += ']';
    const auto decoded
        = model::storedlist::decodeEntries(one.constData(), one.constData() + one.size());
    if (!decoded || decoded->size() != 1)
        return std::nullopt;
    return decoded->constFirst();
}

void SearchFolding::setBackgroundFolds(std::function<void()> folded)
{
    m_backgroundFolded = std::move(folded);
}

void SearchFolding::setBackgroundScans(std::function<void()> scanned)
{
    m_backgroundScanned = std::move(scanned);
}

qsizetype SearchFolding::FoldedEntries::bytes() const
{
    return text.capacity() + starts.capacity() * qsizetype(sizeof(qsizetype))
        + items.capacity() * qsizetype(sizeof(int)) + dates.capacity() * qsizetype(sizeof(qint64))
        + storedOffsets.capacity() * qsizetype(sizeof(qsizetype))
        + lastHits.capacity() * qsizetype(sizeof(qsizetype));
}

void SearchFolding::setFoldBudget(qsizetype bytes, int hitsKept)
{
    m_foldBudget = bytes;
    m_hitsKept = std::max(0, hitsKept);
}

QList<QUuid> SearchFolding::takeFolded()
{
    return std::exchange(m_folded, {});
}

SearchFolding::FoldedEntries SearchFolding::trimmed(const FoldedEntries &folded, int hitsKept)
{
    // The best hits of one conversation by the list's order: newer first, then earlier in
    // the conversation.
    // The best are picked into a list of their own: a long conversation can hold a hundred
    // thousand hits for a first letter, and sorting a copy of them all cost milliseconds.
    const auto better = [&](qsizetype a, qsizetype b) {
        const qint64 da = folded.dates.at(a);
        const qint64 db = folded.dates.at(b);
        return da != db ? da > db : a < b;
    };
    QList<qsizetype> hits;
    if (folded.lastHits.size() > hitsKept) {
        hits.resize(hitsKept);
        std::partial_sort_copy(
            folded.lastHits.cbegin(), folded.lastHits.cend(), hits.begin(), hits.end(), better);
        std::sort(hits.begin(), hits.end());
    } else {
        hits = folded.lastHits;
    }
    const bool offsets = !folded.storedOffsets.isEmpty();
    FoldedEntries out;
    out.lastNeedle = folded.lastNeedle;
    out.newest = folded.newest;
    out.pendingFold = folded.pendingFold;
    out.waiting = folded.waiting;
    out.stored = folded.stored;
    out.trimmed = true;
    out.keptEveryHit = folded.lastHits.size() <= hitsKept;
    out.items.reserve(hits.size());
    out.dates.reserve(hits.size());
    out.lastHits.reserve(hits.size());
    if (offsets)
        out.storedOffsets.reserve(2 * hits.size());
    for (const qsizetype k : std::as_const(hits)) {
        const int item = folded.items.at(k);
        out.lastHits.append(out.items.size());
        out.items.append(item);
        out.dates.append(folded.dates.at(k));
        if (offsets) {
            out.storedOffsets.append(folded.storedOffsets.at(item));
            out.storedOffsets.append(folded.storedOffsets.at(item + 1));
        }
    }
    return out;
}

void SearchFolding::trim(FoldedEntries &folded)
{
    FoldedEntries kept = trimmed(folded, m_hitsKept);
    m_dropped.push_back(std::exchange(folded, std::move(kept)));
}

void SearchFolding::releaseDropped()
{
    if (m_dropped.empty())
        return;
    qsizetype bytes = 0;
    for (const FoldedEntries &dropped : m_dropped)
        bytes += dropped.bytes();
    if (bytes < 1024 * 1024) {
        m_dropped.clear(); // small blocks: freed at once costs less than handing them over
        return;
    }
    QThreadPool::globalInstance()->start([dropped = std::make_shared<std::vector<FoldedEntries>>(
                                              std::exchange(m_dropped, {}))] { dropped->clear(); });
}

void SearchFolding::uncount(const QUuid &threadID, LocalThread &thread)
{
    if (!thread.kept)
        return;
    m_foldedBytes -= thread.counted;
    thread.counted = 0;
    thread.kept = false;
    const auto [first, last] = m_kept.equal_range(thread.keptNewest);
    for (auto it = first; it != last; ++it) {
        if (it->second == threadID) {
            m_kept.erase(it);
            break;
        }
    }
}

void SearchFolding::cancelBackgroundFolds()
{
    qsizetype dropped = m_starting.size() + m_startingScans.size();
    m_starting.clear();
    m_startingScans.clear();
    {
        QMutexLocker lock(&m_backgroundQueue->mutex);
        dropped += m_backgroundQueue->waiting.size() + m_backgroundQueue->done.size()
            + m_backgroundQueue->scans.size() + m_backgroundQueue->scanned.size();
        m_backgroundQueue->waiting.clear();
        m_backgroundQueue->done.clear();
        m_backgroundQueue->scans.clear();
        m_backgroundQueue->scanned.clear();
    }
    m_backgroundWaiting->fetch_sub(dropped);
    // Forgotten: the next search asks for them again. A fold or scan already running comes
    // back to nothing and is dropped.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        it->folded.scanning.clear();
        if (it->folded.waiting) {
            uncount(it.key(), *it);
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

bool SearchFolding::refold(const model::ChatThread &thread)
{
    const auto found = m_threads.find(thread.id);
    if (found == m_threads.end())
        return false;
    if (found->folded.waiting)
        return true;
    if (!found->entries.isStored() || !m_backgroundFolded)
        return false;
    found->folded.waiting = true;
    startBackgroundFold(thread.id, found->entries, found->updatedAt);
    return true;
}

SearchFolding::~SearchFolding()
{
    m_alive->store(false);
}

qsizetype SearchFolding::backgroundFoldsWaiting() const
{
    return m_backgroundWaiting->load();
}

SearchFolding::FoldedEntries &SearchFolding::entries(
    const model::Workspace &, const model::ChatThread &thread)
{
    LocalThread &local = localThread(thread, false);
    if (local.deferred) {
        // Listed ahead of the search: its fold is asked for now that a search reached it.
        local.deferred = false;
        local.folded.waiting = true;
        startBackgroundFold(thread.id, local.entries, local.updatedAt);
    }
    local.pass = m_pass;
    return local.folded;
}

SearchFolding::LocalThread &SearchFolding::localThread(const model::ChatThread &thread, bool defer)
{
    const QUuid &threadID = thread.id;
    const model::ChatEntryList &list = thread.entries;
    auto found = m_threads.find(threadID);
    bool fresh = false;
    if (found != m_threads.end()) {
        if (list.isStored()) {
            fresh = found->entries.stored() == list.stored();
        } else {
            const QList<model::ChatEntry> &entries = list.list();
            const QList<model::ChatEntry> &kept = found->entries.list();
            fresh = !found->entries.isStored() && kept.size() == entries.size()
                && (entries.isEmpty() || kept.constData() == entries.constData());
        }
    }
    if (!fresh) {
        if (found != m_threads.end())
            uncount(threadID, *found);
        const qint64 updatedAt = thread.updatedAt.toMSecsSinceEpoch();
        found = m_threads.emplace(threadID, LocalThread { list, {}, m_pass, updatedAt, 0 });
        if (list.isStored() && !list.isDecoded()) {
            // Still its stored bytes: folded from them, never decoded into the thread.
            if (m_backgroundFolded) {
                if (defer) {
                    found->deferred = true;
                } else {
                    found->folded.waiting = true;
                    startBackgroundFold(threadID, list, updatedAt);
                }
            } else {
                found->folded.newest = std::numeric_limits<qint64>::max(); // known once folded
                found->folded.pendingFold
                    = [this, list](FoldedEntries &folded) { folded = foldStored(list); };
            }
        } else {
            const QList<model::ChatEntry> &entries = list.list();
            found->folded.newest = newestOf(entries);
            found->folded.pendingFold
                = [this, entries](FoldedEntries &folded) { folded = foldAll(entries); };
        }
    }
    return *found;
}

void SearchFolding::startThreads()
{
    QThreadPool *pool = searchPool();
    const int count = pool->maxThreadCount() - pool->activeThreadCount();
    if (count <= 0)
        return;
    // Each job holds its thread until all have started (or briefly), so that each starts a
    // thread of its own instead of the first thread taking them all in turn.
    const auto started = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, count] {
            started->release();
            if (started->tryAcquire(count, 20))
                started->release(count);
        });
    }
}

void SearchFolding::Places::hold(const QList<model::Workspace> &workspaces)
{
    if (held.size() == workspaces.size() && held.constData() == workspaces.constData())
        return;
    held = workspaces;
    listed = 0;
    total = 0;
    for (const model::Workspace &workspace : workspaces)
        total += workspace.threads.size();
    first.clear();
    first.reserve(total);
    sameID.clear();
    sameID.reserve(size_t(total));
}

void SearchFolding::Places::add(const QUuid &id)
{
    const qsizetype at = listed++;
    sameID.push_back(-1);
    const auto known = first.constFind(id);
    if (known == first.cend()) {
        first.insert(id, at);
        return;
    }
    qsizetype last = *known;
    while (sameID[size_t(last)] >= 0)
        last = sameID[size_t(last)];
    sameID[size_t(last)] = at;
}

void SearchFolding::Places::listAll()
{
    qsizetype at = 0;
    for (const model::Workspace &workspace : std::as_const(held)) {
        const qsizetype count = workspace.threads.size();
        for (qsizetype t = std::max<qsizetype>(0, listed - at); t < count; ++t)
            add(workspace.threads.at(t).id);
        at += count;
    }
}

void SearchFolding::placesOf(const QList<model::Workspace> &workspaces, const QUuid &id,
    QVarLengthArray<qsizetype, 2> &places)
{
    m_places.hold(workspaces);
    if (m_places.listed < m_places.total)
        m_places.listAll();
    const auto found = m_places.first.constFind(id);
    if (found == m_places.first.cend())
        return;
    for (qsizetype at = *found; at >= 0; at = m_places.sameID[size_t(at)])
        places.append(at);
}

qsizetype SearchFolding::listAhead(
    const QList<model::Workspace> &workspaces, qsizetype from, qint64 milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (const model::Workspace &workspace : workspaces)
        total += workspace.threads.size();
    m_threads.reserve(total);
    // The conversations' places too, as they are listed.
    m_places.hold(workspaces);
    qsizetype at = 0;
    qsizetype listed = 0;
    for (const model::Workspace &workspace : workspaces) {
        const qsizetype count = workspace.threads.size();
        if (at + count <= from) {
            at += count;
            continue;
        }
        // The names too, folded once ahead of the first keystroke.
        names(workspace);
        for (qsizetype t = std::max<qsizetype>(0, from - at); t < count; ++t) {
            localThread(workspace.threads.at(t), true);
            if (m_places.listed == at + t)
                m_places.add(workspace.threads.at(t).id);
            // The clock is read every few conversations: each costs about a microsecond.
            if ((++listed & 63) == 0 && timer.elapsed() >= milliseconds)
                return at + t + 1 < total ? at + t + 1 : -1;
        }
        at += count;
    }
    return -1;
}

void SearchFolding::noteNeedle(const QByteArray &needle)
{
    m_needle = needle;
    // Scans for an earlier query that have not started are dropped: nobody waits for them.
    QList<BackgroundQueue::Scan> dropped;
    {
        QMutexLocker lock(&m_backgroundQueue->mutex);
        m_backgroundQueue->needle = needle;
        QList<BackgroundQueue::Scan> &scans = m_backgroundQueue->scans;
        for (qsizetype i = 0; i < scans.size();) {
            if (scans.at(i).needle != needle)
                dropped.append(scans.takeAt(i));
            else
                ++i;
        }
    }
    for (qsizetype i = 0; i < m_startingScans.size();) {
        if (m_startingScans.at(i).needle != needle)
            dropped.append(m_startingScans.takeAt(i));
        else
            ++i;
    }
    m_backgroundWaiting->fetch_sub(dropped.size());
    for (const BackgroundQueue::Scan &scan : std::as_const(dropped)) {
        const auto found = m_threads.find(scan.threadID);
        if (found != m_threads.end() && found->folded.scanning == scan.needle)
            found->folded.scanning.clear();
    }
}

bool SearchFolding::scanLater(
    const model::ChatThread &thread, FoldedEntries &folded, const QByteArray &needle)
{
    // Only whole folds made from stored bytes on the palette's threads: their owner shows
    // hits as they join. The others are searched where they are asked for.
    if (!m_backgroundFolded || needle.isEmpty() || folded.trimmed || folded.waiting
        || folded.pendingFold || !folded.stored.isStored() || folded.lastNeedle == needle
        || narrowsToNothing(folded, needle))
        return false;
    if (folded.scanning == needle)
        return true; // on its way
    folded.scanning = needle;
    m_backgroundWaiting->fetch_add(1);
    m_startingScans.append(
        { thread.id, folded.text, folded.starts, folded.lastNeedle, folded.lastHits, needle });
    return true;
}

void SearchFolding::startBackgroundFold(
    const QUuid &threadID, const model::ChatEntryList &list, qint64 priority)
{
    m_backgroundWaiting->fetch_add(1);
    m_starting.append({ threadID, list, priority });
}

void SearchFolding::flushBackgroundFolds()
{
    if (m_starting.isEmpty() && m_startingScans.isEmpty())
        return;
    // One queue, drained by as many jobs as the palette's pool has threads: a first search
    // over thousands of stored conversations hands them over without a job each. The
    // newest conversations go first: they hold the hits a list shows first.
    const auto queue = m_backgroundQueue;
    const auto newer = [](const BackgroundQueue::Job &a, const BackgroundQueue::Job &b) {
        return a.priority > b.priority;
    };
    // The queue is kept in order: the new jobs are sorted here and merged in under the
    // lock, ahead of none of equal priority. Sorting the whole queue again cost the
    // window's thread milliseconds while a first search's thousands of folds waited.
    std::stable_sort(m_starting.begin(), m_starting.end(), newer);
    int starting = 0;
    {
        QMutexLocker lock(&queue->mutex);
        if (!m_starting.isEmpty()) {
            if (queue->waiting.isEmpty()) {
                queue->waiting = std::move(m_starting);
            } else if (!newer(m_starting.constFirst(), queue->waiting.constLast())) {
                queue->waiting.append(std::move(m_starting));
            } else {
                QList<BackgroundQueue::Job> merged;
                merged.reserve(queue->waiting.size() + m_starting.size());
                std::merge(std::make_move_iterator(queue->waiting.begin()),
                    std::make_move_iterator(queue->waiting.end()),
                    std::make_move_iterator(m_starting.begin()),
                    std::make_move_iterator(m_starting.end()), std::back_inserter(merged), newer);
                queue->waiting = std::move(merged);
            }
        }
        queue->scans.append(std::move(m_startingScans));
        starting = std::max(0, searchPool()->maxThreadCount() - queue->workers);
        starting = int(std::min<qsizetype>(starting, queue->waiting.size() + queue->scans.size()));
        queue->workers += starting;
    }
    m_starting.clear();
    m_startingScans.clear();
    // The jobs fold with a copy of the locale and touch nothing of this object; results
    // come back on the main thread, where this object is checked to be alive.
    const QLocale locale = m_locale;
    const auto alive = m_alive;
    const auto waiting = m_backgroundWaiting;
    const int hitsKept = m_hitsKept;
    const bool bounded = m_foldBudget < std::numeric_limits<qsizetype>::max();
    for (int i = 0; i < starting; ++i) {
        searchPool()->start([this, queue, alive, waiting, locale, hitsKept, bounded] {
            const SearchFolding folder(locale);
            model::ChatEntryList last;
            for (;;) {
                BackgroundQueue::Job job;
                std::optional<BackgroundQueue::Scan> scan;
                QByteArray needle;
                {
                    QMutexLocker lock(&queue->mutex);
                    if ((queue->waiting.isEmpty() && queue->scans.isEmpty()) || !alive->load()) {
                        waiting->fetch_sub(queue->waiting.size() + queue->scans.size());
                        queue->waiting.clear();
                        queue->scans.clear();
                        --queue->workers;
                        break;
                    }
                    // A keystroke waits for its scans: they go before the folds.
                    if (!queue->scans.isEmpty())
                        scan = queue->scans.takeFirst();
                    else
                        job = queue->waiting.takeFirst();
                    needle = queue->needle;
                }
                if (scan) {
                    // A scan for a query typed over since comes back unsearched.
                    if (scan->needle == needle) {
                        FoldedEntries folded;
                        folded.text = scan->text;
                        folded.starts = scan->starts;
                        folded.lastNeedle = scan->lastNeedle;
                        folded.lastHits = std::move(scan->lastHits);
                        search(folded, scan->needle);
                        scan->lastHits = std::move(folded.lastHits);
                        scan->done = true;
                    }
                    bool post = false;
                    {
                        QMutexLocker lock(&queue->mutex);
                        queue->scanned.append(std::move(*scan));
                        post = !std::exchange(queue->installPosted, true);
                    }
                    if (post) {
                        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive] {
                            if (alive->load())
                                installFolded();
                        });
                    }
                    continue;
                }
                last = job.list;
                FoldedEntries folded = folder.foldStored(job.list);
                search(folded, needle);
                FoldedEntries cut = bounded ? trimmed(folded, hitsKept) : FoldedEntries();
                bool post = false;
                {
                    QMutexLocker lock(&queue->mutex);
                    queue->done.append({ std::move(job), std::move(folded), std::move(cut) });
                    post = !std::exchange(queue->installPosted, true);
                }
                if (post) {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive] {
                        if (alive->load())
                            installFolded();
                    });
                }
            }
            // Each transcript is far smaller than the blocks the mapping gives back, so the
            // stored list read for the folds is given back whole once the queue is drained.
            if (const auto file = last.storedBytes().file)
                file->release(file->data(), file->data() + file->size());
#ifdef __GLIBC__
            // The transcripts decoded for the folds were freed on these threads: their
            // memory goes back too (here, not on the main thread: it takes a while).
            if (last.stored())
                malloc_trim(0);
#endif
        });
    }
}

void SearchFolding::installFolded()
{
    const auto queue = m_backgroundQueue;
    QList<BackgroundQueue::Done> batch;
    QList<BackgroundQueue::Scan> scanned;
    {
        QMutexLocker lock(&queue->mutex);
        batch = std::move(queue->done);
        queue->done.clear();
        scanned = std::move(queue->scanned);
        queue->scanned.clear();
        queue->installPosted = false;
    }
    // A few milliseconds per event-loop turn: the rest waits for the next one.
    QElapsedTimer timer;
    timer.start();
    bool installed = false;
    bool scannedIn = false;
    // Scans first: each only hands over its hits, and a keystroke's search waits for them.
    for (BackgroundQueue::Scan &scan : scanned) {
        m_backgroundWaiting->fetch_sub(1);
        // What the scan held goes with the dropped texts when nothing else holds it.
        FoldedEntries held;
        held.text = std::move(scan.text);
        held.starts = std::move(scan.starts);
        const auto found = m_threads.find(scan.threadID);
        if (found != m_threads.end() && found->folded.scanning == scan.needle) {
            FoldedEntries &folded = found->folded;
            folded.scanning.clear();
            if (scan.done && !folded.trimmed && folded.text.constData() == held.text.constData()
                && folded.starts.constData() == held.starts.constData()) {
                folded.lastNeedle = scan.needle;
                held.lastHits = std::exchange(folded.lastHits, std::move(scan.lastHits));
            }
            // Searched again by the search that waits for it when the fold changed meanwhile.
            m_folded.append(scan.threadID);
            scannedIn = true;
        }
        if (held.text.isDetached())
            m_dropped.push_back(std::move(held));
    }
    qsizetype i = 0;
    for (; i < batch.size() && (i == 0 || timer.elapsed() < 4); ++i) {
        BackgroundQueue::Done &done = batch[i];
        m_backgroundWaiting->fetch_sub(1);
        const auto found = m_threads.find(done.job.threadID);
        if (found == m_threads.end() || found->entries.stored() != done.job.list.stored()
            || !found->folded.waiting)
            continue; // changed or dropped meanwhile
        // Past the bound a conversation keeps only its hits for the query it was folded
        // for.
        const qsizetype size = done.folded.bytes();
        uncount(done.job.threadID, *found);
        // Older conversations make room for a newer one, within the turn's few milliseconds:
        // past them the newer one is kept trimmed instead, which costs a fold again for
        // another query, never a hit.
        while (m_foldedBytes + size > m_foldBudget && !m_kept.empty()
            && m_kept.begin()->first < done.folded.newest && timer.elapsed() < 4) {
            const QUuid oldest = m_kept.begin()->second;
            const auto older = m_threads.find(oldest);
            if (older == m_threads.end()) {
                m_kept.erase(m_kept.begin());
                continue;
            }
            uncount(oldest, *older);
            trim(older->folded);
        }
        if (m_foldedBytes + size > m_foldBudget) {
            if (done.trimmed.trimmed)
                m_dropped.push_back(std::exchange(done.folded, std::move(done.trimmed)));
            else
                trim(done.folded);
        } else {
            found->counted = size;
            found->kept = true;
            found->keptNewest = done.folded.newest;
            m_foldedBytes += size;
            m_kept.emplace(done.folded.newest, done.job.threadID);
        }
        m_dropped.push_back(std::exchange(found->folded, std::move(done.folded)));
        m_folded.append(done.job.threadID);
        installed = true;
    }
    if (i < batch.size()) {
        QMutexLocker lock(&queue->mutex);
        batch.remove(0, i);
        batch.append(std::move(queue->done));
        queue->done = std::move(batch);
        if (!std::exchange(queue->installPosted, true)) {
            const auto alive = m_alive;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    if (alive->load())
                        installFolded();
                },
                Qt::QueuedConnection);
        }
    }
    releaseDropped();
    if (scannedIn && m_backgroundScanned)
        m_backgroundScanned();
    else if ((installed || scannedIn) && m_backgroundFolded)
        m_backgroundFolded();
}

SearchFolding::FoldedEntries &SearchFolding::entries(
    const remote::RemoteWorkspace &workspace, const remote::RemoteThread &thread)
{
    const QString key = workspace.id + QLatin1Char(':') + thread.id;
    auto found = m_hostThreads.find(key);
    const QString last = thread.entries.isEmpty() ? QString() : thread.entries.constLast().text;
    const bool fresh = found != m_hostThreads.end() && found->updatedAt == thread.updatedAt
        && found->count == thread.entries.size() && found->lastText == last;
    if (!fresh) {
        found = m_hostThreads.insert(
            key, HostThread { thread.updatedAt, thread.entries.size(), last, {}, 0 });
        found->folded.newest = newestOf(thread.entries);
        found->folded.pendingFold = [this, entries = thread.entries](
                                        FoldedEntries &folded) { folded = foldAll(entries); };
    }
    found->pass = m_pass;
    return found->folded;
}

void SearchFolding::prepare(const QList<FoldedEntries *> &conversations, const QByteArray &needle)
{
    // Two conversations with one id (a repeated id in a host's snapshot) share a fold: it
    // is prepared once, never by two threads at a time.
    QList<FoldedEntries *> distinct = conversations;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    parallelFor(distinct.size(), [&](qsizetype i) {
        FoldedEntries &folded = *distinct.at(i);
        foldPending(folded);
        search(folded, needle);
    });
}

bool SearchFolding::foldAhead(int count)
{
    QList<FoldedEntries *> waiting;
    bool more = false;
    const auto collect = [&](auto &table) {
        for (auto &conversation : table) {
            if (!conversation.folded.pendingFold)
                continue;
            if (waiting.size() == count) {
                more = true;
                return;
            }
            waiting.append(&conversation.folded);
        }
    };
    collect(m_threads);
    if (!more)
        collect(m_hostThreads);
    parallelFor(waiting.size(), [&](qsizetype i) { foldPending(*waiting.at(i)); });
    return more;
}

bool SearchFolding::foldAheadFor(qint64 milliseconds)
{
    const int batch = std::max(1, searchPool()->maxThreadCount());
    const qint64 budget = milliseconds * 1000000;
    QElapsedTimer turn;
    turn.start();
    qint64 longest = 0;
    for (;;) {
        const qint64 started = turn.nsecsElapsed();
        if (!foldAhead(batch))
            return false;
        const qint64 now = turn.nsecsElapsed();
        longest = std::max(longest, now - started);
        // Another batch like the longest yet would end the turn late.
        if (now + longest > budget)
            return true;
    }
}

bool SearchFolding::searchAhead(qsizetype bytes)
{
    const QByteArray needle = m_needle;
    if (needle.isEmpty())
        return false;
    QList<FoldedEntries *> batch;
    qsizetype taken = 0;
    bool more = false;
    const auto collect = [&](auto &table) {
        for (auto &conversation : table) {
            FoldedEntries &folded = conversation.folded;
            // Only whole folds, searched nowhere else: the others are folded, trimmed or
            // scanned first, and a keystroke takes them in as it does now.
            if (folded.pendingFold || folded.waiting || folded.trimmed || !folded.scanning.isEmpty()
                || folded.lastNeedle == needle || folded.text.size() > bytes
                || narrowsToNothing(folded, needle))
                continue;
            if (taken + folded.text.size() > bytes) {
                more = true;
                return;
            }
            taken += folded.text.size();
            batch.append(&folded);
        }
    };
    collect(m_threads);
    if (!more)
        collect(m_hostThreads);
    parallelFor(batch.size(), [&](qsizetype i) { search(*batch.at(i), needle); });
    return more;
}

namespace {

// How often each byte comes in folded prose, most common last: lower-case English letters
// by frequency after the space; bytes of other scripts' UTF-8 in between.
struct ByteRanks
{
    std::array<quint8, 256> rank {};
    constexpr ByteRanks()
    {
        for (int b = 0; b < 256; ++b)
            rank[b] = b < 0x20 ? 0 : (b >= 0x80 ? 100 : 60);
        constexpr char common[] = " etaoinshrdlcumwfgypbvkjxqz";
        for (int i = 0; common[i]; ++i)
            rank[quint8(common[i])] = quint8(255 - i);
    }
};
constexpr ByteRanks kByteRanks;

} // namespace

qsizetype SearchFolding::find(
    const char *text, qsizetype from, qsizetype to, const QByteArray &needle)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return from <= to ? from : -1;
    if (to - from < length)
        return -1;
    // Past a few bytes the C library's substring search skips ahead well; for a short
    // needle it reads every byte, where scanning for the needle's rarest byte with memchr
    // (the C library's fastest scan) and checking around each sighting is about twice as
    // fast on prose.
    if (length > 4) {
        const void *found
            = ::memmem(text + from, size_t(to - from), needle.constData(), size_t(length));
        return found ? static_cast<const char *>(found) - text : -1;
    }
    qsizetype rare = 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (kByteRanks.rank[quint8(needle.at(i))] < kByteRanks.rank[quint8(needle.at(rare))])
            rare = i;
    }
    const char byte = needle.at(rare);
    // A sighting at `at` means a candidate starting at `at - rare`.
    for (qsizetype at = from + rare; at <= to - length + rare;) {
        const void *seen = std::memchr(text + at, byte, size_t(to - length + rare + 1 - at));
        if (!seen)
            return -1;
        const qsizetype sighting = static_cast<const char *>(seen) - text;
        const qsizetype start = sighting - rare;
        if (std::memcmp(text + start, needle.constData(), size_t(length)) == 0)
            return start;
        at = sighting + 1;
    }
    return -1;
}

const QList<qsizetype> &SearchFolding::search(FoldedEntries &folded, const QByteArray &needle)
{
    foldPending(folded);
    // Prepared already.
    if (!needle.isEmpty() && needle == folded.lastNeedle)
        return folded.lastHits;
    if (narrowsToNothing(folded, needle)) {
        folded.lastNeedle = needle;
        return folded.lastHits;
    }
    if (folded.trimmed) {
        static const QList<qsizetype> none;
        return none; // its texts are gone: folded again first (see stale())
    }
    if (needle.isEmpty()) {
        folded.lastNeedle.clear();
        folded.lastHits.clear();
        return folded.lastHits;
    }
    const char *text = folded.text.constData();
    const qsizetype size = folded.text.size();
    const qsizetype count = folded.starts.size();
    auto endOf = [&](qsizetype k) { return k + 1 < count ? folded.starts.at(k + 1) : size; };
    auto search = [&](qsizetype from, qsizetype to) { return find(text, from, to, needle); };
    if (!folded.lastNeedle.isEmpty() && needle.startsWith(folded.lastNeedle)) {
        // Typing on narrows the last hits in place: a new list as long as a long
        // conversation's hits would cost more in fresh pages than the scan itself.
        QList<qsizetype> &hits = folded.lastHits;
        qsizetype kept = 0;
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const qsizetype k = hits.at(i);
            if (search(folded.starts.at(k), endOf(k)) >= 0)
                hits[kept++] = k;
        }
        hits.resize(kept);
        folded.lastNeedle = needle;
        return hits;
    }
    QList<qsizetype> hits;
    {
        qsizetype from = 0;
        while (from < size) {
            const qsizetype at = search(from, size);
            if (at < 0)
                break;
            // The entry that holds the hit; the search goes on after it: one hit per entry.
            const auto next = std::upper_bound(folded.starts.begin(), folded.starts.end(), at);
            const qsizetype k = (next - folded.starts.begin()) - 1;
            hits.append(k);
            from = endOf(k);
        }
    }
    folded.lastNeedle = needle;
    folded.lastHits = std::move(hits);
    return folded.lastHits;
}

void SearchFolding::sweep()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->pass != m_pass) {
            uncount(it.key(), *it);
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_hostThreads.begin(); it != m_hostThreads.end();) {
        if (it->pass != m_pass)
            it = m_hostThreads.erase(it);
        else
            ++it;
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->pass != m_pass)
            it = m_names.erase(it);
        else
            ++it;
    }
    if (m_entries.size() > 2 * m_used + 4096) {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->pass != m_pass)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    ++m_pass;
    m_used = 0;
}

QString SearchFolding::foldWithoutDiacritics(const QString &text, QList<qsizetype> *positions) const
{
    QString folded;
    folded.reserve(text.size());
    if (positions) {
        positions->clear();
        positions->reserve(text.size() + 1);
    }
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (m_asciiFastPath && c.unicode() < 0x80) {
            folded.append(c.toLower());
            if (positions)
                positions->append(i);
            ++i;
            continue;
        }
        const qsizetype width = (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString decomposed = text.mid(i, width).normalized(QString::NormalizationForm_D);
        QString kept;
        for (qsizetype k = 0; k < decomposed.size(); ++k) {
            const QChar d = decomposed.at(k);
            if (d.isMark())
                continue;
            kept.append(d);
        }
        const QString lowered = m_locale.toLower(kept);
        for (qsizetype k = 0; k < lowered.size(); ++k) {
            folded.append(lowered.at(k));
            if (positions)
                positions->append(i);
        }
        i += width;
    }
    if (positions)
        positions->append(text.size());
    return folded;
}

} // namespace kestrove::ui::palette
