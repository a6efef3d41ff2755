#include "ui/palette/CommandPaletteSearch.h"

#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "ui/common/BestHits.h"
#include "ui/common/SearchFolding.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace kestrove::ui::palette {

using model::ChatEntryKind;

QString CommandPaletteSearchMatch::id() const
{
    const QString workspace = model::uuidText(workspaceID);
    if (entryID)
        return QStringLiteral("message:") + workspace + QLatin1Char(':') + *entryID;
    if (threadID)
        return QStringLiteral("task:") + workspace + QLatin1Char(':') + model::uuidText(*threadID);
    return QStringLiteral("project:") + workspace;
}

namespace CommandPaletteSearch {

namespace {

const QString kImportedSession = QStringLiteral("imported session");
// The most conversations a join's wave reads between two looks at the clock.
constexpr qsizetype kJoinWave = 64;
const QString kDot = QStringLiteral(" \u00b7 ");

} // namespace

namespace {

// Hits are kept light while the scan runs (a keystroke may find every message); only the
// `limit` that survive the sort become matches with texts and excerpts.
struct Hit
{
    int rank = 0; // messages, then conversations, then projects
    qint64 date = 0;
    ScanPosition order;
    int entry = -1;
};
// Equal keys keep the order of the scan, as a stable sort would.
struct Before
{
    bool operator()(const Hit &a, const Hit &b) const
    {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.date != b.date)
            return a.date > b.date;
        return a.order < b.order;
    }
};

} // namespace

struct LocalSearch::State
{
    State(
        const QList<model::Workspace> &list, const QString &text, int count, SearchFolding &shared)
        : workspaces(list)
        , query(text)
        , q(text.trimmed())
        , limit(count)
        , folding(shared)
        , best(std::max(0, count), Before())
    {
    }

    const QList<model::Workspace> workspaces;
    const QString query;
    const QString q;
    const int limit;
    SearchFolding &folding;
    QString folded;
    QByteArray needle;
    BestHits<Hit, Before> best;
    // Each conversation's state by its place (every workspace's conversations counted in
    // order): being folded or searched in the background when searched, and in the last
    // wave of the walk. Flags by place, not sets by id: a first search finds thousands of
    // conversations still being folded, and hashing each id cost the keystroke
    // milliseconds.
    enum : quint8 { awaited = 1, inScanWave = 2 };
    std::vector<quint8> state;
    std::vector<qsizetype> workspaceStarts; // each workspace's first place, then the end
    qsizetype awaitedCount = 0;
    qsizetype scanWaveCount = 0;
    // The conversations whose folds came in and wait to be taken in.
    QList<QUuid> arrived;
    // The way through the conversations, newest first, and the conversations of its last
    // wave still searched on the palette's threads: it goes on once they have all joined.
    SearchFolding::NewestFirst walk;
    qsizetype place(const SearchFolding::Conversation &c) const
    {
        return workspaceStarts[size_t(c.workspace)] + c.thread;
    }
    SearchFolding::Conversation conversationAt(qsizetype at) const
    {
        const auto next = std::upper_bound(workspaceStarts.begin(), workspaceStarts.end(), at);
        const int w = int(next - workspaceStarts.begin()) - 1;
        return { w, int(at - workspaceStarts[size_t(w)]) };
    }
    void addToScanWave(const SearchFolding::Conversation &c)
    {
        quint8 &flags = state[size_t(place(c))];
        if (!(flags & inScanWave)) {
            flags |= inScanWave;
            ++scanWaveCount;
        }
    }
    void leaveScanWave(const SearchFolding::Conversation &c)
    {
        quint8 &flags = state[size_t(place(c))];
        if (flags & inScanWave) {
            flags &= ~inScanWave;
            --scanWaveCount;
        }
    }
    // Matches already made, by their hit: a batch that joins does not redo the others.
    std::map<ScanPosition, CommandPaletteSearchMatch> made;

    // No message of a conversation whose newest is `newest` could be listed any more.
    bool enough(qint64 newest) const
    {
        return best.full() && best.worst().rank == 0 && best.worst().date > newest;
    }
    bool take(const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold)
    {
        bool kept = false;
        SearchFolding::find(fold, needle, [&](int i, qint64 date) {
            kept |= best.offer({ 0, date, { c.workspace, c.thread, i }, i });
        });
        return kept;
    }
    CommandPaletteSearchMatch make(const Hit &hit);
    // Goes on through the conversations once the last wave's scans have joined; true when
    // the listed hits changed.
    bool walkOn(const QElapsedTimer &timer, qint64 milliseconds);
    // The walk stopped for the join's time and goes on at the next.
    bool walkPaused() const { return scanWaveCount == 0 && !walk.finished(); }
    void skip(const SearchFolding::Conversation &c)
    {
        quint8 &flags = state[size_t(place(c))];
        if (!(flags & awaited)) {
            flags |= awaited;
            ++awaitedCount;
        }
    }
};

bool LocalSearch::State::walkOn(const QElapsedTimer &timer, qint64 milliseconds)
{
    if (scanWaveCount > 0 || walk.finished())
        return false;
    bool changed = false;
    folding.continueNewestFirst(
        workspaces, needle,
        [&](const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold) {
            changed |= take(c, fold);
        },
        [&](qint64 newestLeft) { return enough(newestLeft); },
        [&](const SearchFolding::Conversation &c) {
            skip(c);
            addToScanWave(c);
        },
        walk,
        // One wave at least, so that each join goes on.
        [&, first = true]() mutable {
            return !std::exchange(first, false) && timer.elapsed() >= milliseconds;
        },
        kJoinWave);
    return changed;
}

LocalSearch::LocalSearch(const QList<model::Workspace> &workspaces, const QString &query, int limit,
    SearchFolding &folding)
    : d(std::make_unique<State>(workspaces, query, limit, folding))
{
}

LocalSearch::~LocalSearch() = default;

const QList<model::Workspace> &LocalSearch::workspaces() const
{
    return d->workspaces;
}

const QString &LocalSearch::query() const
{
    return d->query;
}

void LocalSearch::run()
{
    State &s = *d;
    if (s.q.isEmpty() || s.limit <= 0)
        return;
    SearchFolding &folding = s.folding;
    s.folded = folding.fold(s.q);
    s.needle = s.folded.toUtf8();
    const QString &folded = s.folded;
    // What came in so far is searched below; later arrivals join.
    folding.takeFolded();
    // The provider texts, folded once: a handful of providers, thousands of conversations.
    QVarLengthArray<std::pair<model::AgentProvider, bool>, 8> providerHit;
    const auto providerMatches = [&](model::AgentProvider provider) {
        for (const auto &[known, hit] : providerHit) {
            if (known == provider)
                return hit;
        }
        const auto descriptor = model::ProviderRegistry::descriptor(provider);
        const bool hit = folding.fold(descriptor.label + QLatin1Char(' ') + descriptor.shortLabel)
                             .contains(folded);
        providerHit.append({ provider, hit });
        return hit;
    };
    const bool importedHit = kImportedSession.contains(folded);
    // Projects and conversations by their names, folded once while they stay the same.
    QList<int> titleHits;
    for (int w = 0; w < s.workspaces.size(); ++w) {
        const model::Workspace &workspace = s.workspaces.at(w);
        const SearchFolding::FoldedNames &names = folding.names(workspace);
        // A project without conversations sorts as the oldest.
        if (names.name.contains(folded) || names.path.contains(folded))
            s.best.offer({ 2, names.latest, { w, -1, -1 }, -1 });
        names.titleHits(folded, titleHits);
        qsizetype next = 0;
        for (int t = 0; t < workspace.threads.size(); ++t) {
            const model::ChatThread &thread = workspace.threads.at(t);
            bool taskHit = next < titleHits.size() && titleHits.at(next) == t;
            if (taskHit)
                ++next;
            taskHit = taskHit || (thread.lastProvider && providerMatches(*thread.lastProvider))
                || (thread.importedSession && importedHit);
            if (taskHit)
                s.best.offer({ 1, names.updated.at(t), { w, t, -1 }, -1 });
        }
    }
    qsizetype conversations = 0;
    for (const model::Workspace &workspace : s.workspaces)
        conversations += workspace.threads.size();
    folding.reserve(conversations);
    s.workspaceStarts.reserve(size_t(s.workspaces.size() + 1));
    s.workspaceStarts.push_back(0);
    for (const model::Workspace &workspace : s.workspaces)
        s.workspaceStarts.push_back(s.workspaceStarts.back() + workspace.threads.size());
    s.state.assign(size_t(conversations), 0);
    // Messages, newest conversations first, until no older message could be listed.
    folding.searchNewestFirst(
        s.workspaces, s.needle,
        [&](const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold) {
            s.take(c, fold);
        },
        [&](qint64 newestLeft) { return s.enough(newestLeft); },
        [&](const SearchFolding::Conversation &c) { s.skip(c); },
        [&](const SearchFolding::Conversation &c) {
            s.skip(c);
            s.addToScanWave(c);
        },
        s.walk);
}

bool LocalSearch::joinWaiting() const
{
    return !d->arrived.isEmpty() || d->walkPaused();
}

bool LocalSearch::join(qint64 milliseconds)
{
    State &s = *d;
    s.arrived.append(s.folding.takeFolded());
    QElapsedTimer timer;
    timer.start();
    if (s.awaitedCount == 0) {
        s.arrived.clear();
        return s.walkOn(timer, milliseconds);
    }
    bool changed = false;
    qsizetype i = 0;
    QVarLengthArray<qsizetype, 2> places;
    for (; i < s.arrived.size() && (i == 0 || timer.elapsed() < milliseconds); ++i) {
        places.clear();
        s.folding.placesOf(s.workspaces, s.arrived.at(i), places);
        for (const qsizetype at : std::as_const(places)) {
            quint8 &flags = s.state[size_t(at)];
            if (!(flags & State::awaited))
                continue;
            flags &= ~State::awaited;
            --s.awaitedCount;
            const SearchFolding::Conversation c = s.conversationAt(at);
            const model::ChatThread &thread = s.workspaces.at(c.workspace).threads.at(c.thread);
            SearchFolding::FoldedEntries &fold
                = s.folding.entries(s.workspaces.at(c.workspace), thread);
            if (fold.waiting) {
                s.skip(c);
                continue;
            }
            if (s.enough(fold.newest)) {
                s.leaveScanWave(c);
                continue;
            }
            if (s.folding.scanLater(thread, fold, s.needle)) {
                s.skip(c); // searched again on the palette's threads
                continue;
            }
            if (SearchFolding::stale(fold, s.needle)) {
                // Folded for an earlier query and kept trimmed: folded again.
                if (s.folding.refold(thread))
                    s.skip(c);
                else
                    s.leaveScanWave(c);
                continue;
            }
            s.leaveScanWave(c);
            SearchFolding::prepare({ &fold }, s.needle);
            changed |= s.take(c, fold);
        }
    }
    s.arrived.remove(0, i);
    changed |= s.walkOn(timer, milliseconds);
    s.folding.flushBackgroundFolds();
    return changed;
}

CommandPaletteSearchMatch LocalSearch::State::make(const Hit &hit)
{
    const model::Workspace &workspace = workspaces.at(hit.order.workspace);
    CommandPaletteSearchMatch match;
    match.workspaceID = workspace.id;
    if (hit.rank == 2) {
        match.kind = CommandPaletteSearchMatch::Kind::project;
        match.title = workspace.name;
        match.detail = workspace.path;
        match.date = hit.date == std::numeric_limits<qint64>::min()
            ? QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
            : QDateTime::fromMSecsSinceEpoch(hit.date, Qt::UTC);
        return match;
    }
    const model::ChatThread &thread = workspace.threads.at(hit.order.thread);
    if (hit.rank == 1) {
        match.kind = CommandPaletteSearchMatch::Kind::task;
        match.threadID = thread.id;
        match.title = thread.title;
        match.detail = workspace.name;
        if (thread.lastProvider)
            match.detail
                += kDot + model::ProviderRegistry::descriptor(*thread.lastProvider).shortLabel;
        if (thread.importedSession)
            match.detail += kDot + QStringLiteral("Imported session");
        match.provider = thread.lastProvider;
        match.date = thread.updatedAt;
        return match;
    }
    // A transcript still in its stored bytes is not decoded for one row: its entry is read
    // alone, through the fold made from those bytes.
    std::optional<model::ChatEntry> alone;
    if (!thread.entries.isDecoded()) {
        const SearchFolding::FoldedEntries &fold = folding.entries(workspace, thread);
        if (fold.stored.stored() == thread.entries.stored())
            alone = SearchFolding::storedEntry(fold, hit.entry);
    }
    const model::ChatEntry &entry = alone ? *alone : thread.entries.at(hit.entry);
    match.kind = CommandPaletteSearchMatch::Kind::message;
    match.entryKind = entry.kind;
    match.threadID = thread.id;
    match.entryID = entry.id;
    match.title = thread.title;
    match.detail = snippet(entry.text, q);
    match.provider = entry.provider ? entry.provider : thread.lastProvider;
    match.date = entry.createdAt;
    return match;
}

QList<CommandPaletteSearchMatch> LocalSearch::matches()
{
    State &s = *d;
    const std::vector<Hit> hits = s.best.sorted();
    std::map<ScanPosition, CommandPaletteSearchMatch> made;
    QList<CommandPaletteSearchMatch> result;
    result.reserve(qsizetype(hits.size()));
    for (const Hit &hit : hits) {
        const auto known = s.made.find(hit.order);
        CommandPaletteSearchMatch match
            = known != s.made.end() ? std::move(known->second) : s.make(hit);
        result.append(match);
        made.emplace(hit.order, std::move(match));
    }
    s.made = std::move(made);
    return result;
}

QList<CommandPaletteSearchMatch> matches(const QList<model::Workspace> &workspaces,
    const QString &query, int limit, SearchFolding *shared)
{
    if (query.trimmed().isEmpty() || limit <= 0)
        return {};
    SearchFolding own;
    SearchFolding &folding = shared ? *shared : own;
    LocalSearch search(workspaces, query, limit, folding);
    search.run();
    QList<CommandPaletteSearchMatch> result = search.matches();
    if (!shared)
        folding.sweep(); // after the rows: the hits point into the folds
    return result;
}

} // namespace CommandPaletteSearch

} // namespace kestrove::ui::palette
