/*
 * Feeds the sidebar's view from an app model and a remote model, either of which may be null.
 * Their signals run refreshAndNotify, which rebuilds the activity rows and then emits changed, so
 * that the view can ask again for the texts worked out on call. Menus are built as maps on
 * request. The thread and project actions take ids as text, parse them and hand the work to the
 * app model or one of its parts, and do nothing without that model.
 */
#include "ui/sidebar/SidebarPresenter.h"

#include "engine/AppModel.h"
#include "engine/ForkAndCompare.h"
#include "engine/ProjectContextOperations.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"
#include "model/Uuid.h"
#include "platform/Clock.h"
#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"
#include "ui/sidebar/SidebarLists.h"

#include <QKeySequence>

namespace kestrove::ui::sidebar {

using model::AppSection;

namespace {

// Text that does not parse becomes the null id, so the menus and actions need no error path of
// their own for a malformed id.
QUuid uuid(const QString &text)
{
    return model::parseUuid(text).value_or(QUuid());
}

// A run's age in at most two units, rounded down: 59 gives "59s", 3599 gives "59m" and 3725 gives
// "1h 2m". A negative age, as when the clock was set back after the run started, shows as "0s".
QString elapsed(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1s").arg(std::max<qint64>(0, seconds));
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

} // namespace

SidebarPresenter::SidebarPresenter(QObject *parent)
    : SidebarPresenterBase(parent)
{
}

// Where the models' signals arrive. The rows are brought up to date before changed goes out, so
// whoever handles it already finds the new ones.
void SidebarPresenter::refreshAndNotify()
{
    // Whatever changes the sidebar may change a run (or move the elapsed times on); the rows
    // that did not change stay.
    refreshActivities();
    Q_EMIT changed();
}

// Computes the full list each time and leaves it to setRows to fit it to the rows already there.
// Without a model the list is empty, which clears the rows.
void SidebarPresenter::refreshActivities()
{
    m_activities.setRows(activities());
}

engine::AppModel *SidebarPresenter::model() const
{
    return m_model.data();
}

kestrove::remote::MacRemoteModel *SidebarPresenter::remote() const
{
    return m_remote.data();
}

// Replaces one model and keeps the other. Both setters go through setModels, so the connections
// are managed in one place.
void SidebarPresenter::setModel(engine::AppModel *model)
{
    setModels(model, m_remote.data());
}

void SidebarPresenter::setRemote(kestrove::remote::MacRemoteModel *remote)
{
    setModels(m_model.data(), remote);
}

void SidebarPresenter::setModels(engine::AppModel *model, remote::MacRemoteModel *remote)
{
    // Setting the same pair again costs nothing and emits nothing.
    if (model == m_model && remote == m_remote)
        return;
    // Only the connections made here are dropped. Left in place, those to a replaced model would
    // go on refreshing the sidebar, and those to a model that stays would be doubled, running each
    // refresh twice.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Must be worked out before m_model is overwritten, after which the two would always be equal.
    const bool modelSwapped = model != m_model;
    m_model = model;
    m_remote = remote;
    // A null model is allowed: it gets no connections, and the getters then return their
    // fallbacks.
    if (model) {
        using M = engine::AppModel;
        for (auto signal : { &M::workspacesChanged, &M::selectedSectionChanged,
                 &M::imagineItemsChanged, &M::imagineStateChanged, &M::selectedThreadIDChanged })
            m_connections.append(connect(model, signal, this, &SidebarPresenter::refreshAndNotify));
        // The runs shown as activities live in the conversations.
        m_connections.append(
            connect(model, &M::threadChanged, this, &SidebarPresenter::refreshAndNotify));
    }
    if (remote) {
        m_connections.append(connect(remote, &remote::MacRemoteModel::connectionStateChanged, this,
            &SidebarPresenter::refreshAndNotify));
        m_connections.append(connect(remote, &remote::MacRemoteModel::pairingNameChanged, this,
            &SidebarPresenter::refreshAndNotify));
    }
    Q_EMIT modelChanged();
    // The activity rows come from the model alone: a remote set on its own (the view binds
    // the two one after the other) leaves them as they are, and a long history is not
    // walked twice before the first frame.
    if (modelSwapped)
        refreshActivities();
    Q_EMIT changed();
}

QString SidebarPresenter::section() const
{
    // "chat" stands in until a model is set, so the view always has a section to show.
    return m_model ? model::rawValue(m_model->selectedSection()) : QStringLiteral("chat");
}

// Only the remote section can refuse a new chat, as it needs a connected remote. The result is
// also true without an app model, which is why newChat tests for the model itself.
bool SidebarPresenter::newChatEnabled() const
{
    if (m_model && m_model->selectedSection() == AppSection::remote)
        return m_remote && m_remote->isConnected();
    return true;
}

QString SidebarPresenter::newChatShortcut()
{
    // Text for display only; no shortcut is registered here. Native text follows the platform, so
    // on macOS Qt writes Ctrl as the Command sign.
    return QKeySequence(QStringLiteral("Ctrl+N")).toString(QKeySequence::NativeText);
}

QString SidebarPresenter::searchShortcut()
{
    return QKeySequence(QStringLiteral("Ctrl+K")).toString(QKeySequence::NativeText);
}

void SidebarPresenter::setShowArchived(bool show)
{
    // The guard keeps a binding that writes the same value back from causing another signal.
    if (show == m_showArchived)
        return;
    m_showArchived = show;
    Q_EMIT showArchivedChanged();
}

// Builds a row for each run activity in the model's order, with the workspace, the status and, for
// an active run, its age. A detail may read "Site · Running · 5m".
QList<ActivityRow> SidebarPresenter::activities() const
{
    QList<ActivityRow> list;
    if (!m_model)
        return list;
    // Read once, so that all rows are measured against the same moment.
    const QDateTime now = platform::Clock::shared()->now();
    for (const model::RunActivity &activity : m_model->runActivities().activities()) {
        using S = model::RunRecordStatus;
        QString label;
        QString symbol;
        // Has no default case, so a compiler that warns about unhandled enumerators can point here
        // when a status is added.
        switch (activity.run.status) {
        case S::starting:
            label = QStringLiteral("Starting");
            symbol = QStringLiteral("spinner");
            break;
        case S::running:
            label = QStringLiteral("Running");
            symbol = QStringLiteral("spinner");
            break;
        case S::waitingApproval:
            label = QStringLiteral("Needs approval");
            symbol = QStringLiteral("approval");
            break;
        case S::completed:
            label = QStringLiteral("Completed");
            symbol = QStringLiteral("completed");
            break;
        case S::failed:
            label = QStringLiteral("Failed");
            symbol = QStringLiteral("failed");
            break;
        case S::cancelled:
            label = QStringLiteral("Cancelled");
            symbol = QStringLiteral("cancelled");
            break;
        case S::interrupted:
            label = QStringLiteral("Interrupted");
            // An interrupted run has its own label but shares the symbol of a failed one.
            symbol = QStringLiteral("failed");
            break;
        }
        const bool active = model::isActive(activity.run.status);
        // A run with no recorded activity is judged by the time of its last update.
        const QDateTime last = activity.run.lastActivityAt.value_or(activity.run.updatedAt);
        QString detail = activity.workspaceName + QStringLiteral(" \u00b7 ") + label;
        bool quiet = false;
        if (active) {
            detail += QStringLiteral(" \u00b7 ") + elapsed(activity.run.startedAt.secsTo(now));
            // An active run counts as quiet from ten minutes without activity: 599 seconds is not
            // yet quiet, 600 is. Finished runs are never quiet and show no age.
            quiet = last.secsTo(now) >= 600;
        }
        // The id is kept as text, and selectActivity compares against that same form to find the
        // run again.
        list.append(
            { model::uuidText(activity.run.id), activity.threadTitle, detail, quiet, symbol });
    }
    return list;
}

QString SidebarPresenter::imagineCountLine() const
{
    const qsizetype n = m_model ? m_model->imagineItems().size() : 0;
    // Only a count of exactly 1 is singular, so an empty list reads "0 items".
    return QString::number(n) + QStringLiteral(" item") + (n == 1 ? QString() : QStringLiteral("s"))
        + platform::DesktopWords::say(QStringLiteral(" on this Mac"));
}

QString SidebarPresenter::imagineStatusLabel() const
{
    if (!m_model)
        return QStringLiteral("Not connected");
    using K = model::ConnectionState::Kind;
    // The kinds are grouped differently here and in imagineStatusColor: connecting and working
    // have separate labels but share one colour. A new kind needs a case in both.
    switch (m_model->imagineState().kind()) {
    case K::idle:
        return QStringLiteral("Not connected");
    case K::connecting:
        return QStringLiteral("Connecting");
    case K::ready:
        return QStringLiteral("Ready");
    case K::working:
        return QStringLiteral("Agent is working");
    case K::failed:
        return QStringLiteral("Needs attention");
    }
    return {};
}

QString SidebarPresenter::imagineStatusColor() const
{
    if (!m_model)
        return QStringLiteral("dim");
    using K = model::ConnectionState::Kind;
    switch (m_model->imagineState().kind()) {
    case K::idle:
        return QStringLiteral("dim");
    case K::connecting:
    case K::working:
        return QStringLiteral("warning");
    case K::ready:
        return QStringLiteral("acid");
    case K::failed:
        return QStringLiteral("red");
    }
    // Reached only for a kind that is not listed above, which is then shown like an idle one.
    return QStringLiteral("dim");
}

bool SidebarPresenter::remoteConnected() const
{
    return m_remote && m_remote->isConnected();
}

// Describes the remote connection in one line. The state is compared by name, so these texts must
// match the names the remote model gives its states.
QString SidebarPresenter::remoteConnectionLine() const
{
    if (!m_remote)
        return QStringLiteral("Not paired");
    const QString state = m_remote->connectionState().name();
    const QString host = m_remote->pairingName();
    if (state == QLatin1String("connected"))
        return QStringLiteral("Connected to ") + host;
    if (state == QLatin1String("connecting"))
        return QStringLiteral("Connecting to ") + host + QStringLiteral("\u2026");
    if (state == QLatin1String("reconnecting"))
        return QStringLiteral("Reconnecting to ") + host + QStringLiteral("\u2026");
    if (state == QLatin1String("waitingForHost"))
        return QStringLiteral("Waiting for ") + host;
    if (state == QLatin1String("failed"))
        return QStringLiteral("Connection failed");
    // Any state not named above ends up here. Blank pairing input, spaces included, means no
    // pairing was entered; otherwise the pairing is there but not in use.
    return m_remote->pairingInput().trimmed().isEmpty() ? QStringLiteral("Not paired")
                                                        : QStringLiteral("Disconnected");
}

// The word used in menu titles. It follows the selected section, not the conversation, so the same
// conversation is a "Chat" in the chat section and a "Task" in the others.
QString SidebarPresenter::itemName() const
{
    return m_model && m_model->selectedSection() == AppSection::chat ? QStringLiteral("Chat")
                                                                     : QStringLiteral("Task");
}

void SidebarPresenter::newChat()
{
    // Repeats the check behind the button, because this can also be called when the button is
    // disabled.
    if (!m_model || !newChatEnabled())
        return;
    if (m_model->selectedSection() == AppSection::remote) {
        if (m_remote)
            m_remote->newThread();
        // Returns even when nothing was created, so that a request made in the remote section
        // never starts a local conversation.
        return;
    }
    // Switches to the chat section before the conversation is created. The other sections stay
    // selected.
    if (m_model->selectedSection() == AppSection::imagine)
        m_model->setSelectedSection(AppSection::chat);
    // No workspace is named here, unlike in newTaskIn, which passes one.
    m_model->threadManagement().newThread(std::nullopt);
}

void SidebarPresenter::selectSection(const QString &section)
{
    if (!m_model)
        return;
    // A name that matches no section is ignored, and the current section stays.
    if (const auto value = model::fromRawValue<AppSection>(section))
        m_model->setSelectedSection(*value);
}

// Looks the run up again by its id, since a row holds only texts. If the run has left the list
// since the row was drawn, nothing happens.
void SidebarPresenter::selectActivity(const QString &runID)
{
    if (!m_model)
        return;
    for (const model::RunActivity &activity : m_model->runActivities().activities()) {
        if (model::uuidText(activity.run.id) == runID) {
            m_model->runActivities().selectActivity(activity);
            return;
        }
    }
}

// Whether the conversation's latest run is still active; one that has never run is not busy. Uses
// m_model unchecked, so callers must test it first, as both menus do.
bool SidebarPresenter::threadBusy(const QUuid &threadID, const QUuid &workspaceID) const
{
    const auto run = m_model->runActivities().latestRun(threadID, workspaceID);
    return run && model::isActive(run->status);
}

// Everything the conversation's context menu needs, in one map. The map is empty when there is no
// model or when the ids match nothing, for example after the conversation was deleted or moved, so
// the view must allow for missing keys.
QVariantMap SidebarPresenter::threadMenu(const QString &threadID, const QString &workspaceID) const
{
    QVariantMap menu;
    if (!m_model)
        return menu;
    const QUuid tid = uuid(threadID);
    const QUuid wid = uuid(workspaceID);
    const model::Workspace *workspace = nullptr;
    const model::ChatThread *thread = nullptr;
    for (const model::Workspace &candidate : m_model->workspaces()) {
        // The conversation is searched for only in the workspace named, so an id paired with the
        // wrong workspace finds nothing.
        if (candidate.id != wid)
            continue;
        workspace = &candidate;
        for (const model::ChatThread &t : candidate.threads) {
            if (t.id == tid)
                thread = &t;
        }
    }
    if (!workspace || !thread)
        return menu;
    const QString name = itemName();
    const bool busy = threadBusy(tid, wid);
    const engine::AppModel *model = m_model.data();
    QVariantList destinations;
    for (const model::Workspace *destination :
        SidebarLists::moveDestinations(m_model->workspaces(), *workspace,
            [model](const model::Workspace &w) { return model->isGeneralWorkspace(w); })) {
        // General is listed under a fixed label instead of its stored name.
        destinations.append(
            QVariantMap { { QStringLiteral("id"), model::uuidText(destination->id) },
                { QStringLiteral("label"),
                    m_model->isGeneralWorkspace(*destination) ? QStringLiteral("General chats")
                                                              : destination->name } });
    }
    menu.insert(QStringLiteral("itemName"), name);
    // Archived conversations get no pin entry, which fits pinnedMatches leaving them out.
    menu.insert(QStringLiteral("showsPin"), !thread->isArchived);
    menu.insert(QStringLiteral("pinTitle"),
        (thread->isPinned ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + name);
    // The menu entry ends in an ellipsis because it opens a dialog; that dialog's own title, set
    // next, goes without.
    menu.insert(
        QStringLiteral("renameTitle"), QStringLiteral("Rename ") + name + QStringLiteral("\u2026"));
    menu.insert(QStringLiteral("renameAlertTitle"), QStringLiteral("Rename ") + name);
    menu.insert(QStringLiteral("renamePlaceholder"), name + QStringLiteral(" name"));
    menu.insert(QStringLiteral("title"), thread->title);
    menu.insert(QStringLiteral("forkTitle"), QStringLiteral("Fork ") + name);
    menu.insert(QStringLiteral("moveDestinations"), destinations);
    // Moving, archiving and deleting are all off while a run is active. Pinning, renaming and
    // forking have no such flag. These flags are a snapshot, so the menu has to be asked for again
    // after a run starts or ends.
    menu.insert(QStringLiteral("moveEnabled"), !busy);
    menu.insert(QStringLiteral("isArchived"), thread->isArchived);
    menu.insert(QStringLiteral("archiveTitle"),
        (thread->isArchived ? QStringLiteral("Restore ") : QStringLiteral("Archive ")) + name);
    menu.insert(QStringLiteral("archiveEnabled"), !busy);
    menu.insert(QStringLiteral("deleteTitle"), QStringLiteral("Delete ") + name);
    menu.insert(QStringLiteral("deleteEnabled"), !busy);
    return menu;
}

void SidebarPresenter::selectThread(const QString &threadID, const QString &workspaceID)
{
    if (m_model)
        m_model->selectThread(uuid(threadID), uuid(workspaceID));
}

void SidebarPresenter::togglePin(const QString &threadID, const QString &workspaceID)
{
    // The direction is not passed on: the pin is flipped from the state at the time of the call,
    // not the one the menu showed.
    if (m_model)
        m_model->threadManagement().toggleThreadPin(uuid(threadID), uuid(workspaceID));
}

void SidebarPresenter::renameThread(
    const QString &threadID, const QString &workspaceID, const QString &title)
{
    if (m_model)
        m_model->threadManagement().renameThread(uuid(threadID), uuid(workspaceID), title);
}

void SidebarPresenter::forkThread(const QString &threadID, const QString &workspaceID)
{
    if (m_model)
        m_model->forkAndCompare().forkThread(uuid(threadID), uuid(workspaceID), std::nullopt, true);
}

void SidebarPresenter::moveThread(
    const QString &threadID, const QString &workspaceID, const QString &destinationID)
{
    if (m_model)
        m_model->threadManagement().moveThread(
            uuid(threadID), uuid(workspaceID), uuid(destinationID));
}

void SidebarPresenter::setArchived(
    const QString &threadID, const QString &workspaceID, bool archived)
{
    // Takes the wanted state instead of flipping it, so repeating the call asks for the same
    // result.
    if (m_model)
        m_model->threadManagement().setThreadArchived(uuid(threadID), uuid(workspaceID), archived);
}

void SidebarPresenter::deleteThread(const QString &threadID, const QString &workspaceID)
{
    if (m_model)
        m_model->threadManagement().deleteThread(uuid(threadID), uuid(workspaceID));
}

// The project's counterpart of threadMenu, with the same empty map when the model or the project
// is not found.
QVariantMap SidebarPresenter::projectMenu(const QString &workspaceID) const
{
    QVariantMap menu;
    if (!m_model)
        return menu;
    const QUuid wid = uuid(workspaceID);
    for (const model::Workspace &workspace : m_model->workspaces()) {
        if (workspace.id != wid)
            continue;
        bool anyActive = false;
        bool running = false;
        for (const model::ChatThread &thread : workspace.threads) {
            // Archived conversations are skipped, so neither their presence nor their runs affect
            // whether the project can be archived.
            if (thread.isArchived)
                continue;
            anyActive = true;
            // Once one conversation is found busy, the latest runs of the rest are not looked up.
            running = running || threadBusy(thread.id, wid);
        }
        menu.insert(QStringLiteral("name"), workspace.name);
        menu.insert(QStringLiteral("isPinned"), workspace.isPinned);
        menu.insert(QStringLiteral("pinTitle"),
            workspace.isPinned ? QStringLiteral("Unpin Project") : QStringLiteral("Pin Project"));
        // Needs at least one conversation that is not archived, and none of those busy. Two idle
        // ones allow it; one idle and one running do not, nor does a project with only archived
        // ones.
        menu.insert(QStringLiteral("archiveEnabled"), anyActive && !running);
        menu.insert(QStringLiteral("archiveTitle"),
            QStringLiteral("Archive conversations in ") + workspace.name + QStringLiteral("?"));
    }
    return menu;
}

void SidebarPresenter::setProjectPinned(const QString &workspaceID, bool pinned)
{
    if (m_model)
        m_model->threadManagement().setWorkspacePinned(uuid(workspaceID), pinned);
}

QString SidebarPresenter::projectInstructions(const QString &workspaceID) const
{
    // A missing model gives an empty string, so the editor opens blank.
    return m_model ? m_model->projectContextOperations().projectInstructions(uuid(workspaceID))
                   : QString();
}

void SidebarPresenter::saveProjectInstructions(const QString &text, const QString &workspaceID)
{
    if (m_model)
        m_model->projectContextOperations().setProjectInstructions(text, uuid(workspaceID));
}

void SidebarPresenter::archiveProjectConversations(const QString &workspaceID)
{
    if (m_model)
        m_model->threadManagement().archiveWorkspaceThreads(uuid(workspaceID));
}

void SidebarPresenter::removeProject(const QString &workspaceID)
{
    if (m_model)
        m_model->threadManagement().removeWorkspace(uuid(workspaceID));
}

void SidebarPresenter::newTaskIn(const QString &workspaceID)
{
    // The project is passed explicitly, and unlike newChat this neither checks the selected
    // section nor changes it here.
    if (m_model)
        m_model->threadManagement().newThread(uuid(workspaceID));
}

} // namespace kestrove::ui::sidebar
