#include "ui/palette/CommandPaletteSearch.h"

#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "ui/palette/BestHits.h"
#include "ui/palette/SearchFolding.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <limits>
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
const QString kDot = QStringLiteral(" \u00b7 ");

// Boundaries of user-perceived characters: offsets[k] is where character k starts.
QList<qsizetype> graphemeStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    while (at < text.size()) {
        starts.append(at);
        at = finder.toNextBoundary();
        if (at < 0)
            break;
    }
    return starts;
}

} // namespace

bool contains(const QString &text, const QString &foldedQuery, SearchFolding &folding)
{
    return folding.cached(text).contains(foldedQuery);
}

QList<CommandPaletteSearchMatch> matches(const QList<model::Workspace> &workspaces,
    const QString &query, int limit, SearchFolding *shared)
{
    QList<CommandPaletteSearchMatch> result;
    const QString q = query.trimmed();
    if (q.isEmpty() || limit <= 0)
        return result;
    SearchFolding own;
    SearchFolding &folding = shared ? *shared : own;
    const QString folded = folding.fold(q);
    const QByteArray needle = folded.toUtf8();

    // Hits are kept light while the scan runs (a keystroke may find every message); only
    // the `limit` that survive the sort become matches with texts and excerpts.
    struct Hit
    {
        int rank = 0; // messages, then conversations, then projects
        qint64 date = 0;
        ScanPosition order;
        const model::Workspace *workspace = nullptr;
        const model::ChatThread *thread = nullptr;
        int entry = -1;
        // Messages: the conversation's fold, which can read the entry from stored bytes.
        const SearchFolding::FoldedEntries *fold = nullptr;
    };
    // Equal keys keep the order of the scan, as a stable sort would.
    const auto before = [](const Hit &a, const Hit &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.date != b.date)
            return a.date > b.date;
        return a.order < b.order;
    };
    BestHits<Hit, decltype(before)> best(limit, before);
    const qint64 distantPast = std::numeric_limits<qint64>::min();
    // Projects and conversations by their names.
    for (int w = 0; w < workspaces.size(); ++w) {
        const model::Workspace &workspace = workspaces.at(w);
        if (contains(workspace.name, folded, folding)
            || contains(workspace.path, folded, folding)) {
            // A project without conversations sorts as the oldest.
            qint64 latest = distantPast;
            for (const model::ChatThread &thread : workspace.threads)
                latest = std::max(latest, thread.updatedAt.toMSecsSinceEpoch());
            best.offer({ 2, latest, { w, -1, -1 }, &workspace, nullptr, -1 });
        }
        for (int t = 0; t < workspace.threads.size(); ++t) {
            const model::ChatThread &thread = workspace.threads.at(t);
            QString providerText;
            if (thread.lastProvider) {
                const auto descriptor = model::ProviderRegistry::descriptor(*thread.lastProvider);
                providerText = descriptor.label + QLatin1Char(' ') + descriptor.shortLabel;
            }
            const bool taskHit = contains(thread.title, folded, folding)
                || (!providerText.isEmpty() && folding.fold(providerText).contains(folded))
                || (thread.importedSession && kImportedSession.contains(folded));
            if (taskHit)
                best.offer({ 1, thread.updatedAt.toMSecsSinceEpoch(), { w, t, -1 }, &workspace,
                    &thread, -1 });
        }
    }
    // Messages, newest conversations first, until no older message could be listed.
    folding.searchNewestFirst(
        workspaces, needle,
        [&](const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold) {
            const model::Workspace &workspace = workspaces.at(c.workspace);
            const model::ChatThread &thread = workspace.threads.at(c.thread);
            SearchFolding::find(fold, needle, [&](int i, qint64 date) {
                best.offer(
                    { 0, date, { c.workspace, c.thread, i }, &workspace, &thread, i, &fold });
            });
        },
        [&](qint64 newestLeft) {
            return best.full() && best.worst().rank == 0 && best.worst().date > newestLeft;
        });
    const std::vector<Hit> hits = best.take();
    const qsizetype kept = qsizetype(hits.size());
    result.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        const Hit &hit = hits.at(size_t(i));
        CommandPaletteSearchMatch match;
        match.workspaceID = hit.workspace->id;
        if (hit.rank == 2) {
            match.kind = CommandPaletteSearchMatch::Kind::project;
            match.title = hit.workspace->name;
            match.detail = hit.workspace->path;
            match.date = hit.date == distantPast
                ? QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
                : QDateTime::fromMSecsSinceEpoch(hit.date, Qt::UTC);
        } else if (hit.rank == 1) {
            const model::ChatThread &thread = *hit.thread;
            match.kind = CommandPaletteSearchMatch::Kind::task;
            match.threadID = thread.id;
            match.title = thread.title;
            match.detail = hit.workspace->name;
            if (thread.lastProvider)
                match.detail
                    += kDot + model::ProviderRegistry::descriptor(*thread.lastProvider).shortLabel;
            if (thread.importedSession)
                match.detail += kDot + QStringLiteral("Imported session");
            match.provider = thread.lastProvider;
            match.date = thread.updatedAt;
        } else {
            const model::ChatThread &thread = *hit.thread;
            // A transcript still in its stored bytes is not decoded for one row: its entry
            // is read alone.
            std::optional<model::ChatEntry> alone;
            if (!thread.entries.isDecoded() && hit.fold)
                alone = SearchFolding::storedEntry(*hit.fold, hit.entry);
            const model::ChatEntry &entry = alone ? *alone : thread.entries.at(hit.entry);
            match.kind = CommandPaletteSearchMatch::Kind::message;
            match.entryKind = entry.kind;
            match.threadID = thread.id;
            match.entryID = entry.id;
            match.title = thread.title;
            match.detail = snippet(entry.text, q);
            match.provider = entry.provider ? entry.provider : thread.lastProvider;
            match.date = entry.createdAt;
        }
        result.append(std::move(match));
    }
    if (!shared)
        folding.sweep(); // after the rows: the hits point into the folds
    return result;
}

QString snippet(const QString &text, const QString &query, const SnippetShape &shape)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString collapsed = text;
    collapsed.replace(whitespace, QStringLiteral(" "));

    const SearchFolding folding;
    QList<qsizetype> positions;
    const QString haystack = folding.foldWithoutDiacritics(collapsed, &positions);
    const QString needle = folding.foldWithoutDiacritics(query, nullptr);
    const qsizetype found = needle.isEmpty() ? -1 : haystack.indexOf(needle);

    const QList<qsizetype> starts = graphemeStarts(collapsed);
    const qsizetype total = starts.size();
    auto cut = [&](qsizetype from, qsizetype count) {
        const qsizetype begin = from < total ? starts.at(from) : collapsed.size();
        const qsizetype endIndex = from + count;
        const qsizetype end = endIndex < total ? starts.at(endIndex) : collapsed.size();
        return collapsed.mid(begin, end - begin);
    };
    if (found < 0)
        return cut(0, shape.unmatched);

    const qsizetype unit = positions.at(found);
    // Characters before the hit: the grapheme starts that lie before its first unit.
    const qsizetype before = std::lower_bound(starts.begin(), starts.end(), unit) - starts.begin();
    const qsizetype start = before > shape.before ? before - shape.before : 0;
    const qsizetype length = std::min<qsizetype>(shape.length, total - start);
    QString excerpt = cut(start, length);
    if (start != 0)
        excerpt.prepend(QChar(0x2026));
    if (start + length < total)
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace CommandPaletteSearch

} // namespace kestrove::ui::palette
