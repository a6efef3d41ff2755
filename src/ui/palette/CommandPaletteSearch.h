#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"
#include "model/Workspace.h"
#include "ui/common/SearchText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace kestrove::ui::palette {

class SearchFolding;

// One local search hit: a message, a conversation or a project.
struct CommandPaletteSearchMatch
{
    enum class Kind { message, project, task };

    Kind kind = Kind::project;
    model::ChatEntryKind entryKind = model::ChatEntryKind::user; // messages only
    QUuid workspaceID;
    std::optional<QUuid> threadID;
    std::optional<QString> entryID;
    QString title;
    QString detail;
    std::optional<model::AgentProvider> provider;
    QDateTime date;

    // "message:<workspace>:<entry>", "task:<workspace>:<thread>" or "project:<workspace>".
    QString id() const;
    bool operator==(const CommandPaletteSearchMatch &) const = default;
};

// The palette's search over the in-memory workspace list: a linear scan, no index.
namespace CommandPaletteSearch {

// Hits for the trimmed query, messages before conversations before projects, newest first
// within each kind, at most `limit`. `folding` keeps folded texts between calls; without
// one every text is folded anew.
QList<CommandPaletteSearchMatch> matches(const QList<model::Workspace> &workspaces,
    const QString &query, int limit, SearchFolding *folding = nullptr);

// One query's search kept while its conversations are folded in the background: run()
// searches what is folded, join() takes in the conversations folded since, a few at a
// time, so that the hits come in batches without searching everything again. At every
// point the matches are those run() would give over the same folds. The workspace list is
// held (a copy shares it), so it must be searched anew once the model's list changes.
class LocalSearch
{
public:
    LocalSearch(const QList<model::Workspace> &workspaces, const QString &query, int limit,
        SearchFolding &folding);
    ~LocalSearch();
    LocalSearch(const LocalSearch &) = delete;
    LocalSearch &operator=(const LocalSearch &) = delete;

    const QList<model::Workspace> &workspaces() const;
    const QString &query() const;
    void run();
    // Takes in folded conversations, then goes on through those left, until `milliseconds`
    // have passed (one of each at least); true when the listed hits changed.
    bool join(qint64 milliseconds);
    // Folded conversations that join() has not taken in yet, or conversations it has yet to
    // go on to.
    bool joinWaiting() const;
    QList<CommandPaletteSearchMatch> matches();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace CommandPaletteSearch

} // namespace kestrove::ui::palette
