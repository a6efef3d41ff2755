/*
 * Holds the client's view of one remote host: pairing, connection state, latest snapshot,
 * selection, uploads and composer drafts. `connect` turns a pairing link or a code into a pairing,
 * queues it for storage and starts the transport. When the transport is ready it is greeted with
 * `hello`; what the host sends back goes through `handle`, where a new snapshot also updates the
 * name, the drafts and the selection. Commands become envelopes and leave through `send`, which
 * refuses them while not connected. Slow file and keyring work runs on pool threads and posts its
 * results back to the main thread, where the model's state changes.
 */
#include "remote/MacRemoteModel.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/MainThread.h"
#include "platform/TaskNotifications.h"
#include "remote/RemoteHostText.h"
#include "remote/relay/RemotePairingCode.h"
#include "remote/relay/RemotePairingCodeResolver.h"
#include "remote/relay/RemoteRelayEndpoint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QUrlQuery>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace kestrove::remote {

namespace {

// Composer drafts are stamped in seconds since 1 January 2001 (UTC), with a fraction.
constexpr qint64 kReferenceEpochMs = 978307200000LL;

// The inverse of `fromReferenceSeconds`. An instant 1500 ms after the reference date is
// 978307201500 ms since 1970, and gives 1500 / 1000.0 = 1.5.
double referenceSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // The cast cuts off what is finer than a millisecond, before the offset is added: 1.5 becomes
    // 1500, then 978307201500 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0) + kReferenceEpochMs, Qt::UTC);
}

// The first `limit` user-perceived characters of `text`.
QString firstCharacters(const QString &text, qsizetype limit)
{
    // A user-perceived character takes at least one UTF-16 unit, so a text of at most `limit`
    // units cannot hold more than `limit` characters. This spares short texts the boundary search.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The finder gives -1 past the end: the text has fewer characters than `limit`, though
        // more units, and is returned whole. An "e" with a combining accent and limit 1 has 2
        // units; the first boundary is at 2, so letter and accent stay together.
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

// The statuses in which a run still counts as going on. Any other text, also one this client does
// not know, counts as ended, so `selectedActivity` passes over it.
bool isActiveStatus(const QString &status)
{
    return status == u"starting" || status == u"running" || status == u"waitingApproval";
}

} // namespace

MacRemoteModel::MacRemoteModel(bool autoConnect, QObject *parent)
    : MacRemoteModel(std::make_unique<MacRemoteClient>(), autoConnect, parent)
{
}

MacRemoteModel::MacRemoteModel(bool autoConnect, SavedPairingRead read, QObject *parent)
    : MacRemoteModel(std::make_unique<MacRemoteClient>(), autoConnect, read, parent)
{
}

MacRemoteModel::MacRemoteModel(
    std::unique_ptr<MacRemoteTransport> client, bool autoConnect, QObject *parent)
    : MacRemoteModel(std::move(client), autoConnect, SavedPairingRead::atOnce, parent)
{
}

MacRemoteModel::MacRemoteModel(std::unique_ptr<MacRemoteTransport> client, bool autoConnect,
    SavedPairingRead read, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_autoConnect(autoConnect)
{
    // The order matters: drafts are loaded and the callbacks set before a saved pairing can start
    // the client. The first snapshot prunes the drafts, and the transport needs its callbacks
    // before `start`.
    loadComposerDrafts();
    configureClient();
    if (read == SavedPairingRead::atOnce)
        loadSavedPairing();
}

void MacRemoteModel::loadSavedPairing()
{
    // The flag is set by the first call, so a model asks for the saved link once; later calls
    // return without a read or a signal of their own.
    if (std::exchange(m_savedPairingAsked, true))
        return;
    // The saved link sits in the Secret Service: read it off the main thread and take it
    // when it comes, unless the user paired or forgot meanwhile.
    const quint64 epoch = m_pairingEpoch;
    QPointer<MacRemoteModel> self(this);
    // The worker gets its own copy of the storage handle and of the epoch, since it must not read
    // the model's members: the model may be gone by the time the job runs.
    const auto storage = m_storage;
    const bool autoConnect = m_autoConnect;
    runStorage([self, storage, epoch, autoConnect] {
        // The job may have waited behind others in the queue. If the model is going away by now,
        // the read would serve nobody.
        if (storage->closing.load())
            return;
        const std::optional<QString> link = MacRemotePairingStore::load();
        platform::postToMain([self, epoch, link, autoConnect] {
            if (!self || self->m_storage->closing.load())
                return;
            // Say the epoch was 0 when the read was asked for. A `connect` or a forget in the
            // meantime makes it 1, and the link read here is then ignored instead of replacing the
            // user's newer choice.
            if (epoch == self->m_pairingEpoch)
                self->applySavedPairing(link, autoConnect);
            // Raised also when there was no link or it came too late, so whoever waits for the
            // read learns that it has ended.
            Q_EMIT self->savedPairingLoaded();
        });
    });
}

MacRemoteModel::~MacRemoteModel()
{
    // The storage worker finishes a forget or a new pairing on its own: it never needs this
    // thread, and a keyring that does not answer (or an application that quits) makes the
    // link go to its stand-in file instead. Nothing here waits for it.
    m_storage->closing.store(true);
    // The client is a member and is destroyed after this body. Without its callbacks it can no
    // longer reach a model that is half torn down.
    if (m_client) {
        m_client->onStateChange = nullptr;
        m_client->onReady = nullptr;
        m_client->onMessage = nullptr;
    }
}

namespace {

// The saved pairing is one item for the whole process: its reads and writes run one at a
// time, in the order they were asked for, on one worker thread that outlives every model
// (a model going away never waits for the Secret Service).
QThreadPool &storageQueue()
{
    // The pool is deliberately left without an owner: the destructor of QThreadPool waits for
    // running jobs, which would hold up the exit of the process while a keyring does not answer.
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        // One thread makes the order of the requests the order of their effects. A save followed
        // by a remove leaves nothing stored; with two threads the save could finish last and bring
        // the link back.
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        return pool;
    }();
    return *queue;
}

} // namespace

// Queues work on the one storage thread. The count goes up before the job is queued, so
// `storagePending` is true as soon as this returns, and down after the work has run. The job holds
// the storage handle, not the model, so work that has to outlive the model must not use its
// members.
void MacRemoteModel::runStorage(std::function<void()> work)
{
    auto storage = m_storage;
    storage->pending.fetch_add(1);
    storageQueue().start([storage, work = std::move(work)] {
        work();
        storage->pending.fetch_sub(1);
    });
}

bool MacRemoteModel::storagePending() const
{
    return m_storage->pending.load() > 0;
}

void MacRemoteModel::applySavedPairing(const std::optional<QString> &link, bool autoConnect)
{
    // With nothing stored, the input, the name and the connection stay as they are.
    if (!link)
        return;
    // The stored text is shown before it is parsed, so a link that does not parse still appears in
    // the input field. It then sets no name and starts no connection.
    m_savedLink = *link;
    assignPairingInput(*link);
    const auto pairing = MacRemotePairing::parse(*link);
    if (!pairing)
        return;
    assignPairingName(RemoteHostText::name(pairing->name));
    if (autoConnect)
        m_client->start(*pairing);
}

void MacRemoteModel::configureClient()
{
    // The callbacks hold a guarded pointer rather than `this`, and each one tests it before use.
    QPointer<MacRemoteModel> self(this);
    m_client->onStateChange = [self](const MacRemoteConnectionState &state) {
        if (!self)
            return;
        // The state is assigned first. Leaving the connected state ends the waiting uploads, and
        // their refusals write an error text of their own; the reason of the failure, assigned
        // afterwards, is the text that stays.
        self->assignConnectionState(state);
        // A connection the client gave up on says why where the window shows errors: the
        // state line only reads "Connection problem".
        if (state.kind == MacRemoteConnectionState::Kind::failed && !state.message.isEmpty())
            self->assignErrorMessage(RemoteHostText::message(state.message));
        // A host that refuses the key shows the pairing screen: only a new pairing helps.
        if (state.kind == MacRemoteConnectionState::Kind::failed
            && state.message == MacRemoteClient::keyRefusedText())
            self->dropHostState();
    };
    // `send` looks at the model's own state, so the transport has to report connected before it
    // reports ready. In the other order the greeting would be refused and an error shown.
    m_client->onReady = [self] {
        if (self)
            self->send(RemoteEnvelope::make(QStringLiteral("hello")));
    };
    m_client->onMessage = [self](const RemoteEnvelope &envelope) {
        if (self)
            self->handle(envelope);
    };
}

// ---- Assignments (each one notifies) ----

void MacRemoteModel::assignConnectionState(const MacRemoteConnectionState &state)
{
    // The new state must be in place before the uploads are pumped below: `pumpUploads` reads it
    // to choose between sending chunks and letting the files end.
    m_connectionState = state;
    Q_EMIT connectionStateChanged();
    // Acknowledgements of a lost connection never come: what is left of the uploads goes
    // on (and is refused) at once.
    if (!m_connectionState.isConnected()) {
        // Emptied so that chunks of the old connection do not take up the window of the next one,
        // where no acknowledgement would free their places.
        m_chunksInFlight.clear();
        pumpUploads();
    }
}

void MacRemoteModel::assignPairingInput(const QString &input)
{
    m_pairingInput = input;
    Q_EMIT pairingInputChanged();
}

void MacRemoteModel::assignPairingName(const QString &name)
{
    m_pairingName = name;
    Q_EMIT pairingNameChanged();
}

void MacRemoteModel::assignSelectedWorkspaceID(const std::optional<QString> &id)
{
    m_selectedWorkspaceID = id;
    Q_EMIT selectedWorkspaceIDChanged();
}

void MacRemoteModel::assignSelectedThreadID(const std::optional<QString> &id)
{
    m_selectedThreadID = id;
    Q_EMIT selectedThreadIDChanged();
}

void MacRemoteModel::assignErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

// Writing the same text again raises no signal, so a field that writes back what it was just given
// causes no further round. The `assign` methods notify even when the value is unchanged.
void MacRemoteModel::setPairingInput(const QString &input)
{
    if (input == m_pairingInput)
        return;
    assignPairingInput(input);
}

void MacRemoteModel::setErrorMessage(const QString &message)
{
    // An empty text means that there is no error. It is stored as no value, so clearing a message
    // twice notifies once.
    const std::optional<QString> value
        = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
    if (value == m_errorMessage)
        return;
    assignErrorMessage(value);
}

void MacRemoteModel::setTranscriptNavigation(
    const std::optional<model::TranscriptNavigationRequest> &request)
{
    m_transcriptNavigation = request;
    Q_EMIT transcriptNavigationChanged();
}

void MacRemoteModel::setDraftAttachments(const QList<MacRemoteDraftAttachment> &attachments)
{
    m_draftAttachments = attachments;
    Q_EMIT draftAttachmentsChanged();
}

void MacRemoteModel::removeDraftAttachment(const QString &id)
{
    QList<MacRemoteDraftAttachment> list = m_draftAttachments;
    list.removeIf([&](const MacRemoteDraftAttachment &a) { return a.id == id; });
    // The list is published only if an entry was removed; an unknown id raises no signal.
    if (list.size() != m_draftAttachments.size())
        setDraftAttachments(list);
}

// The route is added while connected, as in "connected.lan" or "connected.relay"; in the other
// states the text is the bare name, such as "waitingForHost".
QString MacRemoteModel::connectionStateText() const
{
    if (m_connectionState.isConnected())
        return QStringLiteral("connected.") + m_connectionState.routeName();
    return m_connectionState.name();
}

QString MacRemoteModel::pairingNameOf(const QString &link)
{
    // Shown to the user before anything is paired: cut and inert like every host name,
    // and nothing read of a text far longer than any pairing link.
    if (link.size() > MacRemotePairing::kMaximumLinkLength * 2)
        return {};
    if (const auto pairing = MacRemotePairing::parse(link))
        return RemoteHostText::name(pairing->name);
    // The text is not a full pairing link, but its query may still tell whom it is for. With
    // "name=Studio&host=mac" the result is made from "Studio"; with an empty or missing name it is
    // made from "mac".
    const QUrlQuery query(QUrl(link.trimmed()));
    const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).trimmed();
    if (!name.isEmpty())
        return RemoteHostText::name(name);
    return RemoteHostText::name(
        query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded).trimmed());
}

// ---- Derived ----

std::optional<RemoteWorkspace> MacRemoteModel::selectedWorkspace() const
{
    // The selection is kept as ids and looked up in the current snapshot on each call. An id the
    // snapshot no longer has gives no workspace, and the copy returned does not depend on the
    // snapshot staying in place.
    if (!m_snapshot || !m_selectedWorkspaceID)
        return std::nullopt;
    for (const auto &workspace : m_snapshot->workspaces) {
        if (workspace.id == *m_selectedWorkspaceID)
            return workspace;
    }
    return std::nullopt;
}

std::optional<RemoteThread> MacRemoteModel::selectedThread() const
{
    if (!m_snapshot || !m_selectedWorkspaceID || !m_selectedThreadID)
        return std::nullopt;
    for (const auto &workspace : m_snapshot->workspaces) {
        if (workspace.id != *m_selectedWorkspaceID)
            continue;
        for (const auto &thread : workspace.threads) {
            if (thread.id == *m_selectedThreadID)
                return thread;
        }
        // The selected workspace was found but lacks the task. The search stops here, so a task
        // with the same id in another workspace is not taken for the selected one.
        return std::nullopt;
    }
    return std::nullopt;
}

QString MacRemoteModel::selectedWorkspaceName() const
{
    const auto workspace = selectedWorkspace();
    return workspace ? workspace->name : QString();
}

QString MacRemoteModel::selectedThreadTitle() const
{
    const auto thread = selectedThread();
    return thread ? thread->title : QString();
}

QList<model::ChatEntry> MacRemoteModel::entries() const
{
    QList<model::ChatEntry> list;
    const auto thread = selectedThread();
    if (!thread)
        return list;
    list.reserve(thread->entries.size());
    for (const auto &remote : thread->entries) {
        // An entry of a kind this client does not know is left out; the rest of the conversation
        // is still shown. The list may therefore be shorter than the host's.
        if (auto entry = chatEntry(remote))
            list.append(std::move(*entry));
    }
    return list;
}

std::optional<model::ChatEntry> MacRemoteModel::chatEntry(const RemoteChatEntry &remote)
{
    const auto kind = model::fromRawValue<model::ChatEntryKind>(remote.kind);
    if (!kind)
        return std::nullopt;
    model::ChatEntry entry;
    entry.id = remote.id;
    entry.kind = *kind;
    entry.text = remote.text;
    entry.title = remote.title;
    entry.status = remote.status;
    // A provider with an unknown raw value does not cost the entry: it is kept, just without a
    // provider.
    if (remote.provider)
        entry.provider = model::fromRawValue<model::AgentProvider>(*remote.provider);
    entry.createdAt = remote.createdAt;
    if (remote.attachments) {
        for (const auto &attachment : *remote.attachments) {
            const QUuid id = QUuid::fromString(attachment.id);
            const auto attachmentKind
                = model::fromRawValue<model::ChatAttachmentKind>(attachment.kind);
            // An attachment whose id is no UUID, or whose kind is unknown, is skipped on its own;
            // the entry and its other attachments stay.
            if (id.isNull() || !attachmentKind)
                continue;
            model::ChatAttachment local;
            local.id = id;
            local.kind = *attachmentKind;
            local.displayName = attachment.displayName;
            local.path = attachment.path;
            local.contentType = attachment.contentType;
            local.byteCount = attachment.byteCount;
            entry.attachments.append(local);
        }
    }
    return entry;
}

// This is the host's own status from the last snapshot, not the state of the connection to it.
// Without a snapshot the host counts as not working.
bool MacRemoteModel::isHostWorking() const
{
    return m_snapshot
        && (m_snapshot->connectionStatus == u"working"
            || m_snapshot->connectionStatus == u"connecting");
}

std::optional<RemoteRunActivity> MacRemoteModel::selectedActivity() const
{
    if (!m_snapshot || !m_snapshot->activities || !m_selectedWorkspaceID || !m_selectedThreadID)
        return std::nullopt;
    for (const auto &activity : *m_snapshot->activities) {
        // The status is part of the match, so an ended run of the selected task does not stop the
        // search: a later activity of the same task that is still going is found.
        if (activity.workspaceID == *m_selectedWorkspaceID
            && activity.threadID == *m_selectedThreadID && isActiveStatus(activity.status))
            return activity;
    }
    return std::nullopt;
}

QList<RemoteTaskReference> MacRemoteModel::recentTaskReferences() const
{
    QList<RemoteTaskReference> list;
    if (!m_snapshot)
        return list;
    for (const auto &workspace : m_snapshot->workspaces) {
        for (const auto &thread : workspace.threads) {
            // A host that does not say whether a task is archived is taken to mean that it is not.
            if (thread.isArchived.value_or(false))
                continue;
            list.append({ workspace.id, thread.id, thread.updatedAt });
        }
    }
    // Newest first. The sort is stable, so tasks with equal times keep the order of the snapshot
    // and stepping through them does not jump about between calls.
    std::stable_sort(
        list.begin(), list.end(), [](const RemoteTaskReference &a, const RemoteTaskReference &b) {
            return a.updatedAt > b.updatedAt;
        });
    return list;
}

void MacRemoteModel::selectAdjacentRecentTask(int offset)
{
    const auto references = recentTaskReferences();
    const qsizetype count = references.size();
    if (count < 2 || offset == 0)
        return;
    // The starting point when the selected task is not in the list, for example because none is
    // selected. An offset of 1 gives index 0, the newest; an offset of -1 stays -1 and wraps to
    // the oldest below.
    qsizetype target = offset > 0 ? offset - 1 : offset;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_selectedWorkspaceID == references[i].workspaceID
            && m_selectedThreadID == references[i].threadID) {
            target = i + offset;
            break;
        }
    }
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // count: with 3 tasks, -1 % 3 is -1, plus 3 is 2, the last one. Going on from index 2 by 1
    // gives 3 % 3 = 0.
    target = ((target % count) + count) % count;
    selectThread(references[target].threadID, references[target].workspaceID);
}

void MacRemoteModel::finishTranscriptNavigation(const QUuid &requestID)
{
    // The id is compared so that a late finish of an earlier request does not clear the one that
    // replaced it.
    if (m_transcriptNavigation && m_transcriptNavigation->id == requestID)
        setTranscriptNavigation(std::nullopt);
}

// ---- Pairing ----

void MacRemoteModel::connect()
{
    // Raised before anything else, so that a saved link still being read is discarded when it
    // arrives.
    ++m_pairingEpoch;
    const QString trimmed = m_pairingInput.trimmed();
    const auto code = RemotePairingCode::normalize(trimmed);
    // Text with "://" is treated as a link even if it could be read as a code. Text that is
    // neither goes the same way, because parsing it as a link yields the error to show.
    if (!code || trimmed.contains(QLatin1String("://"))) {
        connectPairingLink(trimmed);
        return;
    }
    // Cancels the lookup of an earlier code. Deleting it also clears the guarded pointer, and
    // deleting null does nothing.
    delete m_pairingResolution.data();
    // Stopping opens a new generation in the transport, so a late report from the old channel
    // cannot overwrite the connecting state assigned next.
    m_client->stop();
    assignConnectionState(MacRemoteConnectionState::connecting());
    // Cleared after the state is assigned, not before: uploads that end with the old connection
    // may just have written a refusal here.
    assignErrorMessage(std::nullopt);
    const auto relayURL = defaultRelayURL();
    if (!relayURL) {
        const QString text = RemotePairingCodeResolver::unresolvedText();
        assignConnectionState(MacRemoteConnectionState::failed(text));
        assignErrorMessage(text);
        return;
    }
    // The lookup lives under its own context: deleting the context cancels it.
    auto *lookup = new QObject(this);
    // The pointer also serves as the mark of the current lookup: the result below is used only if
    // it still points to the same object.
    m_pairingResolution = lookup;
    QPointer<MacRemoteModel> self(this);
    RemotePairingCodeResolver::resolve(
        *code, *relayURL, lookup, [self, lookup](RemotePairingCodeResult result) {
            if (!self || self->m_pairingResolution.data() != lookup)
                return;
            // Deleted later rather than at once, because this callback may still be running on
            // behalf of objects that live under the context.
            lookup->deleteLater();
            if (result.link) {
                // The link takes the place of the code in the input, so a later `reconnect` goes
                // straight to the link and needs no second lookup.
                self->assignPairingInput(*result.link);
                self->connectPairingLink(*result.link);
            } else {
                self->assignConnectionState(MacRemoteConnectionState::failed(result.error));
                self->assignErrorMessage(result.error);
            }
        });
}

void MacRemoteModel::connectPairingLink(const QString &link)
{
    MacRemotePairingError why {};
    const auto pairing = MacRemotePairing::parse(link, &why);
    // A link that does not parse is reported, and the pairing saved before is left as it was.
    if (!pairing) {
        const QString text = errorDescription(why);
        assignConnectionState(MacRemoteConnectionState::failed(text));
        assignErrorMessage(text);
        return;
    }
    // From here on the parser's form of the link is used for the input, `m_savedLink` and the
    // store, so the three hold the same text.
    assignPairingInput(pairing->link);
    assignPairingName(RemoteHostText::name(pairing->name));
    assignErrorMessage(std::nullopt);
    m_savedLink = pairing->link;
    QPointer<MacRemoteModel> self(this);
    const QString saved = pairing->link;
    // The save takes its turn behind earlier storage work. The worker only carries the guarded
    // pointer along; it is tested and used on the main thread.
    runStorage([self, saved] {
        const bool ok = MacRemotePairingStore::save(saved);
        if (ok)
            return;
        platform::postToMain([self] {
            if (self && !self->m_storage->closing.load())
                self->assignErrorMessage(kSaveFailed);
        });
    });
    // Does not wait for the save. If that fails, the connection goes on and the user is told that
    // the pairing was not kept.
    m_client->start(*pairing);
}

void MacRemoteModel::reconnect()
{
    // With no input there is nothing to connect to, and `connect` would only report a link that
    // cannot be parsed.
    if (!m_pairingInput.isEmpty())
        connect();
}

void MacRemoteModel::disconnect(bool forget)
{
    delete m_pairingResolution.data();
    m_pairingResolution = nullptr;
    m_client->stop();
    dropHostState();
    // Without `forget` the input, the saved link and the drafts stay, so `reconnect` can pick up
    // from here.
    if (!forget)
        return;
    ++m_pairingEpoch;
    // Must come before the input and the name are reset: the keys of the drafts start with the
    // host id, which is worked out from those two.
    removeComposerDraftsForCurrentHost();
    assignPairingInput(QString());
    assignPairingName(kDefaultPairingName);
    m_savedLink.clear();
    // Runs behind a save that is still queued, so the removal has the last word. It does not test
    // `closing`: a forget is carried out even if the model goes away right after.
    runStorage([] { MacRemotePairingStore::remove(); });
}

void MacRemoteModel::dropHostState()
{
    m_snapshot.reset();
    Q_EMIT snapshotChanged();
    assignSelectedWorkspaceID(std::nullopt);
    assignSelectedThreadID(std::nullopt);
    // Raised last, as in `handle`: at this point the snapshot and the selection agree with each
    // other.
    Q_EMIT snapshotApplied();
}

// ---- Host messages ----

void MacRemoteModel::handle(const RemoteEnvelope &envelope)
{
    const QString &type = envelope.type;
    if (type == u"snapshot") {
        if (!envelope.snapshot)
            return;
        // The previous snapshot (every project, task and entry of the host) is let go on a
        // worker thread: freeing it is most of what a new snapshot would cost this thread.
        // A snapshot over the client's limits is refused with why, never drawn: drawing
        // it would hold the window for minutes.
        if (const QString refused = RemoteHostText::overLimits(*envelope.snapshot);
            !refused.isEmpty()) {
            // The snapshot shown so far, its drafts and the selection stay as they are.
            assignErrorMessage(refused);
            return;
        }
        // The body of the job is empty on purpose: letting go of its capture is what frees the
        // data on the pool thread. The move has to come before the assignment below, which would
        // otherwise free the old content here.
        if (m_snapshot)
            QThreadPool::globalInstance()->start(
                [previous = std::make_shared<RemoteSnapshot>(std::move(*m_snapshot))] {});
        m_snapshot = *envelope.snapshot;
        // Done before the first signal, so listeners and the steps below work with the cleaned
        // texts, the host name included.
        RemoteHostText::makeInert(*m_snapshot);
        Q_EMIT snapshotChanged();
        assignPairingName(m_snapshot->hostName);
        // Comes after the name is assigned, because the prefix of the draft keys falls back to
        // that name when the input holds no link.
        pruneComposerDrafts(*m_snapshot);
        reconcileSelection(*m_snapshot);
        Q_EMIT snapshotApplied();
    } else if (type == u"ack") {
        // Acknowledgements of other commands are not in the set; `remove` then returns false. Only
        // one that frees a place in the window moves the uploads on.
        if (envelope.acknowledgesID && m_chunksInFlight.remove(*envelope.acknowledgesID))
            pumpUploads();
    } else if (type == u"error") {
        assignErrorMessage(RemoteHostText::message(envelope.text.value_or(kHostErrorText)));
    } else if (type == u"attachment_ready") {
        // The text the host sends here is what `sendPrompt` later names in the prompt, so a
        // message without it cannot make the attachment ready.
        if (envelope.mediaID && envelope.text)
            setAttachmentStatus(
                *envelope.mediaID, MacRemoteDraftAttachment::Status::ready(*envelope.text));
    } else if (type == u"attachment_error") {
        if (envelope.mediaID)
            setAttachmentStatus(*envelope.mediaID,
                MacRemoteDraftAttachment::Status::failed(
                    envelope.text.value_or(kUploadFailedText)));
    } else if (type == u"task_event") {
        // Fields the host leaves out are filled with general texts, so a bare event still raises a
        // notification.
        platform::TaskNotifications::shared().notify(
            envelope.eventKind.value_or(QStringLiteral("needs_attention")),
            envelope.title.value_or(QStringLiteral("Host task")),
            envelope.text.value_or(QStringLiteral("The host task needs attention.")),
            QStringLiteral("remote"), envelope.workspaceID.value_or(QString()),
            envelope.threadID.value_or(QString()));
    }
}

void MacRemoteModel::setAttachmentStatus(
    const QString &id, const MacRemoteDraftAttachment::Status &status)
{
    // The draft may have been removed, or cleared by a change of task, while its upload ran. No
    // entry matches then, and the late status is dropped without a signal.
    for (auto &attachment : m_draftAttachments) {
        if (attachment.id == id) {
            attachment.status = status;
            Q_EMIT draftAttachmentsChanged();
            return;
        }
    }
}

// Fits the selection to a new snapshot. The user's own choice is kept while its task exists;
// otherwise the host's choice is taken, and failing that the first task of the selected workspace.
// If the user is on W1 and T1, T1 is gone and the host has W2 and T9 selected, both ids move to W2
// and T9.
void MacRemoteModel::reconcileSelection(const RemoteSnapshot &snapshot)
{
    auto findWorkspace = [&](const std::optional<QString> &id) -> const RemoteWorkspace * {
        if (!id)
            return nullptr;
        for (const auto &workspace : snapshot.workspaces) {
            if (workspace.id == *id)
                return &workspace;
        }
        return nullptr;
    };
    auto hasThread = [](const RemoteWorkspace *workspace, const std::optional<QString> &id) {
        if (!workspace || !id)
            return false;
        return std::any_of(workspace->threads.begin(), workspace->threads.end(),
            [&](const RemoteThread &thread) { return thread.id == *id; });
    };

    if (!findWorkspace(m_selectedWorkspaceID)) {
        // The host's choice comes first. The first workspace is used only if the host names none
        // and the list is not empty, which keeps `first()` off an empty list.
        if (snapshot.selectedWorkspaceID || snapshot.workspaces.isEmpty())
            assignSelectedWorkspaceID(snapshot.selectedWorkspaceID);
        else
            assignSelectedWorkspaceID(snapshot.workspaces.first().id);
    }
    // Looked up after the assignment above, since the id may just have changed. It is null when
    // the id the host named is not in its own list.
    const RemoteWorkspace *selected = findWorkspace(m_selectedWorkspaceID);
    if (selected && hasThread(selected, m_selectedThreadID))
        return;
    // Also reached when no task is selected, as `newThread` leaves it: the task the host has
    // selected then becomes the selected one here.
    if (snapshot.selectedWorkspaceID && snapshot.selectedThreadID) {
        const RemoteWorkspace *hosts = findWorkspace(snapshot.selectedWorkspaceID);
        if (hasThread(hosts, snapshot.selectedThreadID)) {
            assignSelectedWorkspaceID(snapshot.selectedWorkspaceID);
            assignSelectedThreadID(snapshot.selectedThreadID);
            return;
        }
    }
    if (selected)
        assignSelectedThreadID(selected->threads.isEmpty()
                ? std::nullopt
                : std::optional<QString>(selected->threads.first().id));
    else
        assignSelectedThreadID(std::nullopt);
}

// ---- Commands ----

bool MacRemoteModel::send(const RemoteEnvelope &envelope)
{
    // The gate for outgoing commands. True means that the envelope was handed to the transport,
    // not that the host received it; false means that it was dropped and the error text set.
    // Nothing is kept for a later connection.
    if (!m_connectionState.isConnected()) {
        assignErrorMessage(kSendRefused);
        return false;
    }
    m_client->send(envelope);
    return true;
}

bool MacRemoteModel::send(const QJsonObject &json)
{
    QString why;
    auto envelope = RemoteEnvelope::fromJson(json, &why);
    // JSON that makes no valid envelope is refused without an error text, unlike a command refused
    // for want of a connection.
    if (!envelope)
        return false;
    return send(*envelope);
}

// Without a selection the ids are simply left unset. Callers that cannot do without them test the
// selection before they come here.
RemoteEnvelope MacRemoteModel::selectionEnvelope(const QString &type) const
{
    RemoteEnvelope envelope = RemoteEnvelope::make(type);
    envelope.workspaceID = m_selectedWorkspaceID;
    envelope.threadID = m_selectedThreadID;
    return envelope;
}

void MacRemoteModel::selectThread(const QString &threadID, const QString &workspaceID)
{
    // The attachments were uploaded for the task selected until now, so they do not go along to
    // the next one.
    setDraftAttachments({});
    setTranscriptNavigation(std::nullopt);
    // The selection changes here at once, without waiting for the host, and stays changed if the
    // command is refused. The next snapshot keeps it if the task exists.
    assignSelectedWorkspaceID(workspaceID);
    assignSelectedThreadID(threadID);
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("select_thread"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    send(envelope);
}

void MacRemoteModel::newThread(const std::optional<QString> &workspaceID)
{
    // The workspace is the one asked for, else the one selected here, else the one the host has
    // selected. If all are missing, the command goes out without one.
    std::optional<QString> target = workspaceID;
    if (!target)
        target = m_selectedWorkspaceID;
    if (!target && m_snapshot)
        target = m_snapshot->selectedWorkspaceID;
    setDraftAttachments({});
    assignSelectedWorkspaceID(target);
    assignSelectedThreadID(std::nullopt);
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("new_thread"));
    envelope.workspaceID = target;
    send(envelope);
}

void MacRemoteModel::renameThread(
    const QString &threadID, const QString &workspaceID, const QString &title)
{
    const QString trimmed = title.trimmed();
    // A blank title is not sent; the task keeps the name it has.
    if (trimmed.isEmpty())
        return;
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("rename_thread"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    envelope.text = trimmed;
    send(envelope);
}

void MacRemoteModel::setWorkspaceInstructions(const QString &text, const QString &workspaceID)
{
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("set_workspace_instructions"));
    envelope.workspaceID = workspaceID;
    // Unlike a blank title in `renameThread`, a text that is empty after trimming is still sent.
    envelope.text = text.trimmed();
    send(envelope);
}

void MacRemoteModel::setThreadArchived(
    bool archived, const QString &threadID, const QString &workspaceID)
{
    // The open task is deselected at once when it is archived. Bringing a task back, or archiving
    // another one, leaves the selection alone.
    if (archived && m_selectedWorkspaceID == workspaceID && m_selectedThreadID == threadID) {
        assignSelectedThreadID(std::nullopt);
        setDraftAttachments({});
    }
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("set_thread_archived"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    envelope.isArchived = archived;
    send(envelope);
}

void MacRemoteModel::branchThread(const QString &entryID)
{
    if (!m_selectedWorkspaceID || !m_selectedThreadID)
        return;
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("branch_thread"));
    envelope.entryID = entryID;
    send(envelope);
}

void MacRemoteModel::branchAndSend(
    const QString &entryID, const QString &prompt, std::optional<model::AgentProvider> provider)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty() || !m_selectedWorkspaceID || !m_selectedThreadID)
        return;
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("branch_and_send"));
    envelope.text = trimmed;
    envelope.entryID = entryID;
    // With no provider given, the field stays unset instead of naming a default.
    if (provider)
        envelope.providerID = model::rawValue(*provider);
    send(envelope);
}

bool MacRemoteModel::sendPrompt(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_selectedWorkspaceID || !m_selectedThreadID)
        return false;
    QStringList lines;
    for (const auto &attachment : std::as_const(m_draftAttachments)) {
        // One attachment that is still uploading or has failed holds back the whole prompt; it
        // goes out once each one on the list is ready.
        if (attachment.status.kind != MacRemoteDraftAttachment::Status::Kind::ready)
            return false;
        lines << QStringLiteral("- @") + attachment.status.text;
    }
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("prompt"));
    // The prompt "Fix it" with one attachment whose text is "a/b.png" becomes "Fix it", a blank
    // line, "Attached context:" and then "- @a/b.png" on a line of its own.
    envelope.text = lines.isEmpty()
        ? trimmed
        : trimmed + QStringLiteral("\n\nAttached context:\n") + lines.join(u'\n');
    // The attachments are cleared only after the prompt was handed over, so a refused prompt can
    // be sent again with them.
    if (!send(envelope))
        return false;
    setDraftAttachments({});
    return true;
}

void MacRemoteModel::uploadAttachmentPaths(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    uploadAttachments(urls);
}

void MacRemoteModel::uploadAttachments(const QList<QUrl> &urls)
{
    if (!m_selectedWorkspaceID || !m_selectedThreadID)
        return;
    // Copied so that the files stay with the task they were added to, even if the user selects
    // another one while they are opened and sent.
    const QString workspaceID = *m_selectedWorkspaceID;
    const QString threadID = *m_selectedThreadID;
    for (const QUrl &url : urls) {
        // A file already on the list is not added twice. This also holds for one that failed: it
        // has to be removed before it can be tried again.
        const bool known = std::any_of(m_draftAttachments.begin(), m_draftAttachments.end(),
            [&](const MacRemoteDraftAttachment &a) { return a.url == url; });
        if (known)
            continue;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_draftAttachments.append({ id, url, MacRemoteDraftAttachment::Status::uploading() });
        Q_EMIT draftAttachmentsChanged();
        // The file is opened on a worker thread and read there chunk by chunk as the
        // window to the host opens; chunks are encoded and sent here.
        QPointer<MacRemoteModel> self(this);
        QThreadPool::globalInstance()->start([self, id, url, workspaceID, threadID] {
            QString error;
            std::shared_ptr<const RemoteUploadFile> file = RemoteUploadFile::open(
                url.toLocalFile(), kMaximumAttachmentSize, kTooLargeText, &error);
            platform::postToMain([self, id, url, workspaceID, threadID, error, file] {
                if (!self)
                    return;
                // The number of chunks is rounded up. With a chunk size of c, a file of c bytes
                // gives (2c - 1) / c = 1 chunk and one of c + 1 bytes gives 2. An empty file gives
                // 0, raised to 1, so that it still sends one chunk.
                if (!file)
                    self->setAttachmentStatus(id, MacRemoteDraftAttachment::Status::failed(error));
                else
                    self->queueUpload(
                        { id, workspaceID, threadID, QFileInfo(url.path()).fileName(), {}, file, 0,
                            std::max<qint64>(1, (file->size() + kChunkSize - 1) / kChunkSize) });
            });
        });
    }
}

void MacRemoteModel::queueUpload(Upload upload)
{
    static const QMimeDatabase mimeDatabase;
    // Judged by the extension alone, so this thread does not have to read the file. A type that is
    // unknown, or just the general default, leaves the field unset.
    const QMimeType type
        = mimeDatabase.mimeTypeForFile(upload.fileName, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        upload.mimeType = type.name();
    m_uploads.append(std::move(upload));
    pumpUploads();
}

void MacRemoteModel::pumpUploads()
{
    // Chunks are read and encoded only as the window opens, so a file of 20 MB never waits
    // whole in memory or in the queue to the host. While the host cannot be reached the
    // chunks are refused one by one, as any command is, and the files end.
    while (!m_uploads.isEmpty()) {
        // Files go one after the other: the second starts when the last chunk of the first has
        // been taken.
        Upload &upload = m_uploads.first();
        const bool connected = m_connectionState.isConnected();
        // The window is full. The next acknowledgement frees a place and calls this again.
        if (connected && m_chunksInFlight.size() >= kChunkWindow)
            return;
        // Nothing is read ahead yet. The read goes to a worker thread, and `chunksRead` calls this
        // again when it is done.
        if (connected && upload.read.isEmpty()) {
            readAhead(upload);
            return;
        }
        // Counted up before the chunk is sent, so a refused chunk also moves the file towards its
        // end. Without a connection the loop depends on this to finish.
        const qint64 i = upload.next++;
        RemoteEnvelope chunk = RemoteEnvelope::make(QStringLiteral("attachment_chunk"));
        chunk.workspaceID = upload.workspaceID;
        chunk.threadID = upload.threadID;
        chunk.mediaID = upload.attachmentID;
        chunk.mediaKind = QStringLiteral("attachment");
        chunk.mimeType = upload.mimeType;
        chunk.fileName = upload.fileName;
        chunk.chunkIndex = i;
        chunk.chunkCount = upload.count;
        // May be empty here only while not connected. The chunk then carries no data, which does
        // not matter because `send` refuses it.
        if (!upload.read.isEmpty()) {
            const QByteArray bytes = upload.read.takeFirst();
            chunk.data = bytes.isEmpty() ? QString() : QString::fromLatin1(bytes.toBase64());
        }
        // The file leaves the queue when its last chunk is taken, not when it is acknowledged;
        // whether it is ready comes in a later message. `upload` refers into the list and must not
        // be used after this line.
        if (upload.next >= upload.count)
            m_uploads.removeFirst();
        const QString id = chunk.id;
        // Only chunks that were handed over take a place in the window; for a refused one no
        // acknowledgement would come.
        if (send(chunk))
            m_chunksInFlight.insert(id);
    }
}

void MacRemoteModel::readAhead(Upload &upload)
{
    // One read at a time for each file. Acknowledgements can call `pumpUploads` several times
    // while a read is on its way, and a second read would fetch the same chunks again.
    if (upload.reading)
        return;
    upload.reading = true;
    // Starts behind what is sent and what is already read. With `next` at 4, nothing read, 6
    // chunks in all and a window of, say, 4, the count is min(4, 6 - 4) = 2: chunks 4 and 5.
    const qint64 first = upload.next + upload.read.size();
    const qint64 count = std::min<qint64>(kChunkWindow, upload.count - first);
    QPointer<MacRemoteModel> self(this);
    // The job holds the file itself and the id of the upload, not the reference: the list may
    // change, or the upload end, before the read is done.
    QThreadPool::globalInstance()->start(
        [self, file = upload.file, id = upload.attachmentID, first, count] {
            QList<QByteArray> chunks;
            QString error;
            // A read that fails halfway hands over none of its chunks.
            if (!file->read(first, count, kChunkSize, &chunks, &error))
                chunks.clear();
            platform::postToMain([self, id, chunks = std::move(chunks), error]() mutable {
                if (self)
                    self->chunksRead(id, std::move(chunks), error);
            });
        });
}

void MacRemoteModel::chunksRead(
    const QString &attachmentID, QList<QByteArray> chunks, const QString &error)
{
    // Found again by id, since other files may have been added or removed during the read.
    const auto upload = std::find_if(m_uploads.begin(), m_uploads.end(),
        [&](const Upload &u) { return u.attachmentID == attachmentID; });
    if (upload == m_uploads.end())
        return; // ended meanwhile
    if (!error.isEmpty()) {
        // This one file ends here, with why; the other files go on.
        m_uploads.erase(upload);
        setAttachmentStatus(attachmentID, MacRemoteDraftAttachment::Status::failed(error));
    } else {
        // Cleared before the pump below runs, or the next `readAhead` for this file would return
        // at once and the upload would stand still.
        upload->reading = false;
        upload->read.append(std::move(chunks));
    }
    // Needed in both cases: it sends what was just read, or starts on the next file after this one
    // ended.
    pumpUploads();
}

void MacRemoteModel::setWorkflowMode(model::TaskWorkflowMode mode)
{
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("set_workflow_mode"));
    envelope.workflowMode = model::rawValue(mode);
    send(envelope);
}

void MacRemoteModel::setPermissionMode(model::GrokPermissionMode mode)
{
    // Full access is turned down here with an explanation, and no command goes to the host.
    if (mode == model::GrokPermissionMode::fullAccess) {
        assignErrorMessage(kFullAccessText);
        return;
    }
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("set_permission_mode"));
    envelope.permissionMode = model::rawValue(mode);
    send(envelope);
}

void MacRemoteModel::setTaskWorkspaceMode(model::TaskWorkspaceMode mode)
{
    // Isolated is the one mode that can be asked for from here; any other gets an explanation
    // instead of a command.
    if (mode != model::TaskWorkspaceMode::isolated) {
        assignErrorMessage(kSharedModeText);
        return;
    }
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("set_task_workspace_mode"));
    envelope.workspaceMode = QStringLiteral("isolated");
    send(envelope);
}

void MacRemoteModel::createCheckpoint()
{
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("create_checkpoint"));
    envelope.text = QStringLiteral("Remote checkpoint");
    send(envelope);
}

void MacRemoteModel::handoff(model::AgentProvider provider, ProviderHandoffScope scope)
{
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("provider_handoff"));
    envelope.providerMode = model::rawValue(provider);
    // Every scope other than `continueTask` is sent as "next_message".
    envelope.handoffScope = scope == ProviderHandoffScope::continueTask
        ? QStringLiteral("continue_task")
        : QStringLiteral("next_message");
    send(envelope);
}

void MacRemoteModel::removeQueuedPrompt(const QString &queuePromptID)
{
    RemoteEnvelope envelope = selectionEnvelope(QStringLiteral("queue_remove"));
    envelope.queuePromptID = queuePromptID;
    send(envelope);
}

void MacRemoteModel::runNextQueuedPrompt()
{
    send(selectionEnvelope(QStringLiteral("queue_run_next")));
}

void MacRemoteModel::clearQueuedPrompts()
{
    send(selectionEnvelope(QStringLiteral("queue_clear")));
}

void MacRemoteModel::cancel()
{
    send(selectionEnvelope(QStringLiteral("cancel")));
}

// ---- Composer drafts ----

QString MacRemoteModel::composerDraftsPath()
{
    return platform::AppPaths::dataPath(QStringLiteral("Remote/composer-drafts.json"));
}

QString MacRemoteModel::composerDraftHostID() const
{
    // The pair id is preferred because it does not change when the host is renamed. The name
    // stands in when the input holds no valid link.
    if (const auto pairing = MacRemotePairing::parse(m_pairingInput))
        return pairing->pairID;
    return m_pairingName;
}

QString MacRemoteModel::draftKey(const QString &workspaceID, const QString &threadID) const
{
    // For example "P1|W2|T3". Loading, pruning and forgetting rely on this order: host first, then
    // workspace, then task.
    return composerDraftHostID() + u'|' + workspaceID + u'|' + threadID;
}

QString MacRemoteModel::composerDraft(const QString &threadID, const QString &workspaceID) const
{
    // A task without a draft gives a default record and so an empty text.
    return m_composerDrafts.value(draftKey(workspaceID, threadID)).text;
}

void MacRemoteModel::saveComposerDraft(
    const QString &text, const QString &threadID, const QString &workspaceID)
{
    const QString key = draftKey(workspaceID, threadID);
    // An emptied composer removes its draft, and does so without asking whether the host still has
    // the task.
    if (text.isEmpty()) {
        m_composerDrafts.remove(key);
        writeComposerDrafts();
        return;
    }
    // Text is kept only for a task the current host has: a composer that saves after the
    // host was forgotten or replaced must not file its text under a host it no longer shows.
    // A task the host moved to another project keeps its text there.
    const std::optional<QString> home
        = m_snapshot ? workspaceHolding(*m_snapshot, threadID, workspaceID) : std::nullopt;
    if (!home)
        return;
    // If a composer still shows T3 under W1 but the host has it in W2, the old entry "P1|W1|T3"
    // goes and the text is stored under "P1|W2|T3".
    if (*home != workspaceID)
        m_composerDrafts.remove(key);
    m_composerDrafts.insert(draftKey(*home, threadID),
        { firstCharacters(text, kDraftTextLimit), QDateTime::currentDateTimeUtc() });
    writeComposerDrafts();
}

std::optional<QString> MacRemoteModel::workspaceHolding(
    const RemoteSnapshot &snapshot, const QString &threadID, const QString &preferredWorkspaceID)
{
    std::optional<QString> found;
    for (const auto &workspace : snapshot.workspaces) {
        const bool holds = std::any_of(workspace.threads.begin(), workspace.threads.end(),
            [&](const RemoteThread &thread) { return thread.id == threadID; });
        if (!holds)
            continue;
        // The preferred workspace wins wherever it stands in the list; otherwise it is the first
        // one that has the task. No value means that no workspace has it.
        if (workspace.id == preferredWorkspaceID)
            return workspace.id;
        if (!found)
            found = workspace.id;
    }
    return found;
}

void MacRemoteModel::pruneComposerDrafts(const RemoteSnapshot &snapshot)
{
    // The bar belongs to the prefix: without it, host "P1" would also match the drafts of "P12".
    const QString prefix = composerDraftHostID() + u'|';
    // Most snapshots find no draft of this host: then there is nothing to look up.
    const bool any = std::any_of(m_composerDrafts.keyBegin(), m_composerDrafts.keyEnd(),
        [&](const QString &key) { return key.startsWith(prefix); });
    if (!any)
        return;
    QSet<QString> valid;
    for (const auto &workspace : snapshot.workspaces) {
        for (const auto &thread : workspace.threads)
            valid.insert(prefix + workspace.id + u'|' + thread.id);
    }
    // A draft whose task the host moved to another project follows it there; the rest of
    // the drafts whose task is gone are dropped.
    QHash<QString, MacRemoteComposerDraft> moved;
    bool changed = false;
    for (auto it = m_composerDrafts.begin(); it != m_composerDrafts.end();) {
        // Drafts of other hosts are left alone, since this snapshot says nothing about their
        // tasks.
        if (!it.key().startsWith(prefix) || valid.contains(it.key())) {
            ++it;
            continue;
        }
        // For "P1|W1|T3" the rest is "W1|T3" and the bar is at 2, which gives workspace W1 and
        // task T3. Both are copied into strings of their own because the key goes away with the
        // erase below.
        const QStringView rest = QStringView(it.key()).mid(prefix.size());
        const qsizetype bar = rest.indexOf(u'|');
        if (bar >= 0) {
            const QString workspaceID = rest.left(bar).toString();
            const QString threadID = rest.mid(bar + 1).toString();
            if (const auto home = workspaceHolding(snapshot, threadID, workspaceID)) {
                const QString key = prefix + *home + u'|' + threadID;
                // A draft already stored under the new place is kept, and the moved one gives way
                // to it.
                if (!m_composerDrafts.contains(key) && !moved.contains(key))
                    moved.insert(key, it.value());
            }
        }
        it = m_composerDrafts.erase(it);
        changed = true;
    }
    // Added after the loop, because inserting into a QHash while walking through it can make the
    // iterator invalid.
    m_composerDrafts.insert(moved);
    if (changed)
        writeComposerDrafts();
}

void MacRemoteModel::removeComposerDraftsForCurrentHost()
{
    const QString prefix = composerDraftHostID() + u'|';
    m_composerDrafts.removeIf([&](const QHash<QString, MacRemoteComposerDraft>::iterator it) {
        return it.key().startsWith(prefix);
    });
    writeComposerDrafts();
}

void MacRemoteModel::loadComposerDrafts()
{
    bool ok = false;
    const QByteArray bytes = platform::AtomicFile::read(composerDraftsPath(), &ok);
    // A file that cannot be read, for example because there is none yet, means no drafts. It is
    // not marked as undecodable, so the next write does not move anything aside.
    if (!ok)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    bool decodable = document.isObject();
    QHash<QString, MacRemoteComposerDraft> drafts;
    if (decodable) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonObject record = it.value().toObject();
            const QJsonValue text = record.value(QStringLiteral("text"));
            const QJsonValue updatedAt = record.value(QStringLiteral("updatedAt"));
            // One bad record rejects the whole file. Taking over just the good ones would lose the
            // others at the next write.
            if (!it.value().isObject() || !text.isString() || !updatedAt.isDouble()) {
                decodable = false;
                break;
            }
            drafts.insert(
                it.key(), { text.toString(), fromReferenceSeconds(updatedAt.toDouble()) });
        }
    }
    if (!decodable) {
        // Kept aside, never overwritten: the next write moves it out of the way first.
        m_draftsFileUndecodable = true;
        return;
    }
    m_composerDrafts = drafts;
}

void MacRemoteModel::writeComposerDrafts()
{
    const QString path = composerDraftsPath();
    if (m_draftsFileUndecodable) {
        // Moved before the new file is written to the same path. The flag is then cleared, so this
        // happens once and later writes replace the file as usual.
        platform::AtomicFile::moveAside(path);
        m_draftsFileUndecodable = false;
    }
    QList<std::pair<QString, MacRemoteComposerDraft>> list;
    list.reserve(m_composerDrafts.size());
    for (auto it = m_composerDrafts.begin(); it != m_composerDrafts.end(); ++it)
        list.append({ it.key(), it.value() });
    // Newest first, so that the cut below drops the oldest drafts. The order does not survive in
    // the file, as a QJsonObject sorts by key. Only the list for the file is cut; the drafts in
    // memory all stay.
    std::sort(list.begin(), list.end(),
        [](const auto &a, const auto &b) { return a.second.updatedAt > b.second.updatedAt; });
    if (list.size() > kDraftFileLimit)
        list.resize(kDraftFileLimit);
    QJsonObject object;
    for (const auto &[key, draft] : list)
        object.insert(key,
            QJsonObject { { QStringLiteral("text"), draft.text },
                { QStringLiteral("updatedAt"), referenceSeconds(draft.updatedAt) } });
    platform::AtomicFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace kestrove::remote
