/*
 * Turns the application model's state into properties and keyed row lists for the inspector, and
 * hands the user's actions back to that model. Most model signals lead to refreshAll; a change
 * inside the selected conversation takes the shorter way through refreshThread. Artifact discovery
 * runs from a timer: its result arrives in discovered(), which publishes the preview list, picks
 * the file to show and asks for its content, and previewRead() stores the answer. Refreshes
 * compare with what is already held, so that frequent signals cause few changes in the view.
 */
#include "ui/inspector/InspectorState.h"

#include "model/StoredListReader.h"

#include "engine/AppModel.h"
#include "engine/CheckpointOperations.h"
#include "engine/ForkAndCompare.h"
#include "engine/ProjectContextOperations.h"
#include "engine/PromptPipeline.h"
#include "engine/ProviderRouting.h"
#include "model/Graphemes.h"
#include "model/ProviderRegistry.h"
#include "model/RelativeTimeText.h"
#include "model/ToolGrouping.h"
#include "model/Uuid.h"
#include "platform/DesktopHandoff.h"
#include "platform/FilePreview.h"
#include "safety/ArtifactDiscovery.h"
#include "ui/common/ToolStatusDisplay.h"
#include "ui/inspector/InspectorRules.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

namespace kestrove::ui::inspector {

using model::AgentProvider;
using model::ConnectionState;
namespace Rules = InspectorRules;

namespace {

// U+2212, the typographic minus, which pairs with the plus sign in the change totals; it is not
// the ASCII hyphen.
QString minus()
{
    return QStringLiteral("\u2212");
}

// Empty for text that names no provider, so callers have to test the result before using it.
std::optional<AgentProvider> providerFrom(const QString &raw)
{
    return model::fromRawValue<AgentProvider>(raw);
}

QString shortLabel(AgentProvider provider)
{
    return model::ProviderRegistry::descriptor(provider).shortLabel;
}

// Works on the text alone: "/p/./a/../b.md" becomes "/p/b.md", without looking at the disk or
// resolving symbolic links.
QString standardized(const QString &path)
{
    return QDir::cleanPath(path);
}

QString localPath(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file:")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

// Serves both the artifact and the preview list, so these names must match the roles that the
// constructor gives to the two models. The key is the artifact's id, which the methods below also
// use as the file's path.
QVariantMap artifactRow(const safety::ProjectArtifact &artifact)
{
    return { { QStringLiteral("key"), artifact.id() },
        { QStringLiteral("fileName"), artifact.url.fileName() },
        { QStringLiteral("displayPath"), artifact.displayPath() },
        { QStringLiteral("symbol"), artifact.systemImage() },
        { QStringLiteral("sourceLabel"), safety::rawValue(artifact.source) } };
}

} // namespace

// Each row model is given its role names and the role that identifies a row. The refresh methods
// fill the rows by these same names, so a role added here needs a value there, and the other way
// round.
InspectorState::InspectorState(QObject *parent)
    : QObject(parent)
    , m_planRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("content"), QStringLiteral("done") },
          QStringLiteral("key"), this))
    , m_sourceRows(new RowListModel({ QStringLiteral("key") }, QStringLiteral("key"), this))
    , m_hookRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("path"), QStringLiteral("event") },
          QStringLiteral("key"), this))
    , m_routeRows(
          new RowListModel({ QStringLiteral("key"), QStringLiteral("title"), QStringLiteral("help"),
                               QStringLiteral("symbol"), QStringLiteral("selected") },
              QStringLiteral("key"), this))
    , m_providerRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("label"), QStringLiteral("usable") },
          QStringLiteral("key"), this))
    , m_checkpointRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("label"), QStringLiteral("symbol"),
              QStringLiteral("time"), QStringLiteral("fileCount") },
          QStringLiteral("key"), this))
    , m_fileRows(new RowListModel({ QStringLiteral("key"), QStringLiteral("letter"),
                                      QStringLiteral("color"), QStringLiteral("summary") },
          QStringLiteral("key"), this))
    , m_hunkRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("filePath"), QStringLiteral("header"),
              QStringLiteral("body"), QStringLiteral("totals"), QStringLiteral("status") },
          QStringLiteral("key"), this))
    , m_queueRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("position"), QStringLiteral("summary") },
          QStringLiteral("key"), this))
    , m_activityRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("title"), QStringLiteral("summary"),
              QStringLiteral("icon"), QStringLiteral("tint"), QStringLiteral("word"),
              QStringLiteral("count"), QStringLiteral("detail") },
          QStringLiteral("key"), this))
    , m_artifactRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("fileName"), QStringLiteral("displayPath"),
              QStringLiteral("symbol"), QStringLiteral("sourceLabel") },
          QStringLiteral("key"), this))
    , m_previewRows(new RowListModel(
          { QStringLiteral("key"), QStringLiteral("fileName"), QStringLiteral("displayPath"),
              QStringLiteral("symbol"), QStringLiteral("sourceLabel") },
          QStringLiteral("key"), this))
{
    // Single shot, so that one request leads to one run; scheduleDiscovery arms the timer again.
    m_discoveryTimer.setSingleShot(true);
    connect(&m_discoveryTimer, &QTimer::timeout, this, &InspectorState::startDiscovery);
    connect(&m_artifactService, &safety::ArtifactService::discovered, this,
        &InspectorState::discovered);
    connect(&m_artifactService, &safety::ArtifactService::previewRead, this,
        &InspectorState::previewRead);
    // Title, help and symbol of a route depend on the mode alone and are built once.
    // refreshContext later changes nothing but "selected".
    QList<QVariantMap> routes;
    for (const auto mode : model::allCases<model::ProviderRoutingMode>()) {
        routes.append({ { QStringLiteral("key"), model::rawValue(mode) },
            { QStringLiteral("title"), Rules::routingTitle(mode) },
            { QStringLiteral("help"), Rules::routingHelp(mode) },
            { QStringLiteral("symbol"), Rules::routingIcon(mode) },
            { QStringLiteral("selected"), false } });
    }
    m_routeRows->setRows(routes);
}

InspectorState::~InspectorState() = default;

void InspectorState::setPanels(common::WindowPanels *panels)
{
    if (m_panels == panels)
        return;
    m_panels = panels;
    Q_EMIT panelsChanged();
}

void InspectorState::setModel(engine::AppModel *model)
{
    if (m_model == model)
        return;
    // Only the stored connections are cut, so those from the timer and the artifact service, made
    // once in the constructor, survive a change of model.
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    // What follows was gathered from the previous model and is dropped before the new one is read.
    // Clearing m_rowsBuilt makes refreshThread rebuild its rows even if the new thread's inputs
    // happen to equal the old ones.
    m_artifactService.forgetToolPaths();
    m_draftPending = true;
    m_draftWorkspaceID.reset();
    m_rowsBuilt = false;
    m_discoveryInputs = {};
    // A delay of 0 leaves the run to the event loop, after this method has finished. If the model
    // is null by then, startDiscovery returns at once.
    m_discoveryTimer.start(0);
    if (m_model) {
        // Set ahead of refreshAll so that it does not take its branch for a new project.
        // m_draftPending is already true, so the draft is still loaded.
        m_draftWorkspaceID = m_model->selectedWorkspaceID();
        connectModel();
        refreshAll();
    }
    Q_EMIT modelChanged();
}

// Every connection made here must be appended to m_connections, as setModel has no other record of
// what to cut. That includes the pipeline's, whose sender is not the model itself.
void InspectorState::connectModel()
{
    using engine::AppModel;
    m_connections.append(
        connect(m_model, &AppModel::workspacesChanged, this, &InspectorState::refreshAll));
    m_connections.append(
        connect(m_model, &AppModel::threadChanged, this, &InspectorState::onThreadChanged));
    // Of the rows a stream adds or edits, the counts show the new ones and the artifacts
    // the tool calls; an answer's growing text changes neither.
    if (engine::PromptPipeline *pipeline = m_model->promptPipeline()) {
        const auto row = [this](const QUuid &workspaceID, const QUuid &threadID) {
            onThreadChanged(workspaceID, threadID);
        };
        // Both signals fit in one list only because they share a signature; a signal with other
        // parameters needs a connect of its own. The same holds for the long list below.
        for (auto signal :
            { &engine::PromptPipeline::entryAppended, &engine::PromptPipeline::toolEntryChanged })
            m_connections.append(connect(pipeline, signal, this, row));
    }

    // One slot serves all of these. It may do more than a single signal calls for, but values that
    // depend on several of them cannot fall out of step.
    for (auto signal : { &AppModel::selectedWorkspaceIDChanged, &AppModel::selectedThreadIDChanged,
             &AppModel::connectionStateChanged, &AppModel::activeProviderChanged,
             &AppModel::planChanged, &AppModel::routingModeChanged, &AppModel::noMeteredAPIsChanged,
             &AppModel::gitSnapshotChanged, &AppModel::gitRefreshingChanged,
             &AppModel::projectContextChanged, &AppModel::reviewAnnotationsChanged,
             &AppModel::taskSafetyWorkingChanged, &AppModel::imagineItemsChanged,
             &AppModel::gatesChanged, &AppModel::remoteClientCountChanged,
             &AppModel::installStatusChanged, &AppModel::taskletConfiguredChanged }) {
        m_connections.append(connect(m_model, signal, this, &InspectorState::refreshAll));
    }
}

void InspectorState::onThreadChanged(const QUuid &workspaceID, const QUuid &threadID)
{
    // Another conversation's change leaves the inspector as it is.
    if (!m_model || m_model->selectedKey() != engine::ThreadExecutionKey { workspaceID, threadID })
        return;
    // A change inside the selected conversation (a streamed chunk): only what depends on
    // the thread is recomputed; discovery follows, coalesced.
    const auto thread = m_model->selectedThread();
    // The pointer leads into the local copy above, so refreshThread may use it during the call but
    // must not keep it.
    refreshThread(thread ? &*thread : nullptr);
    scheduleDiscovery(kDiscoveryCoalesceMs);
}

// One signal stands for every field changed in a pass, so the callers collect a flag and come here
// once, after the last field is set.
void InspectorState::emitIfChanged(bool changed)
{
    if (changed)
        Q_EMIT stateChanged();
}

// ---------------------------------------------------------------------------------------
// Refresh

void InspectorState::refreshAll()
{
    if (!m_model)
        return;
    // A new project: the chosen preview file is forgotten, and the draft waits until the
    // model has published that project's context (the selection is announced first).
    const auto workspaceID = m_model->selectedWorkspaceID();
    if (workspaceID != m_draftWorkspaceID) {
        m_draftWorkspaceID = workspaceID;
        m_draftPending = true;
        m_selectedPreview.reset();
    }
    // Tried on every refresh and not just when the project changes, because the context may be
    // published later, with a signal of its own.
    loadDraftIfPublished();

    const auto thread = m_model->selectedThread();
    refreshContext();
    refreshChangesState();
    refreshThread(thread ? &*thread : nullptr);

    // Discovery reruns at once when its other inputs changed (folder, Git state, Imagine
    // media, the selected thread); a change of the thread itself comes through the
    // coalesced path.
    DiscoveryInputs inputs;
    // These values form a fingerprint of what discovery reads apart from the transcript. For
    // Imagine items the path is enough, so a changed prompt alone starts no run.
    inputs.path = m_model->effectiveWorkspacePath();
    inputs.files = m_model->gitSnapshot().files;
    for (const auto &item : m_model->imagineItems())
        inputs.imagine.append(item.localPath);
    inputs.thread = m_model->selectedThreadID();
    if (!(inputs == m_discoveryInputs)) {
        // Stored before scheduling, so that further refreshes with the same inputs do not ask for
        // another run.
        m_discoveryInputs = std::move(inputs);
        scheduleDiscovery(0);
    }
}

void InspectorState::loadDraftIfPublished()
{
    if (!m_draftPending || !m_model)
        return;
    // Between the change of selection and the publishing of the context, the model still holds the
    // previous project's instructions. Loading now would put them into the new project's draft.
    if (m_model->projectContextWorkspaceID() != m_model->selectedWorkspaceID())
        return;
    // Cleared so that later context changes leave alone what the user is typing. A new project, a
    // new model or panelShown sets it again.
    m_draftPending = false;
    setInstructionsDraft(m_model->projectContext().instructions);
}

// Needs a model: refreshAll has checked for one before it calls this.
void InspectorState::refreshContext()
{
    engine::AppModel &model = *m_model;
    const auto workspace = model.selectedWorkspace();
    const auto thread = model.selectedThread();
    const model::ChatThread *t = thread ? &*thread : nullptr;
    const ConnectionState &state = model.connectionState();
    bool changed = false;
    // Assigns only on a difference and remembers that there was one. The flag is shared by all the
    // calls below, which end in a single stateChanged.
    const auto set = [&changed](auto &field, auto value) {
        if (field != value) {
            field = std::move(value);
            changed = true;
        }
    };
    set(m_projectName, workspace ? workspace->name : QStringLiteral("Project"));
    set(m_projectPath, model.effectiveWorkspacePath().value_or(QString()));
    set(m_workspaceMode, t ? model::rawValue(t->workspaceMode) : QString());
    const bool safety = model.taskSafetyWorking();
    set(m_sharedEnabled,
        Rules::modeButtonEnabled(model::TaskWorkspaceMode::shared, t, safety, state));
    set(m_isolatedEnabled,
        Rules::modeButtonEnabled(model::TaskWorkspaceMode::isolated, t, safety, state));
    set(m_checkpointEnabled, !safety);
    set(m_modeDescription, Rules::modeDescription(t));
    set(m_remoteCount, model.remoteClientCount());
    set(m_routingEnabled, model.canChangePermissionMode());
    set(m_working, state.kind() == ConnectionState::Kind::working);
    const auto active = model.activeProvider();
    set(m_workingTitle,
        (active ? shortLabel(*active) : QStringLiteral("Agent")) + QStringLiteral(" is working"));
    set(m_workingDetail, t ? t->title : QStringLiteral("Current task"));

    // Defaults for a model without a pipeline. With one, the reason comes from the preview even if
    // no provider was selected, so "No route" can stand beside a more exact explanation.
    QString routeTitle = QStringLiteral("No route");
    QString routeReason = QStringLiteral("No provider is currently ready");
    if (engine::PromptPipeline *pipeline = model.promptPipeline()) {
        const engine::RoutingPreview preview = pipeline->routingPreview();
        if (preview.selectedProvider)
            routeTitle = shortLabel(*preview.selectedProvider);
        routeReason = preview.summary;
    }
    set(m_routeTitle, routeTitle);
    set(m_routeReason, routeReason);
    // Covers the plain fields above. The lists below go to their own row models, not through this
    // signal.
    emitIfChanged(changed);

    // Lists of the Context tab.
    QList<QVariantMap> plan;
    for (const auto &step : model.plan()) {
        plan.append(
            { { QStringLiteral("key"), step.id }, { QStringLiteral("content"), step.content },
                { QStringLiteral("done"), step.status == QLatin1String("completed") } });
    }
    m_planRows->setRows(plan);

    const model::ProjectContextProfile &context = model.projectContext();
    QList<QVariantMap> sources;
    // mid() stops at the end of a shorter list, so no size check is needed before taking the first
    // rows.
    for (const auto &source : context.discoveredSources.mid(0, Rules::kGuidanceRows))
        sources.append({ { QStringLiteral("key"), source.path } });
    m_sourceRows->setRows(sources);
    QList<QVariantMap> hooks;
    // A profile may have no hook list at all; that is shown like an empty one.
    for (const auto &hook : context.hooks.value_or(QList<model::ProjectHook>())) {
        hooks.append({ { QStringLiteral("key"), model::uuidText(hook.id) },
            { QStringLiteral("path"), hook.relativeExecutablePath },
            { QStringLiteral("event"), Rules::hookEventLabel(hook.event) } });
    }
    m_hookRows->setRows(hooks);

    // Takes back the rows the constructor built and marks the one whose key equals the current
    // mode, so the fixed texts are not looked up again.
    QList<QVariantMap> routes = m_routeRows->rows();
    const QString mode = model::rawValue(model.routingMode());
    for (auto &route : routes)
        route[QStringLiteral("selected")] = route.value(QStringLiteral("key")) == mode;
    m_routeRows->setRows(routes);

    QList<QVariantMap> providers;
    for (const auto provider : model::allCases<AgentProvider>()) {
        providers.append({ { QStringLiteral("key"), model::rawValue(provider) },
            { QStringLiteral("label"), shortLabel(provider) },
            { QStringLiteral("usable"), providerUsable(model::rawValue(provider)) } });
    }
    m_providerRows->setRows(providers);
}

// Needs a model, like refreshContext. The fields must be set before the hunks are built, because
// m_hasDiff decides further down whether the diff is used at all.
void InspectorState::refreshChangesState()
{
    engine::AppModel &model = *m_model;
    const model::GitWorkspaceSnapshot &snapshot = model.gitSnapshot();
    bool changed = false;
    const auto set = [&changed](auto &field, auto value) {
        if (field != value) {
            field = std::move(value);
            changed = true;
        }
    };
    set(m_changesBadge, Rules::badgeText(Rules::changesBadge(snapshot)));
    set(m_gitRefreshing, model.gitRefreshing());
    set(m_isRepository, snapshot.isRepository);
    set(m_branch, snapshot.branch);
    set(m_fileCount, int(snapshot.files.size()));
    set(m_additionsText, QStringLiteral("+") + QString::number(snapshot.additions()));
    set(m_deletionsText, minus() + QString::number(snapshot.deletions()));
    set(m_hasDiff, !snapshot.files.isEmpty() && !snapshot.diff.isEmpty());
    set(m_canReview, model.canSend());
    emitIfChanged(changed);

    QList<QVariantMap> files;
    for (const auto &file : snapshot.files) {
        const QString letter = file.statusLabel();
        files.append({ { QStringLiteral("key"), file.path }, { QStringLiteral("letter"), letter },
            { QStringLiteral("color"), Rules::statusColor(letter) },
            { QStringLiteral("summary"), file.changeSummary().value_or(QString()) } });
    }
    m_fileRows->setRows(files);

    const auto thread = model.selectedThread();
    QList<QVariantMap> checkpoints;
    // Without a thread the list stays empty, and setting it clears the rows of the thread shown
    // before.
    if (thread) {
        const QLocale locale;
        for (const auto &checkpoint : thread->checkpoints.mid(0, Rules::kVersionHistoryRows)) {
            checkpoints.append({ { QStringLiteral("key"), model::uuidText(checkpoint.id) },
                { QStringLiteral("label"), checkpoint.label },
                { QStringLiteral("symbol"),
                    checkpoint.kind == model::WorkspaceCheckpointKind::automatic
                        ? QStringLiteral("clock.arrow.circlepath")
                        : QStringLiteral("bookmark.fill") },
                { QStringLiteral("time"),
                    model::shortTimeText(locale, checkpoint.createdAt.toLocalTime().time()) },
                { QStringLiteral("fileCount"), QString::number(checkpoint.changedFileCount) } });
        }
    }
    m_checkpointRows->setRows(checkpoints);

    // Hunks: the diff is parsed again only when it changed.
    const QString diff = m_hasDiff ? snapshot.diff : QString();
    if (diff != m_hunksDiff) {
        m_hunksDiff = diff;
        m_hunks = diff.isEmpty() ? QList<model::DiffHunk>() : Rules::reviewHunks(diff);
        // m_hunkBodies runs parallel to m_hunks, so both are refilled together. Bodies are cut by
        // grapheme, which keeps a combined character whole at the limit, and only once per diff
        // because long hunks make this costly.
        m_hunkBodies.clear();
        for (const auto &hunk : m_hunks)
            m_hunkBodies.append(model::graphemePrefix(hunk.body, Rules::kHunkCharacters));
    }
    // Notes change without the diff changing. They are therefore read on every pass, and a new
    // note alters a hunk's status without another parse.
    const QList<model::ReviewAnnotation> notes = model.checkpoints().selectedReviewAnnotations();
    QList<QVariantMap> hunks;
    // Filled in step with m_hunks: position i in one belongs to position i in the other, which is
    // how hunkForKey finds its way back.
    m_hunkKeys.clear();
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < m_hunks.size(); ++i) {
        const model::DiffHunk &hunk = m_hunks.at(i);
        // Two hunks may share file and header; the second gets a suffix of its own.
        const int n = seen[hunk.id()]++;
        // The counter starts at 0 for an id not met before, so three equal ids become "id", "id#1"
        // and "id#2".
        const QString key = n == 0 ? hunk.id() : hunk.id() + QLatin1Char('#') + QString::number(n);
        m_hunkKeys.append(key);
        hunks.append(
            { { QStringLiteral("key"), key }, { QStringLiteral("filePath"), hunk.filePath },
                { QStringLiteral("header"), hunk.header },
                { QStringLiteral("body"), m_hunkBodies.at(i) },
                { QStringLiteral("totals"),
                    QStringLiteral("+") + QString::number(hunk.additions) + QLatin1Char(' ')
                        + minus() + QString::number(hunk.deletions) },
                { QStringLiteral("status"), Rules::noteStatus(notes, hunk) } });
    }
    m_hunkRows->setRows(hunks);
}

// A null thread gives zero counts and empty rows, apart from what the plan and the agent's state
// add. Called on a full refresh, on a change in the selected conversation and once a stored
// transcript has been decoded.
void InspectorState::refreshThread(const model::ChatThread *thread)
{
    if (!m_model)
        return;
    const ConnectionState &state = m_model->connectionState();
    // A stored transcript still being read is not waited for: its entries count once it
    // has been read in the background.
    const model::ChatThread *read = thread && thread->entries.isDecoded() ? thread : nullptr;
    // From here on, read stands for a thread whose entries can be used. Sessions, queued prompts
    // and the badge still come from thread, since they do not need the transcript.
    if (thread && !read)
        awaitTranscript(*thread);
    // The conditional makes a temporary list, and binding it to a const reference keeps it alive
    // to the end of the method.
    const QList<model::ChatEntry> &entries
        = read ? read->entries.list() : QList<model::ChatEntry>();
    const QList<model::ChatEntry> recent = Rules::recentToolEntries(entries);

    // Collected in one struct so that a single comparison decides whether to signal, and all the
    // counts change together.
    ThreadCounts counts;
    counts.messages = int(entries.size());
    counts.sessions = Rules::sessionCount(thread);
    counts.queued = thread ? int(thread->queuedPrompts.size()) : 0;
    counts.done = Rules::completedTaskCount(m_model->plan(), read);
    counts.background = Rules::backgroundBadge(thread, state);
    // The tab counts as empty only when all four sources have nothing. One plan step is enough to
    // make this false, even with an idle agent and no queue.
    counts.backgroundEmpty = recent.isEmpty() && state.kind() != ConnectionState::Kind::working
        && counts.queued == 0 && m_model->plan().isEmpty();
    if (!(counts == m_thread)) {
        m_thread = counts;
        Q_EMIT threadStateChanged();
    }

    // A streamed chunk rarely touches the queue or the last tool calls: their rows are
    // built again only when those inputs changed.
    const QList<model::QueuedPrompt> prompts
        = thread ? thread->queuedPrompts : QList<model::QueuedPrompt>();
    if (prompts == m_shownPrompts && recent == m_shownToolEntries && m_rowsBuilt)
        return;
    // The flag lets the first pass through even when there is nothing to show; otherwise empty
    // inputs would equal the empty caches and rows left from an earlier model would stay.
    m_rowsBuilt = true;
    m_shownPrompts = prompts;
    m_shownToolEntries = recent;

    QList<QVariantMap> queue;
    if (thread) {
        int position = 0;
        // Positions are counted from 1 by the pre-increment below. Prompts beyond the row limit
        // get no row, though counts.queued still includes them.
        for (const auto &prompt : thread->queuedPrompts.mid(0, Rules::kQueueRows)) {
            // The summary function takes a transcript entry, so a throwaway user entry carries the
            // prompt's text to it.
            model::ChatEntry made;
            made.kind = model::ChatEntryKind::user;
            made.text = prompt.text;
            queue.append({ { QStringLiteral("key"), model::uuidText(prompt.id) },
                { QStringLiteral("position"), ++position },
                { QStringLiteral("summary"), model::ToolGrouping::summary(made) } });
        }
    }
    m_queueRows->setRows(queue);

    QList<QVariantMap> activity;
    // An item is either a group of tool calls or a single entry. A group takes its title from its
    // first call and its summary from its last. A group of three calls shows a count of 3 and a
    // detail text of three joined summaries.
    for (const auto &item : model::ToolGrouping::transcriptItems(recent)) {
        if (const model::ToolEntryGroup *group = item.group()) {
            const std::optional<QString> status = group->status();
            QStringList lines;
            for (const auto &entry : group->entries)
                lines.append(model::ToolGrouping::summary(entry));
            activity.append({ { QStringLiteral("key"), item.id() },
                { QStringLiteral("title"),
                    model::ToolGrouping::displayTitle(&group->entries.first()) },
                { QStringLiteral("summary"), model::ToolGrouping::summary(group->entries.last()) },
                { QStringLiteral("icon"), ToolStatusDisplay::icon(status) },
                { QStringLiteral("tint"), ToolStatusDisplay::color(status) },
                { QStringLiteral("word"), ToolStatusDisplay::word(status) },
                { QStringLiteral("count"), int(group->entries.size()) },
                { QStringLiteral("detail"), lines.join(QLatin1Char('\n')) } });
        } else if (const model::ChatEntry *entry = item.entry()) {
            // A lone entry fills the same roles, but its detail is the entry's own text instead of
            // a list of summaries.
            activity.append({ { QStringLiteral("key"), item.id() },
                { QStringLiteral("title"), ToolStatusDisplay::cardTitle(*entry) },
                { QStringLiteral("summary"), model::ToolGrouping::summary(*entry) },
                { QStringLiteral("icon"), ToolStatusDisplay::icon(entry->status) },
                { QStringLiteral("tint"), ToolStatusDisplay::color(entry->status) },
                { QStringLiteral("word"), ToolStatusDisplay::word(entry->status) },
                { QStringLiteral("count"), 1 }, { QStringLiteral("detail"), entry->text } });
        }
    }
    m_activityRows->setRows(activity);
}

QString InspectorState::backgroundBadge() const
{
    return Rules::badgeText(m_thread.background);
}

QString InspectorState::artifactsBadge() const
{
    // Counts discovered artifacts only; the well-known project files offered for preview are left
    // out.
    return Rules::badgeText(int(m_artifacts.size()));
}

// ---------------------------------------------------------------------------------------
// Artifact discovery

void InspectorState::scheduleDiscovery(int delayMs)
{
    // While streaming, a pending run is not pushed back: it runs at most once per period.
    if (m_discoveryTimer.isActive() && m_discoveryTimer.remainingTime() <= delayMs)
        return;
    // An earlier request replaces a later one, never the reverse. With a run due in 200 ms, asking
    // for 500 changes nothing, while asking for 0 brings it forward.
    m_discoveryTimer.start(delayMs);
}

// Runs a pending discovery now and does nothing if there is none. The timer is stopped first, so
// that it does not start the same run again.
void InspectorState::flushDiscovery()
{
    if (m_discoveryTimer.isActive()) {
        m_discoveryTimer.stop();
        startDiscovery();
    }
}

void InspectorState::awaitTranscript(const model::ChatThread &thread)
{
    const model::StoredEntries *stored = thread.entries.stored();
    // Streaming calls this again and again for the same thread. The remembered pointer keeps one
    // transcript from being decoded twice at a time.
    if (!stored || m_awaitedTranscript == stored)
        return;
    m_awaitedTranscript = stored;
    // The callback uses stored for comparison and never reads through it. It does not capture
    // thread either, since that reference is good only during this call.
    model::storedlist::decodeInBackground(thread.entries, this, [this, stored] {
        // Another transcript has been awaited in the meantime, so this answer is out of date and
        // the newer callback will do the refresh.
        if (m_awaitedTranscript != stored)
            return;
        m_awaitedTranscript = nullptr;
        if (!m_model)
            return;
        // The selection is read afresh because it may have moved on while the transcript was being
        // decoded.
        const auto selected = m_model->selectedThread();
        refreshThread(selected ? &*selected : nullptr);
        // startDiscovery turns back while a transcript is unread, so the run it gave up has to be
        // requested again here.
        scheduleDiscovery(0);
    });
}

void InspectorState::startDiscovery()
{
    if (!m_model)
        return;
    QElapsedTimer clock;
    clock.start();
    engine::AppModel &model = *m_model;
    // The request carries its own copy of all the inputs, so the service does not have to go back
    // to the model for them.
    safety::ArtifactService::DiscoveryRequest request;
    request.workspacePath = model.effectiveWorkspacePath();
    request.changedFiles = model.gitSnapshot().files;
    request.imagineItems = model.imagineItems();
    request.candidateNames = Rules::previewCandidates();
    if (const auto thread = model.selectedThread()) {
        // Found when the stored transcript has been read.
        if (!thread->entries.isDecoded()) {
            // No partial run is made: without the entries, artifacts known only from tool calls
            // would vanish from the list for a moment. The callback schedules a new run.
            awaitTranscript(*thread);
            return;
        }
        request.threadID = thread->id;
        request.entries = thread->entries.list();
    }
    m_artifactService.discover(std::move(request));
    // Covers the time spent in this call, from collecting the inputs to the return of discover().
    // It is kept in whole microseconds, so 2,500,000 ns is stored as 2500.
    m_lastDiscoveryMicros = clock.nsecsElapsed() / 1000;
    Q_EMIT discoveryStarted();
}

void InspectorState::discovered(const safety::ArtifactService::Discovery &discovery)
{
    // Taken from the result and not from the model, whose folder may have changed since the
    // request. The chosen preview file is then resolved against the same folder as the artifacts.
    m_effectivePath = discovery.workspacePath;
    if (discovery.artifacts != m_artifacts) {
        m_artifacts = discovery.artifacts;
        QList<QVariantMap> rows;
        for (const auto &artifact : std::as_const(m_artifacts))
            rows.append(artifactRow(artifact));
        m_artifactRows->setRows(rows);
        Q_EMIT artifactsChanged();
    }
    m_candidates = discovery.candidates;
    // Done even when the artifacts are the same, because the candidates may differ and the shown
    // file may have new content.
    publishPreviewList();
}

void InspectorState::publishPreviewList()
{
    // Discovered artifacts win over the well-known project files and the chosen file.
    QMap<QString, safety::ProjectArtifact> keyed;
    // The map is keyed by id, so each file appears once, and whoever inserts first wins. That is
    // why the order of these three steps sets the precedence.
    for (const auto &artifact : m_artifacts)
        keyed.insert(artifact.id(), artifact);
    for (const auto &candidate : m_candidates) {
        if (!keyed.contains(candidate.id()))
            keyed.insert(candidate.id(), candidate);
    }
    // The chosen file is added even if discovery did not find it; otherwise a file picked by hand
    // could not be shown.
    if (m_selectedPreview) {
        const auto chosen
            = safety::ArtifactService::projectFile(*m_selectedPreview, m_effectivePath);
        if (!keyed.contains(chosen.id()))
            keyed.insert(chosen.id(), chosen);
    }
    QList<safety::ProjectArtifact> list = keyed.values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by file name without regard to case. The sort is stable and the map delivers its
    // values in id order, so two files named index.html keep the order of their paths.
    std::stable_sort(list.begin(), list.end(),
        [&collator](const safety::ProjectArtifact &a, const safety::ProjectArtifact &b) {
            return collator.compare(a.url.fileName(), b.url.fileName()) < 0;
        });
    m_previewArtifacts = list;
    QList<QVariantMap> rows;
    for (const auto &artifact : list)
        rows.append(artifactRow(artifact));
    m_previewRows->setRows(rows);

    std::optional<safety::ProjectArtifact> shown;
    // With no choice made, the first file of the sorted list is shown. A chosen path is compared
    // in its cleaned form, and if nothing matches, no file is shown.
    if (!m_selectedPreview) {
        if (!list.isEmpty())
            shown = list.first();
    } else {
        const QString wanted = standardized(*m_selectedPreview);
        for (const auto &artifact : list) {
            if (artifact.id() == wanted) {
                shown = artifact;
                break;
            }
        }
    }
    // The same path can come back with other details, for instance another source. The artifact is
    // then replaced, but its content is reloaded quietly.
    const bool sameFile = shown && m_preview && shown->id() == m_preview->id();
    // Two empty values are equal, so the second test sends that case this way as well, to the
    // branch of loadPreview that clears the view.
    if (shown != m_preview || !shown) {
        m_preview = shown;
        loadPreview(sameFile);
    } else {
        // The same file again: read anew, quietly, since it may have changed on disk.
        loadPreview(true);
    }
}

void InspectorState::loadPreview(bool quiet)
{
    if (!m_preview) {
        m_artifactService.cancelPreview();
        // Signals only if something was on show, so repeated discoveries in a project without
        // files stay silent.
        if (!m_previewKind.isEmpty() || !m_previewText.isEmpty()) {
            m_previewKind.clear();
            m_previewText.clear();
            m_previewBlocks->setText(QString());
            m_webPreviewFailure.clear();
            m_webPreviewBlocked = 0;
            Q_EMIT previewChanged();
            Q_EMIT webPreviewBlockedChanged();
        }
        return;
    }
    // A different file blanks the view at once, so that the old text never stands under the new
    // name. A quiet load leaves the content alone until the answer arrives, which avoids a flicker
    // on each discovery.
    if (!quiet) {
        m_previewKind = QStringLiteral("loading");
        m_previewText.clear();
        m_previewBlocks->setText(QString());
        m_webPreviewFailure.clear();
        m_webPreviewBlocked = 0;
        Q_EMIT previewChanged();
        Q_EMIT webPreviewBlockedChanged();
    }
    m_artifactService.readPreview(m_preview->id(), Rules::kPreviewTextBytes);
}

void InspectorState::previewRead(const safety::ArtifactService::Preview &preview)
{
    // A quiet reload of an unchanged file ends here, and the view is not disturbed.
    if (m_previewKind == preview.kind && m_previewText == preview.text)
        return;
    m_previewKind = preview.kind;
    m_previewText = preview.text;
    // The blocks hold Markdown only. Any other kind empties them, or the previous document's
    // blocks would remain.
    m_previewBlocks->setText(preview.kind == QLatin1String("markdown") ? preview.text : QString());
    Q_EMIT previewChanged();
}

QUrl InspectorState::previewUrl() const
{
    return m_preview ? QUrl::fromLocalFile(m_preview->id()) : QUrl();
}

void InspectorState::webPreviewBlocked(int count)
{
    // The count is a running total that replaces the old one; it is not added to it.
    if (count == m_webPreviewBlocked)
        return;
    m_webPreviewBlocked = count;
    Q_EMIT webPreviewBlockedChanged();
}

QString InspectorState::webPreviewBlockedText() const
{
    // Empty at zero, one fixed sentence for a single request, and the number filled in from two
    // upwards.
    if (m_webPreviewBlocked <= 0)
        return {};
    if (m_webPreviewBlocked == 1)
        return tr("Offline preview: 1 request outside this folder was blocked.");
    return tr("Offline preview: %1 requests outside this folder were blocked.")
        .arg(m_webPreviewBlocked);
}

void InspectorState::webPreviewFailed(int cause, const QString &detail)
{
    QString reason;
    // The cause is a plain number: 0 when there is no web view, 1 when the page failed, with a
    // detail if one is known, and anything else when the view stopped.
    switch (cause) {
    case 0:
        reason = tr("The web view is not available on this desktop, so the page shows as "
                    "its source.");
        break;
    case 1:
        reason = detail.isEmpty()
            ? tr("The page could not be shown, so it shows as its source.")
            : tr("The page could not be shown (%1), so it shows as its source.").arg(detail);
        break;
    default:
        reason = tr("The web view stopped, so the page shows as its source.");
        break;
    }
    // A repeated report of the same failure sends no second signal. The text stays until another
    // file is loaded or the preview is cleared.
    if (reason == m_webPreviewFailure)
        return;
    m_webPreviewFailure = reason;
    Q_EMIT previewChanged();
}

QString InspectorState::previewFileName() const
{
    return m_preview ? m_preview->url.fileName() : QString();
}

// ---------------------------------------------------------------------------------------
// Drafts

void InspectorState::setInstructionsDraft(const QString &text)
{
    // The check also ends the echo of a field bound both ways, where the signal would write the
    // same text back.
    if (m_instructionsDraft == text)
        return;
    m_instructionsDraft = text;
    Q_EMIT instructionsDraftChanged();
}

void InspectorState::setShowCompare(bool shown)
{
    if (m_showCompare == shown)
        return;
    m_showCompare = shown;
    Q_EMIT showCompareChanged();
}

void InspectorState::setAnnotationDraft(const QString &text)
{
    if (m_annotationDraft == text)
        return;
    m_annotationDraft = text;
    Q_EMIT annotationChanged();
}

// ---------------------------------------------------------------------------------------
// Actions

void InspectorState::selectTab(const QString &tab)
{
    if (!m_panels)
        return;
    // Text that names no tab leaves the current tab open.
    if (const auto value = model::fromRawValue<model::InspectorTab>(tab))
        m_panels->setInspectorTab(*value);
}

void InspectorState::panelShown()
{
    // Showing the panel loads the saved instructions again, in place of an unsaved draft. If the
    // context is not published yet, the flag stays set and a later refresh loads them.
    m_draftPending = true;
    loadDraftIfPublished();
}

void InspectorState::revealProject()
{
    if (!m_model)
        return;
    if (const auto path = m_model->effectiveWorkspacePath())
        platform::DesktopHandoff::shared().reveal(*path);
}

void InspectorState::setWorkspaceMode(const QString &mode)
{
    if (m_model)
        m_model->checkpoints().setTaskWorkspaceMode(mode);
}

void InspectorState::createCheckpoint()
{
    if (m_model)
        m_model->checkpoints().createCheckpoint(QStringLiteral("Manual checkpoint"));
}

void InspectorState::saveInstructions()
{
    if (m_model)
        m_model->projectContextOperations().setProjectInstructions(m_instructionsDraft, QString());
}

void InspectorState::addDecision(const QString &title, const QString &detail)
{
    if (m_model)
        m_model->projectContextOperations().addProjectDecision(title, detail);
}

void InspectorState::addHook(const QString &path, const QString &event)
{
    if (m_model)
        m_model->projectContextOperations().addProjectHook(event, path);
}

void InspectorState::removeHook(const QString &hookID)
{
    if (m_model)
        m_model->projectContextOperations().removeProjectHook(hookID);
}

void InspectorState::setRoutingMode(const QString &mode)
{
    if (m_model)
        m_model->setRoutingMode(mode);
}

void InspectorState::handoff(const QString &provider, const QString &scope)
{
    if (!m_model)
        return;
    const auto value = providerFrom(provider);
    const auto reach = engine::handoffScopeFromRawValue(scope);
    engine::PromptPipeline *pipeline = m_model->promptPipeline();
    // Provider, scope and pipeline must all be there; if one is missing, nothing is handed over.
    if (value && reach && pipeline)
        pipeline->handoff(*value, *reach);
}

void InspectorState::followAutoRouting()
{
    if (m_model)
        m_model->clearTaskProviderPreference();
}

void InspectorState::refreshChanges()
{
    if (m_model)
        m_model->refreshGitSnapshot();
}

void InspectorState::revealChangedFile(const QString &path)
{
    if (!m_model)
        return;
    // Changed files are listed relative to the workspace, so "src/main.cpp" in "/work/app" is
    // revealed as "/work/app/src/main.cpp".
    if (const auto folder = m_model->effectiveWorkspacePath())
        platform::DesktopHandoff::shared().reveal(*folder + QLatin1Char('/') + path);
}

void InspectorState::requestRestore(const QString &checkpointID)
{
    if (!m_model)
        return;
    const auto id = model::parseUuid(checkpointID);
    const auto thread = m_model->selectedThread();
    if (!id || !thread)
        return;
    for (const auto &checkpoint : thread->checkpoints) {
        if (checkpoint.id == *id) {
            // Only a copy is set aside here, and nothing is restored until confirmRestore. The
            // copy also outlives a change of the thread's checkpoint list.
            m_pendingCheckpoint = checkpoint;
            Q_EMIT pendingCheckpointChanged();
            return;
        }
    }
}

void InspectorState::confirmRestore()
{
    // Taken and cleared in one step before the restore starts, so a second confirmation arriving
    // meanwhile finds nothing to restore.
    const auto checkpoint = std::exchange(m_pendingCheckpoint, std::nullopt);
    if (checkpoint && m_model)
        m_model->checkpoints().restoreCheckpoint(*checkpoint);
    Q_EMIT pendingCheckpointChanged();
}

void InspectorState::cancelRestore()
{
    if (!m_pendingCheckpoint)
        return;
    m_pendingCheckpoint.reset();
    Q_EMIT pendingCheckpointChanged();
}

void InspectorState::review()
{
    // Checked before the mode is switched, so a review that cannot be sent does not leave the task
    // in review mode.
    if (!m_model || !m_model->canSend())
        return;
    m_model->setWorkflowMode(model::TaskWorkflowMode::review);
    m_model->send(kReviewPrompt);
}

void InspectorState::reviewWith(const QString &provider)
{
    if (!m_model)
        return;
    // The handoff has to come before the send, since it applies to the next message and that is
    // the review. The scope travels as text because handoff takes the form the view uses.
    handoff(provider, engine::rawValue(engine::ProviderHandoffScope::nextMessage));
    review();
}

void InspectorState::openTerminal()
{
    if (m_model)
        m_model->openProjectInTerminal();
}

std::optional<model::DiffHunk> InspectorState::hunkForKey(const QString &key) const
{
    // A key from an earlier diff is no longer in the list and gives an empty result. The callers
    // then add no note.
    const qsizetype index = m_hunkKeys.indexOf(key);
    if (index < 0 || index >= m_hunks.size())
        return std::nullopt;
    return m_hunks.at(index);
}

void InspectorState::approveHunk(const QString &key)
{
    const auto hunk = hunkForKey(key);
    // The header is stored as the note's body, because noteStatus looks for it there to tie the
    // note to its hunk.
    if (hunk && m_model)
        m_model->checkpoints().addReviewAnnotation(
            hunk->filePath, std::nullopt, hunk->header, model::ReviewDecision::accepted);
}

void InspectorState::commentHunk(const QString &key)
{
    // Opening a note starts with an empty draft, so text meant for another hunk does not carry
    // over.
    m_annotatingHunk = key;
    m_annotationDraft.clear();
    Q_EMIT annotationChanged();
}

void InspectorState::addHunkNote()
{
    // Looked up at this point because the diff may have changed while the note was being written.
    // If the hunk is gone, nothing is added, but the editor still closes.
    const auto hunk = hunkForKey(m_annotatingHunk);
    // The header makes up the first line and the draft follows it, so noteStatus can find the
    // note. With this decision the hunk reads "Reviewed".
    if (hunk && m_model)
        m_model->checkpoints().addReviewAnnotation(hunk->filePath, std::nullopt,
            hunk->header + QLatin1Char('\n') + m_annotationDraft, model::ReviewDecision::rejected);
    m_annotatingHunk.clear();
    m_annotationDraft.clear();
    Q_EMIT annotationChanged();
}

bool InspectorState::providerUsable(const QString &provider) const
{
    const auto value = providerFrom(provider);
    // False as well when there is no model or the text names no provider, so the view can call it
    // with any string.
    return m_model && value && m_model->turnPipeline().providerAvailable(*value);
}

QString InspectorState::providerOption(const QString &provider) const
{
    const auto value = providerFrom(provider);
    if (!value)
        return {};
    // A provider that cannot be used keeps its entry and is marked, so the choice does not change
    // length as providers come and go.
    return shortLabel(*value)
        + (providerUsable(provider) ? QString() : QStringLiteral(" \u00b7 unavailable"));
}

bool InspectorState::comparisonEnabled(
    const QString &prompt, const QString &first, const QString &second) const
{
    // The cheap tests on the text come first. A comparison needs two different providers and a
    // prompt that is more than white space.
    return first != second && !prompt.trimmed().isEmpty() && providerUsable(first)
        && providerUsable(second);
}

void InspectorState::runComparison(
    const QString &prompt, const QString &first, const QString &second)
{
    if (m_model)
        m_model->forkAndCompare().compareNextPrompt(prompt, { first, second });
    // The comparison view closes in any case, even when there was no model to run it.
    setShowCompare(false);
}

void InspectorState::stop()
{
    if (m_model)
        m_model->stopWorking();
}

void InspectorState::removeQueuedPrompt(const QString &promptID)
{
    if (!m_model)
        return;
    const auto id = model::parseUuid(promptID);
    engine::PromptPipeline *pipeline = m_model->promptPipeline();
    // An id that does not parse is ignored, just like a missing pipeline.
    if (id && pipeline)
        pipeline->removeQueuedPrompt(*id);
}

void InspectorState::choosePreviewFile()
{
    const QString folder
        = m_model ? m_model->effectiveWorkspacePath().value_or(QString()) : QString();
    // Without a chooser function the request goes out as a signal, and the answer is expected
    // through previewFileChosen. Both ways therefore end in the same method.
    if (!m_fileChooser) {
        Q_EMIT fileChooserRequested(folder);
        return;
    }
    // The answer may come after this object is gone. The guarded pointer turns null in that case,
    // where a captured this would dangle.
    QPointer<InspectorState> self(this);
    m_fileChooser(folder, [self](const std::optional<QString> &path) {
        if (self && path)
            self->previewFileChosen(*path);
    });
}

void InspectorState::previewFileChosen(const QString &pathOrUrl)
{
    const QString path = localPath(pathOrUrl);
    // Also catches a URL without a local path, so the current selection is kept.
    if (path.isEmpty())
        return;
    selectPreview(path);
}

void InspectorState::selectPreview(const QString &path)
{
    m_selectedPreview = path;
    // Published straight from the artifacts already known, so the chosen file shows without
    // waiting for a discovery.
    publishPreviewList();
}

void InspectorState::openPreview()
{
    if (m_preview)
        openArtifact(m_preview->id());
}

void InspectorState::revealPreview()
{
    if (m_preview)
        revealArtifact(m_preview->id());
}

void InspectorState::showArtifact(const QString &path)
{
    // The file is chosen before the tab changes, so the Preview tab does not open on the previous
    // one.
    selectPreview(path);
    selectTab(QStringLiteral("Preview"));
}

// A refusal is shown as an error on the model, so without a model it passes silently.
void InspectorState::openArtifact(const QString &path)
{
    // A file an agent wrote may be a program: what could run is only revealed.
    if (!platform::DesktopHandoff::shared().openOrReveal(path) && m_model)
        m_model->setErrorMessage(platform::DesktopHandoff::openRefusedMessage(path));
}

void InspectorState::revealArtifact(const QString &path)
{
    platform::DesktopHandoff::shared().reveal(path);
}

} // namespace kestrove::ui::inspector
