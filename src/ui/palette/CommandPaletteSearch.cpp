#include "ui/palette/CommandPaletteSearch.h"

#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "ui/palette/SearchFolding.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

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

int kindRank(CommandPaletteSearchMatch::Kind kind)
{
    switch (kind) {
    case CommandPaletteSearchMatch::Kind::message:
        return 0;
    case CommandPaletteSearchMatch::Kind::task:
        return 1;
    case CommandPaletteSearchMatch::Kind::project:
        return 2;
    }
    return 3;
}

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

    struct Hit
    {
        CommandPaletteSearchMatch match;
        const QString *text = nullptr; // the message text, excerpted only if kept
    };
    QList<Hit> hits;
    for (const model::Workspace &workspace : workspaces) {
        if (contains(workspace.name, folded, folding) || contains(workspace.path, folded, folding)) {
            CommandPaletteSearchMatch match;
            match.kind = CommandPaletteSearchMatch::Kind::project;
            match.workspaceID = workspace.id;
            match.title = workspace.name;
            match.detail = workspace.path;
            QDateTime latest;
            for (const model::ChatThread &thread : workspace.threads) {
                if (!latest.isValid() || thread.updatedAt > latest)
                    latest = thread.updatedAt;
            }
            // A project without conversations sorts as the oldest.
            match.date = latest.isValid()
                ? latest
                : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
            hits.append({ match, nullptr });
        }
        for (const model::ChatThread &thread : workspace.threads) {
            QString providerText;
            std::optional<model::ProviderDescriptor> descriptor;
            if (thread.lastProvider) {
                descriptor = model::ProviderRegistry::descriptor(*thread.lastProvider);
                providerText = descriptor->label + QLatin1Char(' ') + descriptor->shortLabel;
            }
            const bool taskHit = contains(thread.title, folded, folding)
                || (!providerText.isEmpty() && folding.fold(providerText).contains(folded))
                || (thread.importedSession && kImportedSession.contains(folded));
            if (taskHit) {
                CommandPaletteSearchMatch match;
                match.kind = CommandPaletteSearchMatch::Kind::task;
                match.workspaceID = workspace.id;
                match.threadID = thread.id;
                match.title = thread.title;
                match.detail = workspace.name;
                if (descriptor)
                    match.detail += kDot + descriptor->shortLabel;
                if (thread.importedSession)
                    match.detail += kDot + QStringLiteral("Imported session");
                match.provider = thread.lastProvider;
                match.date = thread.updatedAt;
                hits.append({ match, nullptr });
            }
            const QList<model::ChatEntry> &entries = thread.entries.list();
            SearchFolding::find(folding.entries(thread.id, entries), needle, [&](int i) {
                const model::ChatEntry &entry = entries.at(i);
                CommandPaletteSearchMatch match;
                match.kind = CommandPaletteSearchMatch::Kind::message;
                match.entryKind = entry.kind;
                match.workspaceID = workspace.id;
                match.threadID = thread.id;
                match.entryID = entry.id;
                match.title = thread.title;
                match.provider = entry.provider ? entry.provider : thread.lastProvider;
                match.date = entry.createdAt;
                hits.append({ match, &entry.text });
            });
        }
    }
    if (!shared)
        folding.sweep();
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        const int ra = kindRank(a.match.kind);
        const int rb = kindRank(b.match.kind);
        if (ra != rb)
            return ra < rb;
        return a.match.date > b.match.date;
    });
    const qsizetype kept = std::min<qsizetype>(limit, hits.size());
    result.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        Hit &hit = hits[i];
        if (hit.text)
            hit.match.detail = snippet(*hit.text, q);
        result.append(std::move(hit.match));
    }
    return result;
}

QString snippet(const QString &text, const QString &query)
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
        return cut(0, 150);

    const qsizetype unit = positions.at(found);
    // Characters before the hit: the grapheme starts that lie before its first unit.
    const qsizetype before = std::lower_bound(starts.begin(), starts.end(), unit) - starts.begin();
    const qsizetype start = before > 45 ? before - 45 : 0;
    const qsizetype length = std::min<qsizetype>(160, total - start);
    QString excerpt = cut(start, length);
    if (start != 0)
        excerpt.prepend(QChar(0x2026));
    if (start + length < total)
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace CommandPaletteSearch

} // namespace kestrove::ui::palette
