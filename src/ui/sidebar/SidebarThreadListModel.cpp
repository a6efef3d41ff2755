/*
 * Feeds a view with the conversations of one list: recent, pinned, archived or one project's.
 * currentRows computes the wanted rows from the engine model, and rebuild turns the held rows into
 * them by removing, moving, inserting and updating, so the view keeps its place. A streamed chunk
 * takes a shorter way through threadStreamed, which remakes one row and falls back to rebuild when
 * order or grouping could change. The rows are copies, so data never goes back to the
 * conversations; only the relative time is worked out on reading. The stream connection itself
 * depends on the kind and on whether there are rows, hence followStreams after each rebuild.
 */
#include "ui/sidebar/SidebarThreadListModel.h"

#include "model/RelativeTimeText.h"

#include "engine/AppModel.h"
#include "engine/WorkspaceLookup.h"
#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "platform/Clock.h"
#include "ui/sidebar/SidebarLists.h"

#include <QLocale>

namespace kestrove::ui::sidebar {

namespace {

// A stored transcript not yet opened is known empty from its bytes; opening it to ask
// would decode it on the main thread.
bool entriesEmpty(const model::ChatEntryList &entries)
{
    // Whitespace around the stored bytes is cut first, so "[]" followed by a line break still
    // counts as empty.
    if (entries.isStored() && !entries.isDecoded())
        return entries.storedBytes().bytes.trimmed() == QByteArrayView("[]");
    return entries.isEmpty();
}

} // namespace

SidebarThreadListModel::SidebarThreadListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

engine::AppModel *SidebarThreadListModel::model() const
{
    return m_model.data();
}

// Replaces the rows in one reset, since nothing of the old model's list need carry over. The
// selection is copied along with the rows, so the first read of SelectedRole is already right.
void SidebarThreadListModel::setModel(engine::AppModel *model)
{
    if (model == m_model)
        return;
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Held apart from the other connections because followStreams switches it on and off by
    // itself. It must be emptied here: a handle still set would make followStreams believe that
    // the new model is already being followed.
    disconnect(m_streamed);
    m_streamed = {};
    beginResetModel();
    m_model = model;
    m_rows.clear();
    if (model) {
        m_rows = currentRows();
        m_selectedWorkspace = model->selectedWorkspaceID().value_or(QUuid());
        m_selectedThread = model->selectedThreadID().value_or(QUuid());
        m_connections.append(connect(
            model, &engine::AppModel::workspacesChanged, this, &SidebarThreadListModel::rebuild));
        m_connections.append(connect(
            model, &engine::AppModel::threadChanged, this, &SidebarThreadListModel::threadChanged));
        // The pinned list is chosen by the selected section, so a switch of section can change its
        // rows.
        m_connections.append(connect(model, &engine::AppModel::selectedSectionChanged, this,
            &SidebarThreadListModel::rebuild));
        // A new selection may be announced by both this signal and the next. They share one slot,
        // which does nothing when the pair of IDs is the one it already holds.
        m_connections.append(connect(model, &engine::AppModel::selectedWorkspaceIDChanged, this,
            &SidebarThreadListModel::selectionChanged));
        m_connections.append(connect(model, &engine::AppModel::selectedThreadIDChanged, this,
            &SidebarThreadListModel::selectionChanged));
    }
    endResetModel();
    // Comes after the rows are filled, because whether to follow depends on the list having any.
    followStreams();
    Q_EMIT modelChanged();
    Q_EMIT countChanged();
}

void SidebarThreadListModel::followStreams()
{
    // A streamed row moves its conversation's time, by which the lists are ordered: the
    // recent list, which such a move may enter, follows every stream; a list of pinned,
    // archived or one project's conversations only while it shows any.
    const bool follow = m_model && (m_kind == Kind::recent || !m_rows.isEmpty());
    // The connection handle doubles as the flag for "following". Without this check each rebuild
    // would connect once more, and every chunk would then be handled several times.
    if (follow == bool(m_streamed))
        return;
    if (!follow) {
        disconnect(m_streamed);
        m_streamed = {};
        return;
    }
    m_streamed = connect(m_model.data(), &engine::AppModel::threadRowsStreamed, this,
        &SidebarThreadListModel::threadStreamed);
}

void SidebarThreadListModel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    // The list itself changed what it shows: built afresh whatever change is being announced.
    rebuild();
    Q_EMIT kindChanged();
}

QString SidebarThreadListModel::kindText() const
{
    switch (m_kind) {
    case Kind::recent:
        return QStringLiteral("recent");
    case Kind::pinned:
        return QStringLiteral("pinned");
    case Kind::archived:
        return QStringLiteral("archived");
    case Kind::project:
        return QStringLiteral("project");
    }
    return {};
}

// Any text other than the three named here, an empty one included, selects the recent list.
void SidebarThreadListModel::setKindText(const QString &kind)
{
    if (kind == QLatin1String("pinned"))
        setKind(Kind::pinned);
    else if (kind == QLatin1String("archived"))
        setKind(Kind::archived);
    else if (kind == QLatin1String("project"))
        setKind(Kind::project);
    else
        setKind(Kind::recent);
}

// A null ID reads as empty text rather than as a UUID of zeros.
QString SidebarThreadListModel::workspaceID() const
{
    return m_workspaceID.isNull() ? QString() : model::uuidText(m_workspaceID);
}

// Text that does not parse becomes the null ID, the same as no project. Only the project kind
// reads this ID, but the rows are rebuilt for every kind, so the ID and the kind can be set in
// either order. kindChanged announces both.
void SidebarThreadListModel::setWorkspaceID(const QString &id)
{
    const QUuid parsed = model::parseUuid(id).value_or(QUuid());
    if (parsed == m_workspaceID)
        return;
    m_workspaceID = parsed;
    rebuild();
    Q_EMIT kindChanged();
}

// Copies what a row shows out of the conversation. The group fields stay at their defaults,
// because they depend on the neighbouring rows; currentRows and threadStreamed fill them in.
SidebarThreadListModel::Row SidebarThreadListModel::rowFor(
    const QUuid &workspaceID, const model::ChatThread &thread)
{
    Row row;
    row.threadID = thread.id;
    row.workspaceID = workspaceID;
    row.title = thread.title;
    row.isPinned = thread.isPinned;
    row.isArchived = thread.isArchived;
    row.imported = thread.importedSession.has_value();
    if (thread.importedSession)
        row.sourceLabel = thread.importedSession->sourceLabel;
    row.queued = int(thread.queuedPrompts.size());
    row.entriesEmpty = entriesEmpty(thread.entries);
    row.updatedAt = thread.updatedAt;
    using S = model::RunRecordStatus;
    const bool hasRun = !thread.runs.isEmpty();
    // Only the last run counts: a failed run followed by a completed one shows the provider or the
    // dot, not "failed". The completed value for a conversation without runs is a mere filler, as
    // each use below also asks for hasRun.
    const S status = hasRun ? thread.runs.constLast().status : S::completed;
    if (hasRun && status == S::waitingApproval)
        row.status = QStringLiteral("approval");
    else if (hasRun && (status == S::starting || status == S::running))
        row.status = QStringLiteral("running");
    else if (hasRun && (status == S::failed || status == S::interrupted))
        row.status = QStringLiteral("failed");
    else if (thread.lastProvider)
        row.status = QStringLiteral("provider");
    else
        row.status = QStringLiteral("dot");
    if (thread.lastProvider)
        row.providerSymbol = model::ProviderRegistry::descriptor(*thread.lastProvider).systemImage;
    // Taken from the run status itself and not from the status word above, which serves for
    // display.
    row.busy = hasRun && model::isActive(status);
    return row;
}

// The groups are kept between calls and made again only when holdAt no longer accepts the current
// time and zone. The reference lasts until a later call replaces them, so callers use it at once
// and do not store it.
const SidebarLists::DayGroups &SidebarThreadListModel::dayGroups() const
{
    const QDateTime now = platform::Clock::shared()->now();
    const QTimeZone zone = SidebarLists::systemZone();
    if (!m_dayGroups || !m_dayGroups->holdAt(now, zone))
        m_dayGroups.emplace(now, zone);
    return *m_dayGroups;
}

// Builds the wanted rows without touching the held ones, so rebuild can compare the two. The
// references point into the model's workspaces and serve only within this call; the rows made from
// them own their data.
QList<SidebarThreadListModel::Row> SidebarThreadListModel::currentRows() const
{
    QList<Row> rows;
    if (!m_model)
        return rows;
    const QList<model::Workspace> &workspaces = m_model->workspaces();
    const engine::AppModel *appModel = m_model.data();
    // General is recognised by its folder; the answer is kept per workspace for this pass.
    QHash<QUuid, bool> general;
    const SidebarLists::IsGeneral isGeneral = [&](const model::Workspace &workspace) {
        auto found = general.find(workspace.id);
        if (found == general.end())
            found = general.insert(workspace.id, appModel->isGeneralWorkspace(workspace));
        return *found;
    };

    QList<SidebarThreadReference> references;
    switch (m_kind) {
    case Kind::recent:
        references = SidebarLists::recentThreads(workspaces);
        break;
    case Kind::pinned:
        references = SidebarLists::pinnedMatches(workspaces, m_model->selectedSection(), isGeneral);
        break;
    case Kind::archived:
        references = SidebarLists::archivedThreads(workspaces);
        break;
    case Kind::project:
        for (const model::Workspace &workspace : workspaces) {
            if (workspace.id != m_workspaceID)
                continue;
            for (const model::ChatThread *thread : SidebarLists::visibleThreads(workspace))
                references.append({ &workspace, thread });
        }
        break;
    }

    const SidebarLists::DayGroups &days = dayGroups();
    rows.reserve(references.size());
    QString previousGroup;
    for (const SidebarThreadReference &reference : std::as_const(references)) {
        Row row = rowFor(reference.workspace->id, *reference.thread);
        // Relies on rows of one group standing together. For groups A, A, B the header flag is
        // true, false, true, while firstGroup is true for the first row alone, since previousGroup
        // is empty only before it. The other kinds have no groups.
        if (m_kind == Kind::recent) {
            row.group = days.of(row.updatedAt);
            row.groupHeader = row.group != previousGroup;
            row.firstGroup = previousGroup.isEmpty();
            previousGroup = row.group;
        }
        rows.append(std::move(row));
    }
    return rows;
}

void SidebarThreadListModel::threadChanged(const QUuid &workspaceID, const QUuid &)
{
    // A change confined to another project's conversation leaves a project's list alone.
    if (m_kind == Kind::project && workspaceID != m_workspaceID)
        return;
    // A change may pin, archive or retitle a conversation, and so bring it into this list or take
    // it out; the whole list is compared again.
    rebuild();
}

void SidebarThreadListModel::threadStreamed(const QUuid &workspaceID, const QUuid &threadID)
{
    if (m_kind == Kind::project && workspaceID != m_workspaceID)
        return;
    // A stream moves its conversation's time on and changes nothing else the lists are
    // chosen or ordered by. While the conversation is listed and nothing listed above it is
    // older, every list (newest first) keeps its order, so only its own row is made again,
    // not the whole list from every conversation there is: on a long history that was a
    // sort of thousands of conversations per streamed chunk.
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).threadID == threadID && m_rows.at(i).workspaceID == workspaceID) {
            at = i;
            break;
        }
    }
    const model::ChatThread *thread = m_model
        ? engine::lookup::findThread(m_model->workspaces(), workspaceID, threadID)
        : nullptr;
    // Not listed yet, as when a stream brings a conversation into the recent list, or no longer
    // found in the model: one row cannot settle either case.
    if (at < 0 || !thread) {
        rebuild();
        return;
    }
    const Row &old = m_rows.at(at);
    Row next = rowFor(workspaceID, *thread);
    // rowFor leaves these blank. Carried over, they keep the comparison in updateRow from seeing a
    // difference in every chunk; keepsGroup below checks that they still hold.
    next.group = old.group;
    next.groupHeader = old.groupHeader;
    next.firstGroup = old.firstGroup;
    // (A tie with the row above would be settled by list position: made again in full.)
    const bool keepsPlace = at == 0 || next.updatedAt < m_rows.at(at - 1).updatedAt;
    const bool keepsGroup = m_kind != Kind::recent || dayGroups().of(next.updatedAt) == old.group;
    if (!keepsPlace || !keepsGroup || next.isPinned != old.isPinned
        || next.isArchived != old.isArchived) {
        rebuild();
        return;
    }
    updateRow(at, std::move(next));
}

// Stores next at a position that already holds the same conversation, and tells the view only if
// something visible differs. Both the single streamed row and the last pass of rebuild come
// through here.
void SidebarThreadListModel::updateRow(qsizetype at, Row next)
{
    // A streamed chunk moves the conversation's time alone; its row is announced only when
    // the time it shows reads differently.
    const QDateTime now = platform::Clock::shared()->now();
    const auto shownTime = [&now](const Row &row) {
        return model::relativeTimeText(row.updatedAt, now, model::RelativeTimeStyle::list);
    };
    const Row &current = m_rows.at(at);
    if (current == next)
        return;
    // The old row with only the new time put in: if it equals next, the time was the sole
    // difference, and the two time texts decide whether the view needs to know.
    Row moved = current;
    moved.updatedAt = next.updatedAt;
    const bool shownAlike = moved == next && shownTime(current) == shownTime(moved);
    // Stored even when nothing is announced, because threadStreamed compares later times with the
    // held ones. It must follow the comparison above, as current refers to this very element.
    m_rows[at] = std::move(next);
    if (!shownAlike)
        Q_EMIT dataChanged(index(int(at)), index(int(at)));
}

// Brings the held rows to the wanted ones in three passes, matching them by conversation ID. Each
// removal, move or insertion is announced on its own, so a view can keep its scroll position and
// its delegates for rows that stay.
void SidebarThreadListModel::rebuild()
{
    if (!m_model)
        return;
    const QList<Row> next = currentRows();
    const int before = int(m_rows.size());

    // Rows that left the list.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        const QUuid id = m_rows.at(i).threadID;
        const bool kept = std::any_of(
            next.begin(), next.end(), [&](const Row &row) { return row.threadID == id; });
        if (!kept) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Rows that moved or arrived, in the new order.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows.at(i).threadID == next.at(i).threadID)
            continue;
        qsizetype from = -1;
        for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
            if (m_rows.at(j).threadID == next.at(i).threadID) {
                from = j;
                break;
            }
        }
        // Everything before i is already in its final place, so a match can only lie further down
        // and the move always goes upward. With A, B held and C, B, A wanted, C is inserted at 0,
        // then B moves from 2 to 1, and A is left at 2.
        if (from >= 0) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, next.at(i));
            endInsertRows();
        }
    }
    // Rows whose content changed.
    for (qsizetype i = 0; i < next.size(); ++i)
        updateRow(i, next.at(i));
    // The list may just have gained its first row or lost its last one, which decides whether
    // streams are followed.
    followStreams();
    if (before != int(m_rows.size()))
        Q_EMIT countChanged();
}

// Announces the row that lost the selection and the one that gained it, and no others. The new IDs
// are stored before any signal, because a view may read SelectedRole as soon as it hears of the
// change.
void SidebarThreadListModel::selectionChanged()
{
    if (!m_model)
        return;
    const QUuid workspace = m_model->selectedWorkspaceID().value_or(QUuid());
    const QUuid thread = m_model->selectedThreadID().value_or(QUuid());
    if (workspace == m_selectedWorkspace && thread == m_selectedThread)
        return;
    const QUuid previous = m_selectedThread;
    m_selectedWorkspace = workspace;
    m_selectedThread = thread;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QUuid id = m_rows.at(i).threadID;
        if ((!previous.isNull() && id == previous) || (!thread.isNull() && id == thread))
            Q_EMIT dataChanged(index(int(i)), index(int(i)), { SelectedRole });
    }
}

// The relative times age without any change in the model, so this makes the view read the second
// line again. An empty list is left out, as its last row would be -1.
void SidebarThreadListModel::refreshTimes()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SecondLineRole });
}

int SidebarThreadListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarThreadListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case ThreadIdRole:
        return model::uuidText(row.threadID);
    case WorkspaceIdRole:
        return model::uuidText(row.workspaceID);
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case GroupRole:
        return row.group;
    case GroupHeaderRole:
        return row.groupHeader;
    case FirstGroupRole:
        return row.firstGroup;
    case IsPinnedRole:
        return row.isPinned;
    case IsArchivedRole:
        return row.isArchived;
    case ImportedRole:
        return row.imported;
    case QueuedCountRole:
        return row.queued;
    // Gives "1 queued task" but "0 queued tasks" and "3 queued tasks".
    case QueueHelpRole:
        return QString::number(row.queued) + QStringLiteral(" queued task")
            + (row.queued == 1 ? QString() : QStringLiteral("s"));
    // The time is worked out against the clock at each read, which is why refreshTimes needs no
    // new rows. The order of the tests matters: a linked conversation names its source even when
    // it has no entries.
    case SecondLineRole: {
        const QString relative = model::relativeTimeText(
            row.updatedAt, platform::Clock::shared()->now(), model::RelativeTimeStyle::list);
        if (row.imported)
            return QStringLiteral("Linked from ") + row.sourceLabel + QStringLiteral(" \u00b7 ")
                + relative;
        if (row.entriesEmpty)
            return QStringLiteral("Ready to start");
        return relative;
    }
    case StatusRole:
        return row.status;
    case ProviderSymbolRole:
        return row.providerSymbol;
    // Both IDs must match, and a null selected conversation matches no row.
    case SelectedRole:
        return !m_selectedThread.isNull() && row.threadID == m_selectedThread
            && row.workspaceID == m_selectedWorkspace;
    case BusyRole:
        return row.busy;
    default:
        return {};
    }
}

// Delegates in QML reach the roles by these names, so a renamed entry must be renamed there too.
QHash<int, QByteArray> SidebarThreadListModel::roleNames() const
{
    return { { ThreadIdRole, "threadId" }, { WorkspaceIdRole, "workspaceId" },
        { TitleRole, "title" }, { GroupRole, "group" }, { GroupHeaderRole, "groupHeader" },
        { FirstGroupRole, "firstGroup" }, { IsPinnedRole, "isPinned" },
        { IsArchivedRole, "isArchived" }, { ImportedRole, "imported" },
        { QueuedCountRole, "queuedCount" }, { QueueHelpRole, "queueHelp" },
        { SecondLineRole, "secondLine" }, { StatusRole, "status" },
        { ProviderSymbolRole, "providerSymbol" }, { SelectedRole, "selected" },
        { BusyRole, "busy" } };
}

} // namespace kestrove::ui::sidebar
