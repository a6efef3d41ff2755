/*
 * Turns the application model into the snapshot sent to paired clients and keeps the costly part,
 * the tasks with their transcripts, between calls. A projection has two steps: refresh compares
 * each task with its cached copy, converts the changed ones and adds up their encoded sizes; build
 * then copies the cached tasks and reads the rest afresh from the model. build relies on a refresh
 * of the same model state that ran to its end, so the model must not change between the two. The
 * helpers before them supply the words, labels and provider order that the snapshot uses.
 */
#include "remote/RemoteSnapshotProjection.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/RunActivities.h"
#include "engine/SessionControls.h"
#include "model/OrchestrationStore.h"
#include "model/ProviderRegistry.h"
#include "model/WorkspaceStore.h"
#include "platform/DesktopWords.h"
#include "remote/wire/RemoteHostUpdateStatus.h"
#include "remote/wire/RemoteJson.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrove::remote {

namespace {

// Every QUuid in the snapshot passes through here. QUuid::toString gives lower-case digits, so the
// upper-casing makes one form for all ids, and a selected id equals the id of its workspace or
// task as plain text.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString connectionWord(const model::ConnectionState &state)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. Until it has a case, such a kind reads as "idle".
    switch (state.kind()) {
    case model::ConnectionState::Kind::idle:
        return QStringLiteral("idle");
    case model::ConnectionState::Kind::connecting:
        return QStringLiteral("connecting");
    case model::ConnectionState::Kind::ready:
        return QStringLiteral("ready");
    case model::ConnectionState::Kind::working:
        return QStringLiteral("working");
    case model::ConnectionState::Kind::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

// A percentage that is not a finite number cannot be written; it is left out.
std::optional<double> finite(const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

QString permissionModeLabel(model::GrokPermissionMode mode)
{
    return model::title(mode);
}

QString workflowModeLabel(model::TaskWorkflowMode mode)
{
    return model::title(mode);
}

struct RoutingText
{
    model::ProviderRoutingMode mode;
    const char *label;
    const char *detail;
};

// The rows go out as routing options in this order, and their labels also name the current mode. A
// mode without a row would be missing from the options and leave the snapshot's providerModeLabel
// unset.
const RoutingText kRouting[] = {
    { model::ProviderRoutingMode::automatic, "Auto",
        "Use installed subscriptions first, then a local runtime, and only hand off when an "
        "allowance is exhausted." },
    { model::ProviderRoutingMode::localFirst, "Local first",
        "Prefer a detected local model, then hand off to installed subscriptions if the local "
        "runtime is unavailable." },
    { model::ProviderRoutingMode::grok, "Grok",
        "Always use the signed-in SuperGrok subscription." },
    { model::ProviderRoutingMode::codex, "Codex",
        "Always use the signed-in ChatGPT subscription through Codex." },
    { model::ProviderRoutingMode::kimi, "Kimi",
        "Always use the signed-in Kimi membership through Kimi Code." },
    { model::ProviderRoutingMode::glm, "GLM",
        "Always use the GLM Coding Plan configured in OpenCode." },
    { model::ProviderRoutingMode::claude, "Claude",
        "Always use the signed-in Claude subscription through Claude Code." },
    { model::ProviderRoutingMode::local, "Local",
        "Always use a model served by Ollama, LM Studio, or another local OpenAI-compatible "
        "runtime." },
    { model::ProviderRoutingMode::tasklet, "Tasklet",
        "Hand this task to the configured Tasklet webhook as cloud background work." },
};

// Fixes which providers are looked at and in which order they appear, both in the provider list
// and in this computer's capabilities. A provider left out here is absent from both and counts as
// unavailable for routing.
const model::AgentProvider kProviders[] = { model::AgentProvider::grok, model::AgentProvider::codex,
    model::AgentProvider::kimi, model::AgentProvider::glm, model::AgentProvider::claude,
    model::AgentProvider::local, model::AgentProvider::tasklet };

QHash<model::AgentProvider, bool> availability(const engine::AppModel &model)
{
    QHash<model::AgentProvider, bool> available;
    for (const auto provider : kProviders) {
        const auto descriptor = model::ProviderRegistry::descriptor(provider);
        // The billing rule is tested first: with metered APIs ruled out, a provider billed that
        // way is false without the pipeline being asked. Each provider in kProviders gets an
        // entry; looking up one that has none also gives false.
        available.insert(provider,
            !(model.noMeteredAPIs()
                && descriptor.billingMode == model::ProviderBillingMode::meteredAPI)
                && model.turnPipeline().providerAvailable(provider));
    }
    return available;
}

// Copies one transcript entry into its wire form, with enums as their raw words. The encoded form
// is not set here; refresh attaches it before it measures the entry.
RemoteChatEntry entryOf(const model::ChatEntry &entry)
{
    RemoteChatEntry out;
    out.id = entry.id;
    out.kind = model::rawValue(entry.kind);
    out.text = entry.text;
    out.title = entry.title;
    out.status = entry.status;
    if (entry.provider)
        out.provider = model::rawValue(*entry.provider);
    QList<RemoteChatAttachment> attachments;
    attachments.reserve(entry.attachments.size());
    for (const auto &attachment : entry.attachments)
        attachments.append({ uuidText(attachment.id), attachment.displayName, attachment.path,
            model::rawValue(attachment.kind), attachment.contentType, attachment.byteCount });
    out.attachments = std::move(attachments);
    out.createdAt = entry.createdAt;
    return out;
}

// A task's fields without its entries.
RemoteThread threadWithoutEntries(const model::ChatThread &thread)
{
    RemoteThread out;
    out.id = uuidText(thread.id);
    out.title = thread.title;
    out.sessionID = thread.sessionId;
    out.createdAt = thread.createdAt;
    out.updatedAt = thread.updatedAt;
    for (const auto &queued : thread.queuedPrompts)
        out.queuedPrompts.append({ uuidText(queued.id), queued.text, queued.createdAt });
    out.workspaceMode = model::rawValue(thread.workspaceMode);
    // Only the number of checkpoints goes out, not the checkpoints themselves.
    out.checkpointCount = thread.checkpoints.size();
    if (thread.preferredProvider)
        out.preferredProvider = model::rawValue(*thread.preferredProvider);
    out.isPinned = thread.isPinned;
    out.isArchived = thread.isArchived;
    return out;
}

// The readable text that build sends beside the raw status word. A value without a case gives an
// empty string.
QString runStatusLabel(model::RunRecordStatus status)
{
    switch (status) {
    case model::RunRecordStatus::starting:
        return QStringLiteral("Starting");
    case model::RunRecordStatus::running:
        return QStringLiteral("Running");
    case model::RunRecordStatus::waitingApproval:
        return QStringLiteral("Needs approval");
    case model::RunRecordStatus::completed:
        return QStringLiteral("Completed");
    case model::RunRecordStatus::failed:
        return QStringLiteral("Failed");
    case model::RunRecordStatus::cancelled:
        return QStringLiteral("Cancelled");
    case model::RunRecordStatus::interrupted:
        return QStringLiteral("Interrupted");
    }
    return {};
}

// Decides which answers to a permission request are passed on: exactly "allow_once", and whatever
// begins with "reject". So "reject_once" is kept while "allow_always" is dropped, and a client is
// not offered a lasting grant.
bool keptPermissionKind(const QString &kind)
{
    return kind == QLatin1String("allow_once") || kind.startsWith(QLatin1String("reject"));
}

} // namespace

QString prettyHostName(const QByteArray &machineInfo)
{
    for (const QByteArray &raw : machineInfo.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_HOSTNAME="))
            continue;
        // The key with its equals sign is 16 bytes long, so the value starts at index 16.
        QString value = QString::fromUtf8(line.mid(16)).trimmed();
        // Takes off one pair of matching quotes, single or double. The length test is for a value
        // that is a lone quote: it is its own first and last character, and the count would be 1 -
        // 2 = -1.
        if (value.size() >= 2
            && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // The first line with the key decides, even when its value is empty; later ones are not
        // looked at.
        return value.trimmed();
    }
    return {};
}

QString localComputerName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 64 KiB. A missing file, a text without the key and an empty value all lead
        // on to the plain host name.
        const QString pretty = prettyHostName(file.read(64 * 1024));
        if (!pretty.isEmpty())
            return pretty;
    }
    const QString plain = QSysInfo::machineHostName();
    return plain.isEmpty() ? platform::DesktopWords::say(QStringLiteral("My Mac")) : plain;
}

QHash<model::AgentProvider, bool> providerAvailability(const engine::AppModel &model)
{
    return availability(model);
}

QList<model::FleetHost> fleetOverview(const engine::AppModel &model, const QString &computerName)
{
    // Works out the availability for this one call. build uses the other overload, because it
    // already has the map and needs it for the providers and routing options too.
    return fleetOverview(model, computerName, availability(model));
}

QList<model::FleetHost> fleetOverview(const engine::AppModel &model, const QString &computerName,
    const QHash<model::AgentProvider, bool> &available)
{
    static const QString kThisComputer = QStringLiteral("local://this-mac");
    model::FleetHost self;
    // The id is new on every call, so it cannot be used to recognise this computer from one
    // snapshot to the next. The fixed endpoint below is what marks the entry.
    self.id = QUuid::createUuid();
    self.name = computerName;
    self.platform = model::FleetPlatform::linux_;
    bool busy = false;
    for (const auto &activity : model.runActivities().activities()) {
        const auto status = activity.run.status;
        // One run that is starting, running or waiting for approval is enough to show the computer
        // as busy; finished, failed, cancelled and interrupted runs do not count.
        busy = busy || status == model::RunRecordStatus::starting
            || status == model::RunRecordStatus::running
            || status == model::RunRecordStatus::waitingApproval;
    }
    self.status = busy ? model::FleetHostStatus::busy : model::FleetHostStatus::online;
    self.endpoint = kThisComputer;
    for (const auto provider : kProviders) {
        if (available.value(provider))
            self.capabilities.append(model::ProviderRegistry::descriptor(provider).shortLabel);
    }
    for (const auto &workspace : model.workspaces())
        self.workspacePaths.append(workspace.path);
    self.lastSeenAt = model.now();
    self.preferred = true;

    QList<model::FleetHost> hosts { self };
    for (const auto &host : model.fleetHosts()) {
        // A registered host with the local endpoint stands for this computer, which already heads
        // the list, so taking it too would show the computer twice.
        if (host.endpoint != kThisComputer)
            hosts.append(host);
    }
    return hosts;
}

RemoteSnapshot projectSnapshot(const engine::AppModel &model, const QString &computerName)
{
    // A new projector has an empty cache, so every task is converted. A caller that projects
    // repeatedly should keep a RemoteSnapshotProjector instead.
    RemoteSnapshotProjector projector;
    return projector.project(model, computerName);
}

RemoteSnapshot RemoteSnapshotProjector::project(
    const engine::AppModel &model, const QString &computerName)
{
    // With the largest possible limit refresh has no reason to refuse, so its result is not looked
    // at.
    refresh(model, std::numeric_limits<qint64>::max());
    return build(model, computerName);
}

std::optional<RemoteSnapshot> RemoteSnapshotProjector::projectWithin(
    const engine::AppModel &model, const QString &computerName, qint64 limit)
{
    // A refusal does not throw work away: tasks converted before the limit was passed stay in the
    // cache, and a later call reuses them if they are unchanged.
    if (!refresh(model, limit))
        return std::nullopt;
    return build(model, computerName);
}

namespace {
// Measures a record by writing it out in full and counting the bytes, so it costs as much as
// encoding it. That is why refresh stores the sizes.
template <typename T> qint64 encodedSize(const T &record)
{
    RemoteJsonWriter writer;
    record.write(writer);
    return writer.take().size();
}

// `thread` without its transcript, for comparing with a kept shell.
model::ChatThread shellOf(const model::ChatThread &thread)
{
    model::ChatThread shell = thread;
    shell.entries = model::ChatEntryList();
    return shell;
}

// Whether two transcripts are the same value without reading either: the same stored
// bytes, or the same shared list.
bool sameEntries(const model::ChatEntryList &a, const model::ChatEntryList &b)
{
    // As soon as one side has stored bytes, only those are compared, so a stored transcript never
    // equals one without them. Otherwise the lists must share one buffer. The cache holds its own
    // copy of the list, and Qt's implicit sharing makes a writer detach from it, so a changed list
    // ends up at another address. Equal contents in different buffers count as different, which
    // costs a conversion but never gives a stale result.
    if (a.isStored() || b.isStored())
        return a.stored() == b.stored();
    return a.list().constData() == b.list().constData() && a.list().size() == b.list().size();
}

// At least this many bytes of JSON for a transcript still in its stored bytes: the
// projection carries every field of every entry under the same keys.
qint64 storedLowerBound(const model::ChatEntryList &entries)
{
    // 3,000 stored bytes count as at least 1,500 bytes of JSON. A decoded transcript counts as 0
    // here, since its size is only known once its entries are measured.
    return entries.isDecoded() ? 0 : entries.stored()->size() / 2;
}
} // namespace

bool RemoteSnapshotProjector::refresh(const engine::AppModel &model, qint64 limit)
{
    // Known sizes of unchanged tasks, and lower bounds of the changed ones, first: a
    // state far over the limit is refused before any transcript is converted.
    QList<const model::ChatThread *> changed;
    // known sums the exact sizes of tasks already measured, atLeast the lower bounds of those
    // still to be converted. Their sum is what gets compared with the limit.
    qint64 known = 0;
    qint64 atLeast = 0;
    QSet<QUuid> present;
    for (const auto &workspace : model.workspaces()) {
        for (const auto &thread : workspace.threads) {
            present.insert(thread.id);
            const auto it = m_threads.constFind(thread.id);
            // The identity test comes first because it is cheap and rules out most work on a
            // changed transcript. Both shells carry an empty transcript, so comparing them covers
            // the other fields without reading any entries.
            if (it != m_threads.constEnd() && sameEntries(it->entries, thread.entries)
                && it->shell == shellOf(thread)) {
                known += it->size;
                continue;
            }
            // The pointers lead into the model's own tasks and are used in the second loop, so the
            // workspace list must neither move nor change until that loop is done.
            changed.append(&thread);
            atLeast += storedLowerBound(thread.entries);
        }
    }
    // Forgets tasks the model no longer has; otherwise the cache would keep their transcripts in
    // memory. It happens before the limit is tested, so a refused call tidies up as well.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_threads.erase(it);
    }
    // With a limit of 1,000,000, unchanged tasks of 300,000 bytes and one undecoded transcript of
    // 1,600,000 stored bytes give 300,000 + 800,000 = 1,100,000, and the call ends here without
    // decoding it.
    if (known + atLeast > limit)
        return false;

    for (const model::ChatThread *thread : changed) {
        CachedThread cached;
        const auto previous = m_threads.constFind(thread->id);
        cached.shell = shellOf(*thread);
        cached.entries = thread->entries;
        cached.projected = threadWithoutEntries(*thread);
        RemoteThread &out = cached.projected;
        // Measured while the entry list is still empty. The entries are added to the size one by
        // one further down, so measuring later would count them twice.
        const qint64 shellSize = encodedSize(out);

        // Entries before the first that differs from the last projection are kept as
        // they were projected: a streaming answer converts only its last entry.
        const QList<model::ChatEntry> &entries = thread->entries.list();
        // keep becomes the number of leading entries that are equal in both transcripts. If the
        // last of 40 entries grew, keep is 39 and one entry is converted; if a transcript was cut
        // from 40 entries to 25, keep is 25 and none is.
        qsizetype keep = 0;
        if (previous != m_threads.constEnd()) {
            const QList<model::ChatEntry> &before = previous->entries.list();
            const qsizetype n = std::min(before.size(), entries.size());
            while (keep < n && before.at(keep) == entries.at(keep))
                ++keep;
            // Relies on the cached projection and its size list having exactly one element per
            // transcript entry, in the same order. Whoever adds or skips entries in the loop below
            // must keep all three in step.
            out.entries = previous->projected.entries.first(keep);
            cached.entrySizes = previous->entrySizes.first(keep);
        }
        out.entries.reserve(entries.size());
        cached.entrySizes.reserve(entries.size());
        for (qsizetype i = keep; i < entries.size(); ++i) {
            // Measuring an entry writes it: its text is kept for every snapshot after.
            RemoteChatEntry entry = entryOf(entries.at(i));
            entry.encoded = RemoteEncodedForm::kept();
            cached.entrySizes.append(encodedSize(entry));
            out.entries.append(std::move(entry));
        }
        // Written whole on the server's thread the first time it is sent, then kept.
        out.encoded = RemoteEncodedForm::kept();
        // The task without its entries, then each entry and the comma before it.
        cached.size = shellSize + std::max<qsizetype>(0, entries.size() - 1);
        for (const qint64 size : std::as_const(cached.entrySizes))
            cached.size += size;
        known += cached.size;
        atLeast -= storedLowerBound(thread->entries);
        ++m_convertedThreads;
        // Replaces the older projection, so everything needed from previous must have been read by
        // now; the insertion may invalidate that iterator. Storing comes before the limit test so
        // that a refusal keeps this conversion.
        m_threads.insert(thread->id, std::move(cached));
        if (known + atLeast > limit)
            return false;
    }
    return true;
}

RemoteSnapshot RemoteSnapshotProjector::build(
    const engine::AppModel &model, const QString &computerName) const
{
    RemoteSnapshot s;
    s.hostName = computerName;
    s.generatedAt = QDateTime::currentDateTimeUtc();
    s.connectionStatus = connectionWord(model.connectionState());
    s.connectionLabel = model.connectionLabel();
    if (const auto id = model.selectedWorkspaceID())
        s.selectedWorkspaceID = uuidText(*id);
    if (const auto id = model.selectedThreadID())
        s.selectedThreadID = uuidText(*id);

    const QString generalPath = model::WorkspaceStore::generalWorkspacePath();
    s.workspaces.reserve(model.workspaces().size());
    for (const auto &workspace : model.workspaces()) {
        RemoteWorkspace out;
        out.id = uuidText(workspace.id);
        out.name = workspace.name;
        out.path = workspace.path;
        // Both paths are cleaned first, so a trailing or doubled slash does not hide the general
        // workspace.
        const bool general = QDir::cleanPath(workspace.path) == QDir::cleanPath(generalPath);
        out.isGeneral = general;
        out.isPinned = workspace.isPinned;
        out.threads.reserve(workspace.threads.size());
        for (const auto &thread : workspace.threads) {
            // After a completed refresh each task is found here. An empty task stands in if one is
            // not, which keeps the list as long as the workspace's own.
            const auto cached = m_threads.constFind(thread.id);
            out.threads.append(cached != m_threads.constEnd() ? cached->projected : RemoteThread());
        }
        if (!general) {
            // The selected workspace's context is taken from the model, while that of every other
            // project is loaded from the store on each build. The general workspace gets neither
            // instructions nor a summary.
            const model::ProjectContextProfile context = model.selectedWorkspaceID() == workspace.id
                ? model.projectContext()
                : model::OrchestrationStore::loadStoredProjectContext(workspace.id);
            out.projectInstructions = context.instructions;
            out.projectContextSummary = context.summary();
        }
        s.workspaces.append(std::move(out));
    }

    QList<RemoteRunActivity> activities;
    for (const auto &activity : model.runActivities().activities()) {
        RemoteRunActivity out;
        out.id = uuidText(activity.run.id);
        out.workspaceID = uuidText(activity.workspaceID);
        out.workspaceName = activity.workspaceName;
        out.threadID = uuidText(activity.threadID);
        out.threadTitle = activity.threadTitle;
        if (activity.run.provider)
            out.provider = model::rawValue(*activity.run.provider);
        out.status = model::rawValue(activity.run.status);
        out.statusLabel = runStatusLabel(activity.run.status);
        out.statusMessage = activity.run.statusMessage;
        out.updatedAt = activity.run.updatedAt;
        out.startedAt = activity.run.startedAt;
        // A run with no recorded activity falls back to the time of its last update, so the field
        // always has a value.
        out.lastActivityAt = activity.run.lastActivityAt.value_or(activity.run.updatedAt);
        activities.append(std::move(out));
    }
    s.activities = std::move(activities);

    if (const auto &request = model.permissionRequest()) {
        RemotePermission permission;
        permission.requestID = request->id;
        permission.title = request->title;
        permission.detail = request->detail;
        for (const auto &option : request->options) {
            if (keptPermissionKind(option.kind))
                permission.options.append({ option.id, option.name, option.kind });
        }
        s.permission = std::move(permission);
    }

    s.permissionMode = model::rawValue(model.permissionMode());
    s.permissionModeLabel = permissionModeLabel(model.permissionMode());
    const auto routingMode = model.routingMode();
    s.providerMode = model::rawValue(routingMode);
    for (const auto &row : kRouting) {
        if (row.mode == routingMode)
            s.providerModeLabel = QString::fromUtf8(row.label);
    }
    s.workflowMode = model::rawValue(model.workflowMode());
    s.workflowModeLabel = workflowModeLabel(model.workflowMode());
    if (const auto provider = model.activeProvider())
        s.activeProvider = model::rawValue(*provider);
    const engine::SessionControls &session = model.sessionControls();
    s.activeProviderLabel = session.activeProviderLabel();
    const auto sessionProvider = session.sessionConfigurationProvider();
    s.sessionProvider = model::rawValue(sessionProvider);
    s.sessionProviderLabel = model::ProviderRegistry::descriptor(sessionProvider).shortLabel;
    const auto selected = model.selectedThread();
    // "default" covers two cases: no task is selected, or the selected one has no model chosen for
    // this provider. The effort below follows the same rule.
    s.sessionModelID = (selected ? selected->modelID(sessionProvider) : std::nullopt)
                           .value_or(QStringLiteral("default"));
    s.sessionEffort = (selected ? selected->effort(sessionProvider) : std::nullopt)
                          .value_or(QStringLiteral("default"));
    s.sessionModelLabel = session.sessionModelLabel();
    QList<RemoteModelOption> modelOptions;
    for (const auto &option : session.sessionModelOptions())
        modelOptions.append({ option.id, option.label, option.detail, option.isDefault });
    s.sessionModelOptions = std::move(modelOptions);
    s.sessionEffortLabel = session.sessionEffortLabel();
    QList<RemoteEffortOption> effortOptions;
    for (const auto &option : session.sessionEffortOptions())
        effortOptions.append({ option.id, option.label, option.detail });
    s.sessionEffortOptions = std::move(effortOptions);

    // Worked out once and used for the providers, the routing options and the fleet, so the three
    // cannot contradict each other within one snapshot.
    const auto available = availability(model);
    QList<RemoteProviderDescriptor> providers;
    for (const auto provider : kProviders) {
        const auto d = model::ProviderRegistry::descriptor(provider);
        providers.append({ d.id, d.label, d.shortLabel, model::rawValue(d.category),
            model::rawValue(d.executionLocation), model::rawValue(d.billingMode),
            available.value(provider), d.capabilities.tools, d.capabilities.reasoningEffort,
            d.capabilities.usageReporting, d.capabilities.manualUsageReset,
            d.capabilities.backgroundExecution });
    }
    s.providers = std::move(providers);
    QList<RemoteRoutingOption> routing;
    for (const auto &row : kRouting) {
        const auto fixed = model::fixedProvider(row.mode);
        // A mode tied to one provider is as available as that provider; a mode without a fixed one
        // is always offered as available.
        routing.append({ model::rawValue(row.mode), QString::fromUtf8(row.label),
            QString::fromUtf8(row.detail), fixed ? available.value(*fixed) : true });
    }
    s.routingOptions = std::move(routing);
    s.noMeteredAPIs = model.noMeteredAPIs();

    for (const auto &usage : model.providerUsage()) {
        RemoteProviderUsage out;
        out.provider = model::rawValue(usage.provider);
        out.label = model::ProviderRegistry::descriptor(usage.provider).label;
        out.primaryUsedPercent = finite(usage.primaryUsedPercent);
        out.secondaryUsedPercent = finite(usage.secondaryUsedPercent);
        out.resetsAt = usage.resetsAt;
        out.exhausted = usage.exhausted;
        out.manualResetCredits = usage.manualResetCredits;
        out.manualResetCreditID = usage.manualResetCreditID;
        s.providerUsages.append(std::move(out));
    }
    // Sorting by the provider's raw word makes the order independent of the one in which the model
    // hands out the usages.
    std::stable_sort(s.providerUsages.begin(), s.providerUsages.end(),
        [](const RemoteProviderUsage &a, const RemoteProviderUsage &b) {
            return a.provider < b.provider;
        });

    s.imagineStatus = connectionWord(model.imagineState());
    // A progress text from the model wins over the general label for the state.
    if (!model.imagineProgress().isEmpty()) {
        s.imagineLabel = model.imagineProgress();
    } else {
        // Indexed by the numeric value of the connection kind, so the texts must stay in the order
        // of that enum, and a new kind needs a text here or the lookup runs past the end.
        static const char *const labels[]
            = { "Not connected", "Connecting", "Ready", "Agent is working", "Needs attention" };
        s.imagineLabel = QString::fromUtf8(labels[int(model.imagineState().kind())]);
    }
    for (const auto &item : model.imagineItems())
        s.imagineItems.append({ uuidText(item.id),
            item.kind == model::ImagineKind::video ? QStringLiteral("video")
                                                   : QStringLiteral("image"),
            item.prompt, item.fileName, item.createdAt });
    s.updateStatus = model.hostUpdateStatus();

    QList<RemoteFleetHost> fleet;
    for (const auto &host : fleetOverview(model, computerName, available))
        fleet.append({ uuidText(host.id), host.name, model::rawValue(host.platform),
            model::rawValue(host.status), host.capabilities });
    s.fleetHosts = std::move(fleet);
    s.automationCount = model.automations().size();
    s.diagnosticIssueCount = model.diagnosticReport().issueCount();
    s.projectContextSummary = model.projectContext().summary();
    const engine::PromptPipeline *pipeline = model.promptPipeline();
    // Without a pipeline the routing reason is an empty string.
    s.routingReason = pipeline ? pipeline->routingPreview().summary : QString();
    return s;
}

} // namespace kestrove::remote
