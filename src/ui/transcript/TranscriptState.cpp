/*
 * Turns the state of the app model, the window panels and the speech controller into what the
 * conversation pane shows, and passes the user's actions back to them. The constructor ties their
 * signals to the presenter's own, grouped by the getters they affect, so a getter that reads a new
 * input needs that input's signal connected there. Getters such as workingLine() and
 * permissionTitle() read the model when called; kept here are the two clock times, the watcher
 * counts, the cached runnable answer and the revision number. setInstance() has to run before the
 * QML engine asks create() for the object.
 */
#include "ui/transcript/TranscriptState.h"

#include "agents/ProviderConnectorRegistry.h"
#include "engine/AppModel.h"
#include "engine/DraftsAndNavigation.h"
#include "engine/ForkAndCompare.h"
#include "engine/PromptPipeline.h"
#include "engine/SessionControls.h"
#include "model/ConversationText.h"
#include "model/ProviderRegistry.h"
#include "platform/DesktopHandoff.h"
#include "platform/MessageSpeechController.h"
#include "platform/TerminalHandoff.h"
#include "platform/UserDefaults.h"
#include "ui/common/ConversationPaneRules.h"
#include "ui/common/InlineMarkdown.h"
#include "ui/common/MessageActions.h"
#include "ui/common/RunStatusText.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/common/WindowPanels.h"
#include "ui/transcript/PermissionSheetText.h"
#include "ui/transcript/PlanStripText.h"
#include "ui/transcript/ProviderStatusText.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

namespace kestrove::ui::transcript {

using model::AgentProvider;
using model::AppSection;
using model::ChatEntry;
using model::ChatEntryKind;

namespace {

// A QPointer becomes null when the object it points to is destroyed, so instance() cannot hand out
// a dangling pointer.
QPointer<TranscriptState> g_instance;

using MessageActions::actionName;

} // namespace

TranscriptState::TranscriptState(engine::AppModel &model, common::WindowPanels &panels,
    platform::MessageSpeechController &speech, QObject *parent)
    : TranscriptPresenterBase(parent)
    , m_model(model)
    , m_panels(panels)
    , m_speech(speech)
    , m_items(new TranscriptListModel(model, this))
{
    m_speech.setTextRenderer(&model::SpokenText::render);
    m_runControls.setModel(&m_model);
    // Both clocks start at the model's time, so a view that reads them before the first tick gets
    // a usable date instead of a null one.
    m_now = m_model.now();
    m_slowNow = m_now;
    m_secondTimer.setInterval(1000);
    m_quarterTimer.setInterval(15000);
    connect(&m_secondTimer, &QTimer::timeout, this, &TranscriptState::tickSeconds);
    connect(&m_quarterTimer, &QTimer::timeout, this, &TranscriptState::tickQuarterMinutes);

    // The section and the working state are part of the conversation's state.
    connect(this, &TranscriptState::stateChanged, this, &TranscriptPresenterBase::sectionChanged);
    connect(this, &TranscriptState::stateChanged, this, &TranscriptPresenterBase::workingChanged);
    // transcriptPage() depends on the entry count and on the runnable answer, which are announced
    // by different signals; either one has to notify the page.
    for (auto signal : { &TranscriptState::stateChanged, &TranscriptState::runnableChanged })
        connect(this, signal, this, &TranscriptState::transcriptPageChanged);
    // Both steps are needed: properties are read again on stateChanged, while the result of
    // actionItems() is refreshed through the revision its caller passes in.
    const auto changed = [this] {
        Q_EMIT stateChanged();
        bumpRevision();
    };
    connect(&m_model, &engine::AppModel::selectedSectionChanged, this, changed);
    connect(&m_model, &engine::AppModel::planChanged, this, changed);
    connect(&m_model, &engine::AppModel::connectionStateChanged, this, changed);
    connect(&m_panels, &common::WindowPanels::inspectorVisibleChanged, this, changed);
    connect(&m_model, &engine::AppModel::gatesChanged, this, changed);
    connect(&m_model, &engine::AppModel::selectedWorkspaceIDChanged, this, changed);
    // showsEmpty() is computed from the entry count, so the greeting gives way to the message list
    // through this connection.
    connect(m_items, &TranscriptListModel::countChanged, this, changed);
    connect(m_items, &TranscriptListModel::conversationChanged, this, changed);
    // The run record behind the status line may have moved on.
    connect(&m_model, &engine::AppModel::workspacesChanged, this, [this] {
        if (working())
            Q_EMIT workingLineChanged();
    });
    connect(&m_model, &engine::AppModel::threadChanged, this,
        [this](const QUuid &workspaceID, const QUuid &threadID) {
            // An empty selection compares unequal to any key, so with no conversation selected
            // this does nothing. Changes in other conversations leave the status line alone too.
            if (working()
                && m_model.selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
                Q_EMIT workingLineChanged();
        });
    connect(&m_model, &engine::AppModel::connectionStateChanged, this,
        &TranscriptState::workingLineChanged);
    // The status line begins with the active provider's short label, so it changes with the
    // provider even when the run does not.
    connect(&m_model, &engine::AppModel::activeProviderChanged, this,
        &TranscriptState::workingLineChanged);

    // Selecting another conversation silences a reading in progress.
    connect(&m_model, &engine::AppModel::selectedThreadIDChanged, this, [this, changed] {
        m_speech.stop();
        changed();
    });
    // The entry being read is also an input of actionItems(), hence the new revision beside the
    // property's own signal.
    connect(&m_speech, &platform::MessageSpeechController::speakingEntryIDChanged, this, [this] {
        Q_EMIT speakingChanged();
        bumpRevision();
    });
    connect(&m_model, &engine::AppModel::transcriptNavigationChanged, this,
        &TranscriptState::navigationChanged);
    connect(&m_model, &engine::AppModel::permissionRequestChanged, this,
        &TranscriptState::permissionChanged);
    // The sheet's header is made from the active provider, so it can change while the request
    // stays the same.
    connect(&m_model, &engine::AppModel::activeProviderChanged, this,
        &TranscriptState::permissionChanged);

    // Pill.
    connect(&m_model.sessionControls(), &engine::SessionControls::controlsChanged, this,
        &TranscriptState::pillChanged);
    // A braced list in a range-for needs elements of one type, so the signals named here must
    // share one signature. A signal with other parameters needs a connect of its own.
    for (auto signal :
        { &engine::AppModel::activeProviderChanged, &engine::AppModel::providerUsageChanged,
            &engine::AppModel::routingModeChanged, &engine::AppModel::selectedThreadIDChanged }) {
        connect(&m_model, signal, this, &TranscriptState::pillChanged);
    }

    // Whether a provider can run is looked up again only when what it depends on changes.
    for (auto signal :
        { &engine::AppModel::routingModeChanged, &engine::AppModel::activeProviderChanged,
            &engine::AppModel::noMeteredAPIsChanged, &engine::AppModel::installStatusChanged,
            &engine::AppModel::taskletConfiguredChanged }) {
        connect(&m_model, signal, this, &TranscriptState::recheckRunnable);
    }
    // The first lookup runs before a probe can have been set, so it asks the prompt pipeline, if
    // the model has one.
    recheckRunnable();
}

TranscriptState::~TranscriptState()
{
    // Only the registered object clears the pointer: if another state was registered meanwhile,
    // that one stays. QPointer itself lets go only in QObject's destructor, after this class's
    // members are gone, so it is cleared here first.
    if (g_instance == this)
        g_instance = nullptr;
}

void TranscriptState::setInstance(TranscriptState *state)
{
    g_instance = state;
}

TranscriptState *TranscriptState::instance()
{
    return g_instance;
}

TranscriptState *TranscriptState::create(QQmlEngine *, QJSEngine *)
{
    // The engine calls this when QML first uses the singleton, so the instance must be registered
    // by then.
    Q_ASSERT(g_instance);
    // Without explicit C++ ownership the engine would take the returned object as its own and
    // delete it at shutdown, although C++ code created it.
    QQmlEngine::setObjectOwnership(g_instance, QQmlEngine::CppOwnership);
    return g_instance;
}

void TranscriptState::setRunnableProbe(RunnableProbe probe)
{
    m_probe = std::move(probe);
    // The cached answer came from the previous source, so it is looked up at once instead of at
    // the next model change.
    recheckRunnable();
}

void TranscriptState::recheckRunnable()
{
    // Counts lookups, including those that leave the answer as it was.
    ++m_runnableLookups;
    bool runnable = false;
    // A probe that is set replaces the pipeline entirely. With neither a probe nor a pipeline the
    // answer stays false, which leads to the install page.
    if (m_probe)
        runnable = m_probe();
    else if (auto *pipeline = m_model.promptPipeline())
        runnable = pipeline->hasRunnableProvider();
    // An unchanged answer ends here, so repeated checks do not make the views load the page again.
    // The cached value starts as false, so a first lookup that finds no provider sends no signal
    // either.
    if (runnable == m_hasRunnableProvider)
        return;
    m_hasRunnableProvider = runnable;
    Q_EMIT runnableChanged();
    bumpRevision();
}

QString TranscriptState::section() const
{
    return model::rawValue(m_model.selectedSection());
}

QUrl TranscriptState::transcriptPage() const
{
    // This case comes before the entry count: without a runnable provider the install page is
    // shown even when the conversation has messages.
    if (!m_hasRunnableProvider)
        return QUrl(QStringLiteral("InstallView.qml"));
    return QUrl(showsEmpty() ? QStringLiteral("EmptyConversationPage.qml")
                             : QStringLiteral("MessageListPage.qml"));
}

bool TranscriptState::showsEmpty() const
{
    return m_items->entryCount() == 0;
}

QString TranscriptState::emptyGreeting() const
{
    return m_model.selectedSection() == AppSection::chat
        ? QStringLiteral("What can I help with?")
        : QStringLiteral("What can I help you build?");
}

QString TranscriptState::emptyDetail() const
{
    if (m_model.selectedSection() == AppSection::chat)
        return QStringLiteral("Choose any connected model. Kestrove keeps the conversation "
                              "together when you switch providers.");
    const auto workspace = m_model.selectedWorkspace();
    return QStringLiteral("Work in ")
        + (workspace ? workspace->name : QStringLiteral("this project"))
        + QStringLiteral(" with any connected model. You stay in control of edits, commands, "
                         "and approvals.");
}

QList<StarterChip> TranscriptState::starterChips() const
{
    const auto chip = [](const char *text, const char *icon) {
        return StarterChip { QString::fromUtf8(text), QString::fromUtf8(icon) };
    };
    if (m_model.selectedSection() == AppSection::chat)
        return { chip("Help me think through an idea", "lightbulb"),
            chip("Research a topic", "magnifyingglass"),
            chip("Draft something", "square.and.pencil") };
    return { chip("Explain this project", "doc.text.magnifyingglass"),
        chip("Find and fix a bug", "ladybug"), chip("Add a new feature", "sparkles") };
}

bool TranscriptState::showsPlan() const
{
    // The model may still hold a plan while the chat section is selected; the strip is hidden
    // there and shows again on return to the build section.
    return m_model.selectedSection() == AppSection::build && !m_model.plan().isEmpty();
}

QString TranscriptState::planHeader() const
{
    return PlanStripText::header(m_model.plan());
}

QList<PlanStripText::Step> TranscriptState::planEntries() const
{
    // Steps keep the order of the model's plan; icon and colour are derived from each step's
    // status.
    QList<PlanStripText::Step> list;
    for (const model::PlanEntry &entry : m_model.plan()) {
        const auto marker = PlanStripText::marker(entry.status);
        list.append({ entry.id, entry.content, marker.icon, marker.color });
    }
    return list;
}

bool TranscriptState::working() const
{
    return m_model.connectionState().kind() == model::ConnectionState::Kind::working;
}

RunStatusText::WorkingLine TranscriptState::workingLine() const
{
    const auto provider = m_model.activeProvider();
    const QString label = provider ? model::ProviderRegistry::descriptor(*provider).shortLabel
                                   : QStringLiteral("Agent");
    // Without a recorded run both times equal m_now, so the line starts from zero elapsed time
    // rather than from a null date.
    QDateTime startedAt = m_now;
    QDateTime lastActivityAt = m_now;
    if (const auto thread = m_model.selectedThread(); thread && !thread->runs.isEmpty()) {
        // The last record in the list is taken as the current run.
        const model::RunRecord &run = thread->runs.constLast();
        startedAt = run.startedAt;
        // A run that has recorded no activity yet is dated by its last update instead.
        lastActivityAt = run.lastActivityAt.value_or(run.updatedAt);
    }
    // Elapsed time is measured against m_now, which moves only in tickSeconds(). A view that shows
    // this line must therefore hold a watchSeconds(true), or the time stands still.
    return RunStatusText::workingLine(label, startedAt, lastActivityAt, std::nullopt, m_now);
}

void TranscriptState::watchSeconds(bool on)
{
    // Calls must come in pairs, one true and one false per watcher. Two views give 1, 2, then 1, 0
    // as they leave: the timer starts at the first 1 and stops at 0. A surplus false stays at 0
    // instead of going to -1, which would swallow the next watcher's request.
    m_secondWatchers = std::max(0, m_secondWatchers + (on ? 1 : -1));
    if (m_secondWatchers > 0 && !m_secondTimer.isActive()) {
        // The stored time may date from when the last watcher left, and the timer first fires only
        // after a full second, so the clock is brought up to date before it starts.
        tickSeconds();
        m_secondTimer.start();
    } else if (m_secondWatchers == 0) {
        m_secondTimer.stop();
    }
}

void TranscriptState::watchQuarterMinutes(bool on)
{
    // Counted in the same way as the second clock, but separately, so a view that needs only
    // coarse times does not keep the one-second timer running.
    m_quarterWatchers = std::max(0, m_quarterWatchers + (on ? 1 : -1));
    if (m_quarterWatchers > 0 && !m_quarterTimer.isActive()) {
        // Without this tick a new watcher could see an old time for the first 15 seconds.
        tickQuarterMinutes();
        m_quarterTimer.start();
    } else if (m_quarterWatchers == 0) {
        m_quarterTimer.stop();
    }
}

void TranscriptState::tickSeconds()
{
    // The time is stored before the signals go out, because workingLine() reads m_now as soon as
    // its binding is evaluated.
    m_now = m_model.now();
    Q_EMIT nowChanged();
    Q_EMIT workingLineChanged();
}

void TranscriptState::tickQuarterMinutes()
{
    // The status line is not signalled here, since it is measured against m_now and not against
    // this slower time.
    m_slowNow = m_model.now();
    Q_EMIT slowNowChanged();
}

// The time is an argument rather than read from m_now, so the caller picks the clock, and a
// binding that passes `now` or `slowNow` is evaluated again when that clock ticks.
RunStatusText::InlineDetail TranscriptState::inlineDetail(const QString &prefix,
    const QString &statusLabel, const QDateTime &startedAt, const QDateTime &lastActivityAt,
    bool isActive, const QDateTime &now) const
{
    return RunStatusText::inlineDetail(
        prefix, statusLabel, startedAt, lastActivityAt, isActive, now);
}

QString TranscriptState::speakingEntryID() const
{
    return m_speech.speakingEntryID();
}

void TranscriptState::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

// Searches from the newest entry back, so an entry near the end is found quickly and the later one
// wins if an id occurs twice. The pointer leads into the list model's own storage: use it at once
// and do not keep it across a change of the list. Null means the entry is not among those shown.
const ChatEntry *TranscriptState::entry(const QString &entryID) const
{
    const QList<ChatEntry> &entries = m_items->entries();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).id == entryID)
            return &entries.at(i);
    }
    return nullptr;
}

std::optional<QString> TranscriptState::retryPrompt(const QString &entryID) const
{
    const ChatEntry *found = entry(entryID);
    if (!found)
        return std::nullopt;
    // The prompt may lie before the last entries shown while the rest is still read.
    if (m_items->loadingEarlier()) {
        // If the thread cannot be found, the search falls through to the entries shown.
        if (const auto thread = m_model.selectedThread()) {
            // The list is a local that lives through the call below; the prompt is returned by
            // value, so nothing refers to the list afterwards.
            const QList<ChatEntry> whole = thread->entries.list();
            return MessageActions::retryPrompt(*found, &whole);
        }
    }
    // With no conversation selected a null list is passed, which tells the rules that there are no
    // thread entries to search.
    return MessageActions::retryPrompt(
        *found, m_model.selectedKey() ? &m_items->entries() : nullptr);
}

QVariantList TranscriptState::actionItems(const QString &entryID, bool copied, int) const
{
    const ChatEntry *found = entry(entryID);
    if (!found)
        return {};
    MessageActions::Context context;
    context.copied = copied;
    const QString speaking = m_speech.speakingEntryID();
    // The field stays unset when nothing is being read, so an empty id is not passed on as that of
    // a speaking entry.
    if (!speaking.isEmpty())
        context.speakingEntryID = speaking;
    context.canSubmitPrompt = m_model.canSubmitPrompt();
    context.hasSelection = m_model.selectedThreadID() && m_model.selectedWorkspaceID();
    // Points into the list model without copying; the context is a local that does not outlive
    // this call.
    context.selectedThreadEntries = m_model.selectedKey() ? &m_items->entries() : nullptr;
    QVariantList list;
    for (const auto &item : MessageActions::items(*found, context)) {
        // The action goes out by name, because the caller receives a plain map and not the C++
        // enum.
        list.append(QVariantMap { { QStringLiteral("action"), actionName(item.action) },
            { QStringLiteral("icon"), item.icon }, { QStringLiteral("label"), item.label },
            { QStringLiteral("enabled"), item.enabled } });
    }
    return list;
}

QVariantList TranscriptState::providerMenu() const
{
    const auto usable = [this](AgentProvider provider) {
        // The model's own permission is checked first, so a provider that is not allowed is ruled
        // out without building a connector context.
        if (!m_model.providerAllowed(provider))
            return false;
        const auto &connector = agents::ProviderConnectorRegistry::connector(provider);
        // The availability check is itself optional: a connector that has none counts as not
        // usable, and testing it first avoids calling an empty function.
        return connector.isAvailable
            && connector.isAvailable(
                m_model.turnPipeline().connectorContext(provider, std::nullopt));
    };
    QVariantList list;
    for (const auto &item : MessageActions::providerMenu(usable)) {
        list.append(QVariantMap { { QStringLiteral("provider"), model::rawValue(item.provider) },
            { QStringLiteral("title"), item.title }, { QStringLiteral("enabled"), item.enabled } });
    }
    return list;
}

bool TranscriptState::copyText(const QString &text)
{
    platform::Clipboard::shared().setText(text);
    return true;
}

void TranscriptState::toggleSpeech(const QString &entryID)
{
    if (const ChatEntry *found = entry(entryID))
        m_speech.toggle(found->id, found->text);
}

void TranscriptState::retry(const QString &entryID)
{
    // Passing no provider leaves the choice open; retryWith() is the same call with one named.
    // Without a prompt to repeat nothing is sent.
    if (const auto prompt = retryPrompt(entryID))
        m_model.forkAndCompare().branchAndSend(entryID, *prompt, std::nullopt);
}

void TranscriptState::retryWith(const QString &entryID, const QString &provider)
{
    const auto chosen = model::fromRawValue<AgentProvider>(provider);
    // An unknown name must stop here: passed on as an empty optional, it would act as a plain
    // retry instead of a retry with the chosen provider.
    if (!chosen)
        return;
    if (const auto prompt = retryPrompt(entryID))
        m_model.forkAndCompare().branchAndSend(entryID, *prompt, chosen);
}

void TranscriptState::branch(const QString &entryID)
{
    const auto threadID = m_model.selectedThreadID();
    const auto workspaceID = m_model.selectedWorkspaceID();
    // Both ids are needed to name the conversation to fork, so with either one unset nothing
    // happens.
    if (!threadID || !workspaceID)
        return;
    m_model.forkAndCompare().forkThread(*threadID, *workspaceID, entryID, true);
}

bool TranscriptState::canCreateBranch(const QString &prompt) const
{
    // A prompt made only of white space counts as empty.
    return !prompt.trimmed().isEmpty();
}

void TranscriptState::createBranch(const QString &entryID, const QString &prompt)
{
    // The rule is applied here again, so it holds even if the caller did not ask canCreateBranch()
    // first. Trimming serves the test only; the prompt is sent as typed.
    if (!canCreateBranch(prompt))
        return;
    m_model.forkAndCompare().branchAndSend(entryID, prompt, std::nullopt);
}

bool TranscriptState::openLink(const QString &url)
{
    // Strict mode makes a malformed address invalid, where the default tolerant mode would try to
    // repair it into something other than what was written.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!InlineMarkdown::isOpenableLink(parsed)) {
        qDebug() << "transcript: a link that is not http, https or mailto was not opened";
        return false;
    }
    return QDesktopServices::openUrl(parsed);
}

QString TranscriptState::attachmentLocation(const QString &path) const
{
    // This is text for display, so a path that cannot be resolved is shown as given.
    // attachmentImageURL() and openAttachment() have no such fallback, as they lead to the file
    // being read.
    return ConversationPaneRules::attachmentLocation(path, m_model.effectiveWorkspacePath())
        .value_or(path);
}

QUrl TranscriptState::attachmentImageURL(const QString &path) const
{
    const auto location
        = ConversationPaneRules::attachmentLocation(path, m_model.effectiveWorkspacePath());
    return location ? QUrl::fromLocalFile(*location) : QUrl();
}

void TranscriptState::openAttachment(const QString &path)
{
    const auto location
        = ConversationPaneRules::attachmentLocation(path, m_model.effectiveWorkspacePath());
    if (!location) {
        qDebug() << "transcript: an attachment outside the project was not opened";
        return;
    }
    // What could run is shown in the file manager instead of being opened.
    if (!platform::DesktopHandoff::shared().openOrReveal(*location))
        m_model.setErrorMessage(platform::DesktopHandoff::openRefusedMessage(*location));
}

void TranscriptState::sendStarter(const QString &text)
{
    m_model.send(text, {});
    // The chip leaves with the greeting; the next keys belong in the composer.
    Q_EMIT m_model.focusComposerRequested();
}

QString TranscriptState::navigationEntryID() const
{
    const auto &request = m_model.transcriptNavigation();
    return request ? request->entryID : QString();
}

// A request has an id apart from its entry's, so two requests for the same entry can be told apart
// and finishNavigation() can name the one that was carried out.
QString TranscriptState::navigationID() const
{
    const auto &request = m_model.transcriptNavigation();
    return request ? request->id.toString(QUuid::WithoutBraces) : QString();
}

void TranscriptState::finishNavigation(const QString &requestID)
{
    const QUuid id(requestID);
    // Text that is not a UUID parses to a null id, as does the empty string navigationID() gives
    // when there is no request; such calls are ignored.
    if (!id.isNull())
        m_model.drafts().finishTranscriptNavigation(id);
}

bool TranscriptState::showsInspector() const
{
    // The panel's own visibility is left untouched in the chat section, so an inspector that was
    // open is shown again on return to the build section.
    return m_model.selectedSection() == AppSection::build && m_panels.inspectorVisible();
}

double TranscriptState::inspectorWidth() const
{
    // The width is read from the stored defaults on each call and has no copy here, so a value
    // written by the setter is what the next read returns.
    return m_model.defaults().number(
        ConversationPaneRules::kInspectorWidthKey, ConversationPaneRules::kDefaultInspectorWidth);
}

void TranscriptState::setInspectorWidth(double width)
{
    // The comparison is relative, within about one part in 10^12, so rounding noise neither writes
    // the setting nor sends the signal, while a step from 300 to 300.5 does both.
    if (qFuzzyCompare(width, inspectorWidth()))
        return;
    m_model.defaults().setValue(ConversationPaneRules::kInspectorWidthKey, width);
    Q_EMIT inspectorWidthChanged();
}

bool TranscriptState::docksInspector(double paneWidth) const
{
    return ConversationPaneRules::docksInspector(paneWidth);
}

double TranscriptState::dockedInspectorWidth(double paneWidth, double storedWidth) const
{
    return ConversationPaneRules::dockedInspectorWidth(paneWidth, storedWidth);
}

double TranscriptState::floatingInspectorWidth(double paneWidth) const
{
    return ConversationPaneRules::floatingInspectorWidth(paneWidth);
}

double TranscriptState::draggedInspectorWidth(double widthAtDragStart, double movement) const
{
    return ConversationPaneRules::draggedInspectorWidth(widthAtDragStart, movement);
}

void TranscriptState::hideInspector()
{
    // The view learns of this through inspectorVisibleChanged, which the constructor ties to
    // stateChanged, so no signal is sent here.
    m_panels.setInspectorVisible(false);
}

bool TranscriptState::hasPermissionRequest() const
{
    return m_model.permissionRequest().has_value();
}

QString TranscriptState::permissionHeader() const
{
    return PermissionSheetText::header(m_model.activeProvider());
}

QString TranscriptState::permissionTitle() const
{
    const auto &request = m_model.permissionRequest();
    return request ? request->title : QString();
}

QString TranscriptState::permissionDetail() const
{
    const auto &request = m_model.permissionRequest();
    return request ? request->detail : QString();
}

QList<PermissionSheetText::AllowButton> TranscriptState::permissionButtons() const
{
    const auto &request = m_model.permissionRequest();
    return request ? PermissionSheetText::allowButtons(*request)
                   : QList<PermissionSheetText::AllowButton>();
}

void TranscriptState::rejectPermission()
{
    const auto &request = m_model.permissionRequest();
    if (!request)
        return;
    // The option id is taken from the request before the model is told, since the request may be
    // gone afterwards. A request without a reject option is announced with an empty id.
    Q_EMIT permissionAnswered(PermissionSheetText::rejectOptionID(*request).value_or(QString()));
    m_model.rejectPermission();
}

void TranscriptState::respondToPermission(const QString &optionID)
{
    // A late or repeated answer finds no request and is dropped, with no signal and no call to the
    // model.
    if (!m_model.permissionRequest())
        return;
    // Announced first, as in rejectPermission(), so listeners hear the answer before the model
    // acts on it.
    Q_EMIT permissionAnswered(optionID);
    m_model.respondToPermission(optionID);
}

QString TranscriptState::sessionModelLabel() const
{
    return m_model.sessionControls().sessionModelLabel();
}

QString TranscriptState::providerPart() const
{
    return ProviderStatusText::providerPart(m_model.sessionControls().activeProviderLabel());
}

QString TranscriptState::providerHelp() const
{
    // The three inputs each have their signal in the constructor's pill list, which keeps this
    // text up to date.
    return ProviderStatusText::providerHelp(
        m_model.activeProvider(), m_model.providerUsage(), m_model.routingMode());
}

} // namespace kestrove::ui::transcript
