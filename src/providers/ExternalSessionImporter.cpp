/*
 * Folds a list of provider sessions into the user's workspaces. merge() indexes the existing
 * threads once, then walks the sessions newest first and either refreshes the thread that already
 * carries a session or builds a new one. Matches are positions from the time of indexing, so a
 * per-workspace count of added threads corrects them, with the thread id as the final check.
 * cleanedTitle() and importMessage() serve new threads only; refreshed threads keep their title
 * and entries.
 */
#include "providers/ExternalSessionImporter.h"

#include "model/ProviderRegistry.h"
#include "model/Uuid.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrove::providers::ExternalSessionImporter {

using model::AgentProvider;
using model::ChatThread;
using model::ExternalProviderSession;
using model::Workspace;

QString cleanedTitle(const QString &title, AgentProvider provider)
{
    // Every run of white space and line breaks becomes one space, none at the ends.
    const QString joined = title.simplified();
    if (joined.isEmpty())
        return model::ProviderRegistry::descriptor(provider).shortLabel
            + QStringLiteral(" session");
    if (joined.size() <= 88)
        return joined; // never more characters than code units
    // 88 user-perceived characters, so an emoji or an accent is never cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    int count = 0;
    qsizetype end = 0;
    while (count < 88) {
        const qsizetype next = finder.toNextBoundary();
        // toNextBoundary() answers -1 once the end is passed, so a title with more than 88 code
        // units but fewer than 88 characters is returned whole: 50 emoji of two code units each
        // are 100 units and stay uncut.
        if (next < 0)
            return joined;
        end = next;
        ++count;
    }
    return joined.left(end);
}

QString importMessage(const ExternalProviderSession &session)
{
    QString text = QStringLiteral("Imported from ") + session.sourceLabel
        + QStringLiteral(". Open this task to continue the provider's existing session; kestrove "
                         "will attach only when you use it.");
    if (session.activity == model::ExternalSessionActivity::active)
        text += QStringLiteral(" It may still be active in another app, so avoid sending from "
                               "both apps at the same time.");
    return text;
}

namespace {

// Where an indexed thread was found. The indexes can go stale while merge() adds threads, the id
// cannot, which is why both are kept.
struct Position
{
    qsizetype workspace = 0;
    qsizetype thread = 0; // index at the time the index was built
    QUuid threadID;
};

bool before(const Position &a, const Position &b)
{
    return a.workspace != b.workspace ? a.workspace < b.workspace : a.thread < b.thread;
}

} // namespace

ExternalSessionImportSummary merge(const QList<ExternalProviderSession> &sessions,
    QList<Workspace> &workspaces, const QDateTime &now)
{
    QList<ExternalProviderSession> ordered = sessions;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const ExternalProviderSession &a, const ExternalProviderSession &b) {
            return a.updatedAt > b.updatedAt;
        });
    ExternalSessionImportSummary summary;

    // One index per merge instead of a walk over every thread per session. A thread that
    // stores an id for a provider matches only that id; the legacy Grok field counts only
    // for threads without a Grok entry. The first thread in list order wins.
    QHash<QString, QHash<QString, Position>> byID; // provider raw value -> session id
    QHash<QString, Position> byLegacyGrokID;
    QHash<QString, qsizetype> byPath;
    for (qsizetype w = 0; w < workspaces.size(); ++w) {
        const Workspace &workspace = workspaces.at(w);
        byPath.insert(workspace.path, w); // replaced below to keep the first
        const auto &threads = workspace.threads;
        for (qsizetype t = 0; t < threads.size(); ++t) {
            const ChatThread &thread = threads.at(t);
            const Position position { w, t, thread.id };
            if (thread.providerSessionIDs) {
                for (auto it = thread.providerSessionIDs->cbegin();
                     it != thread.providerSessionIDs->cend(); ++it) {
                    QHash<QString, Position> &ids = byID[it.key()];
                    if (!ids.contains(it.value()))
                        ids.insert(it.value(), position);
                }
            }
            const bool hasGrokEntry = thread.providerSessionIDs
                && thread.providerSessionIDs->contains(model::rawValue(AgentProvider::grok));
            if (!hasGrokEntry && thread.sessionId && !byLegacyGrokID.contains(*thread.sessionId))
                byLegacyGrokID.insert(*thread.sessionId, position);
        }
    }
    // QHash::insert replaces an existing value, so filling from the last workspace down leaves the
    // lowest index for a path. With the same path at 0 and 2, 2 is stored first and then
    // overwritten by 0.
    byPath.clear();
    for (qsizetype w = workspaces.size() - 1; w >= 0; --w)
        byPath.insert(workspaces.at(w).path, w);
    // Threads inserted at the front of a workspace during this merge shift the others.
    QHash<qsizetype, qsizetype> insertedInto;

    for (const ExternalProviderSession &session : ordered) {
        const QString provider = model::rawValue(session.provider);
        std::optional<Position> match;
        const QHash<QString, Position> &ids = byID[provider];
        if (const auto found = ids.constFind(session.sessionID); found != ids.constEnd())
            match = *found;
        // A Grok session can be found through the stored id and through the legacy field, in two
        // different threads; the one earlier in list order is taken. With matches at 1/0 and 0/3
        // (workspace/thread), the thread at 0/3 wins.
        if (session.provider == AgentProvider::grok) {
            const auto legacy = byLegacyGrokID.constFind(session.sessionID);
            if (legacy != byLegacyGrokID.constEnd() && (!match || before(*legacy, *match)))
                match = *legacy;
        }

        if (match) {
            auto &threads = workspaces[match->workspace].threads;
            // New threads go to the front, so an old position moves back by the number added
            // there: a thread indexed at 2 is at 4 after two imports into its workspace.
            qsizetype index = match->thread + insertedInto.value(match->workspace);
            // The id confirms the computed index. On a mismatch the workspace is searched by id,
            // and a session whose thread is no longer there is skipped without being counted.
            if (index >= threads.size() || threads.at(index).id != match->threadID) {
                index = -1;
                for (qsizetype t = 0; t < threads.size(); ++t) {
                    if (threads.at(t).id == match->threadID)
                        index = t;
                }
                if (index < 0)
                    continue;
            }
            ChatThread &thread = threads[index];
            // Taken before the calls below overwrite them; they are needed to keep the first
            // import date and to tell whether anything changed.
            const auto previous = thread.importedSession;
            const QDateTime previousUpdatedAt = thread.updatedAt;
            // A refresh records the id but is no turn: the provider the task last ran
            // with stays, or a task handed on to another provider would flip back.
            const auto lastProvider = thread.lastProvider;
            thread.setSessionID(session.sessionID, session.provider);
            thread.lastProvider = lastProvider;
            // The import date survives a refresh; only the last field moves to now.
            thread.importedSession = model::ImportedSessionReference { session.provider,
                session.sessionID, session.sourceLabel, session.activity,
                previous ? previous->importedAt : now, now };
            // A refresh never moves the thread's date backwards when the provider's date is older.
            thread.updatedAt = std::max(session.updatedAt, previousUpdatedAt);
            if (session.updatedAt >= previousUpdatedAt)
                thread.updatedAt = session.updatedAt;
            byID[provider].insert(session.sessionID, *match);
            // The new refresh time alone does not count as an update, so a scan that finds nothing
            // different reports zero.
            if (!previous || previous->activity != session.activity
                || previous->sourceLabel != session.sourceLabel
                || thread.updatedAt != previousUpdatedAt)
                ++summary.updated;
            continue;
        }

        // Normalised so that spellings such as /a/b/../c/ and /a/c lead to the same workspace.
        const QString path = QDir::cleanPath(session.workspacePath);
        qsizetype w = byPath.value(path, -1);
        if (w < 0) {
            Workspace workspace;
            workspace.id = model::newUuid();
            workspace.name = QDir(path).dirName();
            workspace.path = path;
            workspaces.append(workspace);
            w = workspaces.size() - 1;
            // Registered at once, so the next session from the same folder reuses this workspace
            // instead of appending another.
            byPath.insert(path, w);
        }
        ChatThread thread = ChatThread::create(cleanedTitle(session.title, session.provider));
        thread.setSessionID(session.sessionID, session.provider);
        thread.importedSession = model::ImportedSessionReference { session.provider,
            session.sessionID, session.sourceLabel, session.activity, now, now };
        thread.createdAt = session.createdAt;
        thread.updatedAt = session.updatedAt;
        model::ChatEntry entry;
        entry.id = model::uuidText(model::newUuid());
        entry.kind = model::ChatEntryKind::system;
        entry.text = importMessage(session);
        entry.provider = session.provider;
        entry.createdAt = session.updatedAt;
        thread.entries = { std::move(entry) };
        workspaces[w].threads.prepend(std::move(thread));
        // Counted for the index correction above; without it, later matches in this workspace
        // would fall back to the search by id.
        insertedInto[w] += 1;
        ++summary.imported;
    }
    return summary;
}

} // namespace kestrove::providers::ExternalSessionImporter
