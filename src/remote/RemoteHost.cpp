/*
 * Joins the engine's model to the server that talks to paired clients. Incoming envelopes pass a
 * check on their message id and then a table of handlers keyed by type, which act on the model;
 * changes in the model are gathered behind one timer and leave as a single projected snapshot. The
 * pairing key, the last bound port and the two rotation flags are shared by start, stop and key
 * rotation, and decide which state is shown and which link is handed out. The model reaches the
 * host through a small handle, and configure has to come before start, or the server's reports go
 * nowhere. Attachment chunks are stored on a one-thread worker, and their answers return by way of
 * the main thread.
 */
#include "remote/RemoteHost.h"

#include "platform/AppPaths.h"

#include "model/Uuid.h"

#include "remote/RemoteSnapshotProjection.h"
#include "remote/relay/RemoteRelayEndpoint.h"
#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemotePairID.h"

#include "engine/AppModel.h"
#include "engine/CheckpointOperations.h"
#include "engine/ForkAndCompare.h"
#include "engine/ProjectContextOperations.h"
#include "engine/PromptPipeline.h"
#include "engine/SessionControls.h"
#include "engine/ThreadManagement.h"
#include "engine/WorkspaceLookup.h"
#include "model/ConversationText.h"
#include "model/Uuid.h"
#include "platform/DesktopWords.h"
#include "platform/MainThread.h"
#include "platform/TerminalHandoff.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrlQuery>

namespace kestrove::remote {

namespace {

// Absent, malformed and null ids all come back as nullopt, so a handler needs just one test before
// it dereferences the result.
std::optional<QUuid> uuid(const std::optional<QString> &text)
{
    // Only the canonical 36-character form names anything; "{…}" and other spellings do not.
    if (!text)
        return std::nullopt;
    const std::optional<QUuid> id = model::parseUuid(*text);
    if (!id || id->isNull())
        return std::nullopt;
    return id;
}

// The URL-safe alphabet has "-" and "_" in place of "+" and "/", and without the "=" padding
// nothing is left that a query would need escaped. A 32-byte input gives 43 characters instead of
// 44.
QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

RemoteHost::Options RemoteHost::Options::fromEnvironment()
{
    Options options;
    bool ok = false;
    // ok turns false for a variable that is unset or not a number, and the default port then
    // stays. The range is checked before the cast, which would quietly turn 70000 into 4464. A
    // value of 0 is let through; lanPort answers kDefaultPort for it until a listener has reported
    // its real port.
    const int port = qEnvironmentVariableIntValue("KESTROVE_REMOTE_PORT", &ok);
    if (ok && port >= 0 && port <= 65535)
        options.port = quint16(port);
    options.server.relayURL = defaultRelayURL();
    options.server.recentIDsPath
        = platform::AppPaths::dataPath(QStringLiteral("Remote/recent-message-ids.json"));
    return options;
}

namespace {

// The model's handle on the host. It may be released last by a worker thread (the key
// load), so it owns nothing of Qt's: the host itself is a child of the model.
class RemoteHostShareHandle : public engine::RemoteHostShare
{
public:
    // The key stores are copied here, while the host is known to exist, so that the two secret
    // calls can work without the host.
    RemoteHostShareHandle(RemoteHost *host)
        : m_host(host)
        , m_keyStores(host->keyStores())
    {
    }

    QString suggestedAddress() const override
    {
        return m_host ? m_host->suggestedAddress() : QString();
    }
    void configure() override
    {
        if (m_host)
            m_host->configure();
    }
    // Reads only the copied stores and leaves m_host alone, since this may run on a worker thread:
    // a QPointer notices a host that is gone, but gives no protection while another thread is
    // deleting it.
    std::optional<QByteArray> loadOrCreateSecret() override
    {
        return RemoteHostConfiguration::loadOrCreateSecret(m_keyStores);
    }
    std::optional<QByteArray> rotateSecret() override
    {
        return RemoteHostConfiguration::rotateSecret(m_keyStores);
    }
    void start(const QByteArray &secret) override
    {
        if (m_host)
            m_host->start(secret);
    }
    void stop() override
    {
        if (m_host)
            m_host->stop();
    }
    void beginRotation() override
    {
        if (m_host)
            m_host->beginRotation();
    }
    // A quint16 has no empty value, so with the host gone the default port is the answer.
    quint16 lanPort() const override { return m_host ? m_host->lanPort() : kDefaultPort; }
    void broadcastSnapshot() override
    {
        if (m_host)
            m_host->broadcastSnapshot();
    }
    void sendTaskEvent(
        const QString &kind, const QString &message, const engine::ThreadExecutionKey &key) override
    {
        if (m_host)
            m_host->sendTaskEvent(kind, message, key);
    }
    void sendImagineEvent(const QString &kind, const QString &message) override
    {
        if (m_host)
            m_host->sendImagineEvent(kind, message);
    }
    void rotationFailed() override
    {
        if (m_host)
            m_host->rotationFailed();
    }
    void copyPairingCode() override
    {
        if (m_host)
            m_host->copyPairingCode();
    }
    // The key comes from the caller, not from the host, so a link can be made for a key that the
    // host has not been started with.
    std::optional<QUrl> pairingURL(const QByteArray &key) const override
    {
        if (!m_host)
            return std::nullopt;
        return m_host->pairingURLFor(key);
    }

private:
    // Turns null when the model deletes its child, which can happen while this handle still lives;
    // the forwarding calls test it for that reason.
    QPointer<RemoteHost> m_host;
    const RemoteKeyStores m_keyStores;
};

} // namespace

namespace {

// Every type a client sends proves the key; "ack" does not, since the host sends it too.
RemoteHostServer::Options withProofTypes(RemoteHostServer::Options options)
{
    // Taken from the command table, so a new command joins the proof types without a second list
    // to keep in step.
    options.proofTypes = RemoteHost::commandTypes();
    options.proofTypes.removeAll(QStringLiteral("ack"));
    return options;
}

} // namespace

// The model is the parent and deletes the host, so the plain reference to it stays good for the
// host's life. The initialisers after m_options read the member, since the parameter has been
// moved from by then; m_options must therefore be declared ahead of the members they set.
RemoteHost::RemoteHost(engine::AppModel &model, Options options)
    : QObject(&model)
    , m_model(model)
    , m_options(std::move(options))
    , m_computerName(
          m_options.computerName.isEmpty() ? localComputerName() : m_options.computerName)
    , m_keyStores(
          m_options.keyStores ? *m_options.keyStores : RemoteKeyStores::standard(model.defaults()))
    , m_server(std::make_unique<RemoteHostServer>(withProofTypes(m_options.server)))
    , m_attachments(m_options.now)
{
    // One thread makes the pool a queue: chunks are stored in the order they arrived, and the
    // store, which has no lock of its own, is not entered by two threads at once.
    m_attachmentWorker.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // A change that came while the timer ran moved the snapshot on: the timer waits
        // for the rest of the pause.
        if (const qint64 left = snapshotDueIn(); left > 0) {
            // With a pause of 80 ms, a first change at 0 and another at 50, the timer fires at 80
            // and finds 50 ms of the pause left; it is started for those and fires again at 130.
            m_debounce.start(int(left));
            return;
        }
        // Marks the burst as over. Left valid, the clock would go on counting from the old burst,
        // and the next change would find its maximum wait used up and send at once.
        m_pendingSince.invalidate();
        m_model.broadcastRemoteSnapshot();
    });
}

RemoteHost::~RemoteHost() = default;

// The host's state, the relay's state, the client count and the pairing code are kept in the model
// and read through these accessors, so the host has no second copy that could drift.
const RemoteHostState &RemoteHost::hostState() const
{
    return m_model.remoteHostState();
}

const RemoteRelayState &RemoteHost::relayState() const
{
    return m_model.remoteRelayState();
}

int RemoteHost::clientCount() const
{
    return m_model.remoteClientCount();
}

const std::optional<QString> &RemoteHost::pairingCode() const
{
    return m_model.remotePairingCode();
}

// The options are copied into the function, which can therefore be called after the caller's own
// are gone.
std::function<std::unique_ptr<engine::RemoteHostShare>(engine::AppModel &)> RemoteHost::factory(
    Options options)
{
    return [options](engine::AppModel &model) { return create(model, options); };
}

std::unique_ptr<engine::RemoteHostShare> RemoteHost::create(
    engine::AppModel &model, Options options)
{
    // The new host has the model as its parent and is deleted with it. The handle only points at
    // the host, so releasing the handle leaves the host running.
    return std::make_unique<RemoteHostShareHandle>(new RemoteHost(model, std::move(options)));
}

QString RemoteHost::suggestedAddress() const
{
    // Tests listen on loopback only, and advertise it.
    if (m_options.server.address.isLoopback())
        return m_options.server.address.toString();
    return RemoteHostConfiguration::suggestedAddress();
}

// Hangs the host between server and model; meant to run once, since a second call would connect
// the model's signals again. The callbacks for state, relay, client count and pairing code drop a
// report equal to what the model already holds, so repeats raise no signal.
void RemoteHost::configure()
{
    RemoteHostServer *server = m_server.get();
    server->onStateChange = [this](const RemoteHostState &state) {
        // The server's report that it stopped can come after a key that could not be
        // replaced: the failure stays what the user sees until the host is started or
        // stopped again. While a key is being replaced the host reads as starting until
        // the new key starts it.
        const bool stopped = state.kind == RemoteHostState::Kind::disabled;
        // Only a disabled report is held back. Listening or failed gets through during a rotation
        // as well.
        if ((m_rotationFailed || m_rotating) && stopped)
            return;
        // A report that comes this far ends the rotation, so a later disabled report is no longer
        // hidden on its account.
        m_rotating = false;
        setHostState(state);
    };
    server->onRelayStateChange = [this](const RemoteRelayState &state) {
        if (relayState() == state)
            return;
        m_model.setRemoteRelayState(state);
        Q_EMIT relayStateChanged();
    };
    server->onClientCountChange = [this](int count) {
        if (clientCount() == count)
            return;
        // Worked out before the model's count is overwritten; afterwards the step up from 0 could
        // not be seen.
        const bool first = clientCount() == 0 && count > 0;
        m_model.setRemoteClientCount(count);
        Q_EMIT clientCountChanged();
        // Nothing was projected while nobody listened: the newcomer gets the state now.
        if (first && m_snapshotOwed) {
            // The owed snapshot goes out right here, so a waiting timer would only send the same
            // state again. Timer and clock are cleared together because snapshotDueIn needs the
            // clock running whenever the timer is.
            m_debounce.stop();
            m_pendingSince.invalidate();
            broadcastSnapshot();
        }
    };
    server->onMessage = [this](const RemoteEnvelope &envelope) { handleRemote(envelope); };
    server->onPairingCodeChange = [this](const std::optional<QString> &code) {
        if (pairingCode() == code)
            return;
        m_model.setRemotePairingCode(code);
        Q_EMIT pairingCodeChanged();
    };
    // Only a change of what a snapshot carries schedules one: the agent's log or the Git
    // status change nothing a client sees.
    for (auto published :
        { &engine::AppModel::workspacesChanged, &engine::AppModel::selectedWorkspaceIDChanged,
            &engine::AppModel::selectedThreadIDChanged, &engine::AppModel::connectionStateChanged,
            &engine::AppModel::activeProviderChanged, &engine::AppModel::permissionRequestChanged,
            &engine::AppModel::permissionModeChanged, &engine::AppModel::routingModeChanged,
            &engine::AppModel::workflowModeChanged, &engine::AppModel::noMeteredAPIsChanged,
            &engine::AppModel::providerModelOptionsChanged, &engine::AppModel::providerUsageChanged,
            &engine::AppModel::installStatusChanged, &engine::AppModel::taskletConfiguredChanged,
            &engine::AppModel::projectContextChanged, &engine::AppModel::imagineStateChanged,
            &engine::AppModel::imagineProgressChanged, &engine::AppModel::imagineItemsChanged,
            &engine::AppModel::hostUpdateStatusChanged, &engine::AppModel::fleetHostsChanged,
            &engine::AppModel::automationsChanged, &engine::AppModel::diagnosticReportChanged })
        connect(&m_model, published, this, &RemoteHost::scheduleSnapshot);
    // Any conversation's change, a streamed row too: the snapshot carries them all.
    connect(&m_model, &engine::AppModel::threadChanged, this, &RemoteHost::scheduleSnapshot);
    connect(&m_model, &engine::AppModel::threadRowsStreamed, this, &RemoteHost::scheduleSnapshot);
    // Switched on before the key has loaded: the key's arrival starts the host.
    connect(&m_model, &engine::AppModel::remoteEnabledChanged, this, [this] {
        // Only the displayed state changes; nothing listens until start brings the key. When a key
        // is already held, the state is left to the server's reports.
        if (m_model.remoteEnabled() && !m_key)
            setHostState(RemoteHostState::starting());
    });
    // The signal tells of changes only, so a switch that was already on when the host was wired is
    // dealt with here.
    if (m_model.remoteEnabled())
        setHostState(RemoteHostState::starting());
}

void RemoteHost::setHostState(const RemoteHostState &state)
{
    if (hostState() == state)
        return;
    // Taken before anything is changed, since lanPort reads both the model's state and
    // m_boundPort. On a first start with port 0 configured and 50123 bound, it goes from
    // kDefaultPort to 50123, and the pairing link is announced as changed.
    const quint16 before = lanPort();
    // Kept after listening ends, so that a link made while the host is stopped or starting again
    // names the port it last had.
    if (state.kind == RemoteHostState::Kind::listening)
        m_boundPort = state.port;
    m_model.setRemoteHostState(state);
    if (m_key && lanPort() != before)
        Q_EMIT pairingURLChanged();
    Q_EMIT hostStateChanged();
    // The link goes out before the listener binds: one that names another port is given
    // to the relay again, so that a code looked up there leads to the bound port.
    if (state.kind == RemoteHostState::Kind::listening && m_key && m_linkPort != state.port)
        relayLink();
}

void RemoteHost::relayLink()
{
    // Records which port the relay's link names; setHostState compares it with the bound port to
    // tell whether that link is out of date. The caller must hold a key, as m_key is dereferenced
    // below without a test.
    m_linkPort = lanPort();
    const QString link = pairingURLText();
    m_server->restartRelay(*m_key, link);
}

// Goes from the surest knowledge to the weakest: the port listened on now, the port last bound,
// the port asked for, the default. A configured 0 would be useless in a link, so the default takes
// its place until a port has been bound.
quint16 RemoteHost::lanPort() const
{
    if (hostState().kind == RemoteHostState::Kind::listening)
        return hostState().port;
    if (m_boundPort != 0)
        return m_boundPort;
    return m_options.port != 0 ? m_options.port : kDefaultPort;
}

// A burst of changes gives one snapshot 80 ms after it pauses; a burst that never pauses
// (a streaming answer) still gives one every 300 ms.
void RemoteHost::scheduleSnapshot()
{
    // Two clocks run: this one marks the first change of a burst and is left alone by later ones,
    // while m_lastChange moves with each change. The first limits the whole wait, the second
    // measures the pause.
    if (!m_pendingSince.isValid())
        m_pendingSince.start();
    m_lastChange.start();
    // A streamed answer asks here for every chunk: a running timer is left running, and
    // finds on its timeout how much of the pause is left, rather than being stopped and
    // started again for each change.
    if (!m_debounce.isActive())
        m_debounce.start(int(snapshotDueIn()));
}

// The nearer of two deadlines, in milliseconds. With a pause of 80 and a cap of 300, a burst that
// began 290 ms ago and last changed 5 ms ago has 75 left of its pause and 10 of its cap, so the
// answer is 10. An overdue deadline gives 0, not a negative time. Both clocks must have been
// started, which scheduleSnapshot sees to before it asks.
qint64 RemoteHost::snapshotDueIn() const
{
    const qint64 quiet = m_options.debounceMs - m_lastChange.elapsed();
    const qint64 capped = m_options.maximumWaitMs - m_pendingSince.elapsed();
    return std::max<qint64>(0, std::min(quiet, capped));
}

// Leaves the host without a key: pairingURL answers nullopt, and setHostState gives the relay no
// link until start brings a new key. The flag is set before the failure is shown, so a late
// disabled report cannot replace it.
void RemoteHost::rotationFailed()
{
    m_rotating = false;
    m_rotationFailed = true;
    m_key.reset();
    Q_EMIT pairingURLChanged();
    setHostState(RemoteHostState::failed(QStringLiteral("Could not replace the old pairing key.")));
}

void RemoteHost::start(const QByteArray &secret)
{
    // m_rotating is deliberately not cleared here: the disabled report from the stop before may
    // still be on its way, and it stays hidden until the server reports something else.
    m_rotationFailed = false;
    // m_key is an optional, and an empty one differs from any secret, so a first start counts as a
    // change. Starting again with the same key does not.
    const bool changed = m_key != secret;
    m_key = secret;
    if (changed)
        Q_EMIT pairingURLChanged();
    // The relay keeps the link to answer code lookups with it.
    m_linkPort = lanPort();
    // Built after m_key is set, since the text is made from it. The port in it is only the
    // expected one; if the listener binds another, setHostState hands the relay a corrected link.
    const QString link = pairingURLText();
    m_server->start(
        secret, m_options.port, link.isEmpty() ? std::nullopt : std::optional<QString>(link));
}

void RemoteHost::stop()
{
    // Both flags are cleared before the server stops, so that its disabled report passes the
    // filter in configure and is shown. The key is kept: a later start with the same one leaves
    // the pairing link unchanged.
    m_rotating = false;
    m_rotationFailed = false;
    m_server->stop();
    // The code is withdrawn at once instead of on the server's word. Should the server report it
    // gone as well, that equals what the model holds and is dropped.
    if (pairingCode()) {
        m_model.setRemotePairingCode(std::nullopt);
        Q_EMIT pairingCodeChanged();
    }
}

void RemoteHost::beginRotation()
{
    // Has to come first, because stop clears m_rotating. Were the flag set before it, the disabled
    // report would show through in the middle of the rotation.
    stop();
    if (m_key) {
        // The server is told which key to retire while it is still at hand. The signal follows the
        // reset, so a listener that asks for the link finds none.
        m_server->retireKey(*m_key);
        m_key.reset();
        Q_EMIT pairingURLChanged();
    }
    // With remote access off there is no start to wait for, so the host must not read as starting,
    // and the server's disabled report is left to pass.
    if (!m_model.remoteEnabled())
        return;
    m_rotating = true;
    setHostState(RemoteHostState::starting());
}

void RemoteHost::copyPairingCode()
{
    if (!pairingCode())
        return;
    platform::Clipboard::shared().setText(*pairingCode());
}

// The link carries the key itself beside the pair id derived from it, so its text is as secret as
// the key.
QUrl RemoteHost::pairingURL(const QByteArray &key, const QString &host, quint16 port,
    const QString &relay, const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("kestrove"));
    url.setHost(QStringLiteral("pair"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("host"), host);
    query.addQueryItem(QStringLiteral("port"), QString::number(port));
    query.addQueryItem(QStringLiteral("key"), base64URL(key));
    query.addQueryItem(QStringLiteral("pair"), remotePairID(key));
    query.addQueryItem(QStringLiteral("relay"), relay);
    // The name is free text, and QUrlQuery would take a raw "&" as the end of the item. The "%"
    // must be replaced first, or the percent signs brought in by the other replacements would be
    // encoded again: "A&B" becomes "A%26B" in this order, but "A%2526B" if "%" came last.
    query.addQueryItem(QStringLiteral("name"),
        QString(name)
            .replace(QLatin1Char('%'), QStringLiteral("%25"))
            .replace(QLatin1Char('&'), QStringLiteral("%26"))
            .replace(QLatin1Char('+'), QStringLiteral("%2B"))
            .replace(QLatin1Char('#'), QStringLiteral("%23")));
    url.setQuery(query);
    return url;
}

std::optional<QUrl> RemoteHost::pairingURL() const
{
    if (!m_key)
        return std::nullopt;
    return pairingURLFor(*m_key);
}

QUrl RemoteHost::pairingURLFor(const QByteArray &key) const
{
    // With no advertised host set, the link falls back to loopback: it is well formed, but leads
    // only to this computer.
    const QString host = m_model.remoteAdvertisedHost().isEmpty() ? QStringLiteral("127.0.0.1")
                                                                  : m_model.remoteAdvertisedHost();
    // A link names a relay even when the server's options have none.
    const QString relay = m_options.server.relayURL
        ? m_options.server.relayURL->toString(QUrl::FullyEncoded)
        : kRelayURL;
    return pairingURL(key, host, lanPort(), relay, m_computerName);
}

// Empty text means that there is no key; start turns it into nullopt before it reaches the server.
QString RemoteHost::pairingURLText() const
{
    const auto url = pairingURL();
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

void RemoteHost::broadcastSnapshot()
{
    // With no proven client nothing is projected or encoded: the first client to arrive
    // asks for the state then.
    if (clientCount() == 0) {
        // One flag stands for however many changes were skipped: the first client gets the state
        // as it is then, not a backlog.
        m_snapshotOwed = true;
        return;
    }
    m_snapshotOwed = false;
    // The size is known from the cached projection before a snapshot is built: a state
    // that cannot be sent costs no conversion and no encoding.
    if (auto snapshot
        = m_projector.projectWithin(m_model, m_computerName, RemoteCrypto::kMaximumPlaintextSize))
        m_server->update(std::move(*snapshot));
    else
        m_server->refuseTooLarge();
    // Counted and announced for a refused state too, so the number tells how often a snapshot was
    // due with a client present, not how many were delivered.
    ++m_snapshotCount;
    Q_EMIT snapshotBroadcast();
}

void RemoteHost::sendTaskEvent(
    const QString &kind, const QString &message, const engine::ThreadExecutionKey &key)
{
    RemoteEnvelope event = RemoteEnvelope::make(QStringLiteral("task_event"));
    event.workspaceID = model::uuidText(key.workspaceID);
    event.threadID = model::uuidText(key.threadID);
    event.eventKind = kind;
    const auto thread = m_model.thread(key);
    // The thread may be gone by the time its event is sent. The event still goes out with the ids
    // it was given and a neutral title.
    event.title = thread ? thread->title : QStringLiteral("Task");
    event.text = message;
    m_server->send(std::move(event));
}

// Uses the same task_event type as sendTaskEvent, but sets neither a workspace nor a thread id.
void RemoteHost::sendImagineEvent(const QString &kind, const QString &message)
{
    RemoteEnvelope event = RemoteEnvelope::make(QStringLiteral("task_event"));
    event.eventKind = kind;
    event.title = QStringLiteral("Imagine creation");
    event.text = message;
    m_server->send(std::move(event));
}

// Judged by the extension alone, without opening the file. Only what follows the last dot counts,
// in any case: "clip.final.MP4" gives video/mp4. An unknown or missing extension is taken as JPEG.
QString RemoteHost::mimeType(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("mp4") || extension == QLatin1String("m4v"))
        return QStringLiteral("video/mp4");
    if (extension == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    return QStringLiteral("image/jpeg");
}

// The client names an item by id and the path comes from the model's own list, so no path from
// outside is used. An id that matches no item gets no media and no error.
void RemoteHost::sendRemoteMedia(const QUuid &id)
{
    for (const auto &item : m_model.imagineItems()) {
        if (item.id != id)
            continue;
        RemoteEnvelope head;
        head.mediaID = model::uuidText(item.id);
        head.mediaKind = item.kind == model::ImagineKind::video ? QStringLiteral("video")
                                                                : QStringLiteral("image");
        head.mimeType = mimeType(item.localPath);
        head.fileName = item.fileName;
        // The file is read and sent chunk by chunk on the server's thread.
        m_server->sendMedia(item.localPath, std::move(head));
        return;
    }
}

model::ChatAttachment RemoteHost::remoteAttachment(const QString &path) const
{
    QString resolved = path;
    if (!path.startsWith(QLatin1Char('/'))) {
        const auto base = m_model.effectiveWorkspacePath();
        // With no effective workspace a relative path counts from the process's current directory.
        resolved = QDir(base.value_or(QDir::currentPath())).filePath(path);
    }
    const QFileInfo info(resolved);
    static const QStringList kImages = { QStringLiteral("avif"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("webp") };
    model::ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.displayName = info.fileName();
    // The path stays as the client wrote it; the resolved form serves only to look at the file
    // here.
    attachment.path = path;
    if (info.exists() && info.isDir())
        attachment.kind = model::ChatAttachmentKind::directory;
    else if (kImages.contains(info.suffix().toLower()))
        attachment.kind = model::ChatAttachmentKind::image;
    else
        attachment.kind = model::ChatAttachmentKind::file;
    // A path that does not exist still gives an attachment: its kind follows from the suffix, and
    // its byteCount keeps its default.
    if (info.exists())
        attachment.byteCount = info.size();
    return attachment;
}

void RemoteHost::reply(RemoteEnvelope envelope)
{
    m_server->send(std::move(envelope));
}

void RemoteHost::sendError(const QString &text)
{
    RemoteEnvelope error = RemoteEnvelope::make(QStringLiteral("error"));
    error.text = text;
    reply(std::move(error));
}

// A message id is acted on once. One that the model does not accept is acknowledged again but not
// run, so a client that missed the first ack can stop resending without the command happening
// twice. The three control types skip both the check and the ack; answering an ack with an ack
// could go back and forth without end.
void RemoteHost::handleRemote(const RemoteEnvelope &envelope)
{
    const QString &type = envelope.type;
    const bool control = type == QLatin1String("hello") || type == QLatin1String("refresh")
        || type == QLatin1String("ack");
    if (!control && !m_model.acceptRemoteMessageID(envelope.id)) {
        RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
        ack.acknowledgesID = envelope.id;
        reply(std::move(ack));
        return;
    }
    // The ack sent after this says that the command was taken, not that it worked: handlers return
    // nothing, and errors travel in envelopes of their own. An attachment chunk may be
    // acknowledged before the worker has stored it.
    dispatch(envelope);
    if (!control) {
        RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
        ack.acknowledgesID = envelope.id;
        reply(std::move(ack));
    }
}

// One incoming command and what its handler needs: the ids it names, converted, and the
// checks the commands share.
class RemoteCommand
{
public:
    // Keeps references to the host and the envelope, so it is good only for the length of one
    // dispatch. Work that outlasts the handler must copy what it needs, as attachmentChunk does.
    RemoteCommand(RemoteHost &host, const RemoteEnvelope &envelope)
        : host(host)
        , model(host.m_model)
        , e(envelope)
        , ws(uuid(envelope.workspaceID))
        , th(uuid(envelope.threadID))
    {
    }

    // The thread the ids name, in the workspace they name; none when either is missing.
    const model::ChatThread *thread() const
    {
        // A thread in the answer proves that ws and th are both set, so handlers dereference them
        // after this one test. The pointer leads into the model's workspaces and must not be kept
        // across a change to them.
        if (!ws || !th)
            return nullptr;
        return engine::lookup::findThread(model.workspaces(), *ws, *th);
    }
    // The thread holds the entry the envelope names.
    bool hasEntry(const model::ChatThread &thread) const
    {
        // entryID is dereferenced without a test; the branch handlers check it before they call.
        return std::any_of(thread.entries.begin(), thread.entries.end(),
            [&](const model::ChatEntry &entry) { return entry.id == *e.entryID; });
    }
    // The client names the selected thread, by the exact texts of both ids; an absent field
    // matches only an absent selection.
    bool selectionMatches() const
    {
        // Texts are compared instead of the converted ids because uuid gives nullopt for a
        // malformed id as well as for an absent one. With nothing selected, a malformed id would
        // then pass as a match.
        const auto sameText
            = [](const std::optional<QUuid> &selected, const std::optional<QString> &text) {
                  if (!selected || !text)
                      return !selected && !text;
                  return model::uuidText(*selected) == *text;
              };
        return sameText(model.selectedWorkspaceID(), e.workspaceID)
            && sameText(model.selectedThreadID(), e.threadID);
    }
    bool working() const
    {
        return model.connectionState().kind() == model::ConnectionState::Kind::working;
    }
    // May be null, so the queue and handoff handlers test it before use.
    engine::PromptPipeline *pipeline() const { return model.promptPipeline(); }
    void sendError(const QString &text) { host.sendError(text); }
    void reply(RemoteEnvelope envelope) { host.reply(std::move(envelope)); }
    // A reply that comes later, on the main thread; dropped if the host has gone by then.
    std::function<void(RemoteEnvelope)> laterReply() const
    {
        return [self = QPointer<RemoteHost>(&host)](RemoteEnvelope envelope) {
            if (self)
                self->reply(std::move(envelope));
        };
    }
    RemoteAttachmentStore &attachments() { return host.m_attachments; }
    QThreadPool &attachmentWorker() { return host.m_attachmentWorker; }

    RemoteHost &host;
    engine::AppModel &model;
    const RemoteEnvelope &e;
    const std::optional<QUuid> ws;
    const std::optional<QUuid> th;
};

// The handlers, one per command type (a namespace of their own: the area's files are
// compiled a few at a time, and short names like `cancel` would meet other files' names).
namespace command_handlers {

using model::AgentProvider;

// Asks the model directly instead of going through scheduleSnapshot, so a hello or refresh does
// not wait for the pause.
void snapshot(RemoteCommand &c)
{
    c.model.broadcastRemoteSnapshot();
}

void selectThread(RemoteCommand &c)
{
    if (c.ws && c.th)
        c.model.selectThread(*c.th, *c.ws);
}

void newThread(RemoteCommand &c)
{
    // An absent workspace is passed on as it is, and threadManagement settles what that means.
    c.model.threadManagement().newThread(c.ws);
}

void prompt(RemoteCommand &c)
{
    if (!c.ws || !c.th || !c.e.text)
        return;
    // send is given no thread, so the conversation the client named has to be the selected one
    // before it is called.
    c.model.selectThread(*c.th, *c.ws);
    // One text carries both the words and the attachment paths; they are taken apart here, and
    // each path is looked at on this computer.
    const auto parsed = model::ChatAttachmentPrompt::parse(*c.e.text);
    QList<model::ChatAttachment> attachments;
    for (const QString &path : parsed.paths)
        attachments.append(c.host.remoteAttachment(path));
    c.model.send(parsed.text, attachments);
}

// The ids are checked as a chain, the thread in its workspace and the entry in its thread, so a
// client with an old view that names a message since removed changes nothing.
void branchThread(RemoteCommand &c)
{
    if (!c.e.entryID)
        return;
    const auto *thread = c.thread();
    if (thread && c.hasEntry(*thread))
        c.model.forkAndCompare().forkThread(*c.th, *c.ws, *c.e.entryID, true);
}

void branchAndSend(RemoteCommand &c)
{
    if (!c.e.entryID || !c.e.text)
        return;
    const auto *thread = c.thread();
    if (!thread || !c.hasEntry(*thread))
        return;
    std::optional<AgentProvider> provider;
    // An absent provider id is fine and leaves provider empty. An unknown or unavailable one ends
    // the command here, before the selection has moved or a branch exists.
    if (c.e.providerID) {
        provider = model::fromRawValue<AgentProvider>(*c.e.providerID);
        if (!provider || !c.model.turnPipeline().providerAvailable(*provider)) {
            c.sendError(platform::DesktopWords::say(
                QStringLiteral("The requested retry provider is not available on this Mac.")));
            return;
        }
    }
    c.model.selectThread(*c.th, *c.ws);
    c.model.forkAndCompare().branchAndSend(*c.e.entryID, *c.e.text, provider);
}

void renameThread(RemoteCommand &c)
{
    if (c.ws && c.th && c.e.text)
        c.model.threadManagement().renameThread(*c.th, *c.ws, *c.e.text);
}

void moveThread(RemoteCommand &c)
{
    const auto destination = uuid(c.e.destinationWorkspaceID);
    if (!c.ws || !c.th || !destination)
        return;
    if (!c.model.threadManagement().moveThread(*c.th, *c.ws, *destination)) {
        c.sendError(c.model.errorMessage().value_or(
            QStringLiteral("This conversation could not be moved.")));
        // Sent after a refusal too, so that a client which already shows the thread in its new
        // place learns where it really is.
        c.model.broadcastRemoteSnapshot();
    }
}

void setWorkspacePinned(RemoteCommand &c)
{
    if (c.ws && c.e.isPinned)
        c.model.threadManagement().setWorkspacePinned(*c.ws, *c.e.isPinned);
}

void setWorkspaceInstructions(RemoteCommand &c)
{
    // Empty text is passed on; only an absent field is ignored.
    if (c.ws && c.e.text)
        c.model.projectContextOperations().setProjectInstructions(*c.e.text, c.ws);
}

void archiveWorkspaceThreads(RemoteCommand &c)
{
    if (c.ws && !c.model.threadManagement().archiveWorkspaceThreads(*c.ws))
        c.sendError(c.model.errorMessage().value_or(
            QStringLiteral("This project's conversations could not be archived.")));
}

// Only the pin flag changes: the thread's update time stays as it was.
void setThreadPinned(RemoteCommand &c)
{
    if (!c.e.isPinned || !c.thread())
        return;
    QList<model::Workspace> workspaces = c.model.workspaces();
    // Neither index is tested, because thread() has just found the thread in this workspace. The
    // list is a copy, and the model learns of the new flag through its setter.
    const qsizetype w = engine::lookup::workspaceIndex(workspaces, *c.ws);
    const qsizetype t = engine::lookup::threadIndex(workspaces.at(w), *c.th);
    workspaces[w].threads[t].isPinned = *c.e.isPinned;
    // Has to precede the save, which takes no list and so works from what the model holds.
    c.model.setWorkspaces(std::move(workspaces));
    c.model.saveWorkspaces();
}

void setThreadArchived(RemoteCommand &c)
{
    if (c.ws && c.th && c.e.isArchived)
        c.model.threadManagement().setThreadArchived(*c.th, *c.ws, *c.e.isArchived);
}

void deleteThread(RemoteCommand &c)
{
    if (c.thread())
        c.model.threadManagement().deleteThread(*c.th, *c.ws);
}

// The pipeline calls for the queue name no conversation, so the three queue handlers go on only
// when the client's idea of the selection is the Mac's too. A client that lags behind a change of
// selection must not alter another conversation's queue.
void queueRemove(RemoteCommand &c)
{
    const auto promptID = uuid(c.e.queuePromptID);
    if (c.selectionMatches() && promptID && c.pipeline())
        c.pipeline()->removeQueuedPrompt(*promptID);
}

void queueRunNext(RemoteCommand &c)
{
    if (c.selectionMatches() && c.pipeline())
        c.pipeline()->runNextQueuedPrompt();
}

void queueClear(RemoteCommand &c)
{
    if (c.selectionMatches() && c.pipeline()) {
        c.pipeline()->clearQueuedPrompts();
        c.model.saveWorkspaces();
    }
}

void cancel(RemoteCommand &c)
{
    if (c.e.mediaKind == QLatin1String("image") || c.e.mediaKind == QLatin1String("imagine")) {
        c.model.cancelImagine();
        return;
    }
    // A cancel that names a thread counts only while that thread is selected, so a late one does
    // not stop other work. The raw text is tested, not th: a malformed id is then refused instead
    // of passing for an absent one, which stops the work whatever is selected.
    if (c.e.threadID) {
        const auto selected = c.model.selectedThreadID();
        if (!selected || model::uuidText(*selected) != *c.e.threadID)
            return;
    }
    c.model.stopWorking();
}

// Only answers a client may give without looking at the Mac: once, or a refusal.
void permissionResponse(RemoteCommand &c)
{
    const auto &request = c.model.permissionRequest();
    // The ids must match, so that an answer to a request already settled does not fall on the one
    // that came after it.
    if (!request || !c.e.requestID || *c.e.requestID != request->id || !c.e.optionID)
        return;
    for (const auto &option : request->options) {
        if (option.id != *c.e.optionID)
            continue;
        // An option of kind "reject_once" passes by its beginning; one of kind "allow_always"
        // matches neither test and is dropped without an error.
        if (option.kind == QLatin1String("allow_once")
            || option.kind.startsWith(QLatin1String("reject")))
            c.model.respondToPermission(*c.e.optionID);
        // The first option with the id settles it. Leaving at once also means that the request is
        // not read again after the answer, which may have changed it.
        return;
    }
}

void setPermissionMode(RemoteCommand &c)
{
    const auto mode = c.e.permissionMode
        ? model::fromRawValue<model::GrokPermissionMode>(*c.e.permissionMode)
        : std::nullopt;
    if (!mode)
        return;
    // Tested ahead of the busy check, so the client is told the real reason even while the agent
    // works.
    if (*mode == model::GrokPermissionMode::fullAccess)
        c.sendError(
            QStringLiteral("Full Access can only be enabled on the Mac after confirmation."));
    else if (c.model.canChangePermissionMode())
        c.model.setPermissionMode(*mode);
    else
        c.sendError(
            QStringLiteral("Wait for the agent to finish before changing permission mode."));
}

void setProviderMode(RemoteCommand &c)
{
    const auto mode = c.e.providerMode
        ? model::fromRawValue<model::ProviderRoutingMode>(*c.e.providerMode)
        : std::nullopt;
    if (!mode)
        return;
    // The same test that guards the permission mode also guards the routing mode, the model, the
    // effort and the workflow mode.
    if (c.model.canChangePermissionMode())
        c.model.setRoutingMode(*mode);
    else
        c.sendError(QStringLiteral("Wait for the agent to finish before changing providers."));
}

void setSessionModel(RemoteCommand &c)
{
    if (c.e.modelID && c.model.canChangePermissionMode())
        c.model.sessionControls().setSessionModel(*c.e.modelID);
    else
        c.sendError(QStringLiteral("Wait for the agent to finish before changing models."));
}

void setSessionEffort(RemoteCommand &c)
{
    if (c.e.effort && c.model.canChangePermissionMode())
        c.model.sessionControls().setSessionEffort(*c.e.effort);
    else
        c.sendError(QStringLiteral("Wait for the agent to finish before changing effort."));
}

void setWorkflowMode(RemoteCommand &c)
{
    const auto mode = c.e.workflowMode
        ? model::fromRawValue<model::TaskWorkflowMode>(*c.e.workflowMode)
        : std::nullopt;
    if (mode && c.model.canChangePermissionMode())
        c.model.setWorkflowMode(*mode);
    else
        c.sendError(QStringLiteral("Wait for the agent to finish before changing task mode."));
}

void setTaskWorkspaceMode(RemoteCommand &c)
{
    const auto mode = c.e.workspaceMode
        ? model::fromRawValue<model::TaskWorkspaceMode>(*c.e.workspaceMode)
        : std::nullopt;
    // This command and createCheckpoint go by the connection's working state, not by
    // canChangePermissionMode.
    if (mode && !c.working())
        c.model.checkpoints().setTaskWorkspaceMode(*mode);
    else
        c.sendError(
            QStringLiteral("Wait for the agent to finish before changing workspace isolation."));
}

void createCheckpoint(RemoteCommand &c)
{
    if (c.working())
        c.sendError(
            QStringLiteral("Wait for the agent to finish before creating a manual checkpoint."));
    else
        c.model.checkpoints().createCheckpoint(
            c.e.text.value_or(QStringLiteral("Remote checkpoint")));
}

void providerHandoff(RemoteCommand &c)
{
    const auto provider
        = c.e.providerMode ? model::fromRawValue<AgentProvider>(*c.e.providerMode) : std::nullopt;
    // There is no default scope: a text other than the two below leaves it empty, and no handoff
    // is made.
    std::optional<engine::ProviderHandoffScope> scope;
    if (c.e.handoffScope == QLatin1String("next_message"))
        scope = engine::ProviderHandoffScope::nextMessage;
    else if (c.e.handoffScope == QLatin1String("continue_task"))
        scope = engine::ProviderHandoffScope::continueTask;
    if (provider && scope && c.pipeline())
        c.pipeline()->handoff(*provider, *scope);
}

void usageRefresh(RemoteCommand &c)
{
    c.model.sessionControls().refreshSessionUsage();
}

void usageReset(RemoteCommand &c)
{
    c.model.sessionControls().resetSessionUsage();
}

void attachmentChunk(RemoteCommand &c)
{
    // The thread check also proves that ws is set and that its workspace is in the list, which the
    // lookups and dereferences below rely on.
    if (!c.thread() || !c.e.mediaID)
        return;
    // Copies the ids and the name because it is called on the worker, when the command and its
    // envelope may be gone.
    const auto answer = [workspaceID = model::uuidText(*c.ws), threadID = model::uuidText(*c.th),
                            mediaID = c.e.mediaID, fileName = c.e.fileName](
                            const RemoteAttachmentStore::IngestResult &outcome) {
        RemoteEnvelope envelope;
        if (const auto *done = std::get_if<RemoteAttachmentStore::Complete>(&outcome)) {
            envelope = RemoteEnvelope::make(QStringLiteral("attachment_ready"));
            envelope.text = done->relativePath;
            envelope.fileName = done->fileName;
        } else {
            envelope = RemoteEnvelope::make(QStringLiteral("attachment_error"));
            // std::get throws for any other alternative, so an Incomplete outcome must be filtered
            // out before answer is called, as the worker does.
            envelope.text = std::get<RemoteAttachmentStore::Failure>(outcome).description;
            envelope.fileName = fileName;
        }
        envelope.workspaceID = workspaceID;
        envelope.threadID = threadID;
        envelope.mediaID = mediaID;
        return envelope;
    };
    const qsizetype w = engine::lookup::workspaceIndex(c.model.workspaces(), *c.ws);
    // Read and copied here on the host's thread, so the worker does not have to touch the model.
    const QString path = c.model.workspaces().at(w).path;
    // Decoding, checking and writing a chunk (and the last one's flush to disk) would hold
    // the window: the store runs on its own worker, one chunk after another in the order
    // they came, and only an answer comes back here.
    c.attachmentWorker().start(
        [store = &c.attachments(), send = c.laterReply(), answer, chunk = c.e, path] {
            // store is a plain pointer to a member of the host, so the store has to outlive the
            // pool's work. QThreadPool waits for its threads when it is destroyed, which makes the
            // order of the two members matter.
            const auto outcome = store->ingest(chunk, path);
            // Most chunks end here: an upload of three good chunks gives two Incomplete outcomes
            // and a single answer. The ack sent by handleRemote is the client's only sign for the
            // others.
            if (std::holds_alternative<RemoteAttachmentStore::Incomplete>(outcome))
                return;
            // The envelope is built on the worker, but the host pointer is tested and the reply
            // sent on the main thread, where the host lives.
            platform::postToMain(
                [send, envelope = answer(outcome)]() mutable { send(std::move(envelope)); });
        });
}

void imagineGenerate(RemoteCommand &c)
{
    const auto kind
        = c.e.mediaKind ? model::fromRawValue<model::ImagineKind>(*c.e.mediaKind) : std::nullopt;
    if (c.e.text && kind) {
        // The Mac's window follows to the Imagine section; without a text and a known kind neither
        // step is taken.
        c.model.setSelectedSection(model::AppSection::imagine);
        c.model.generateImagine(*c.e.text, *kind);
    }
}

void mediaRequest(RemoteCommand &c)
{
    if (const auto id = uuid(c.e.mediaID))
        c.host.sendRemoteMedia(*id);
}

void hostUpdateRequest(RemoteCommand &c)
{
    if (auto *updates = c.model.updateController())
        updates->requestUpdate();
    else
        c.sendError(QStringLiteral("The Mac updater is not ready yet."));
}

// Before the window wires the updater, or with an unknown option, it is ignored.
void hostUpdateDecision(RemoteCommand &c)
{
    const auto decision = c.e.optionID
        ? model::fromRawValue<model::HostUpdateDecision>(*c.e.optionID)
        : std::nullopt;
    if (auto *updates = c.model.updateController(); updates && decision)
        updates->resolveSafetyDecision(*decision);
}

// An ack asks for no action, but its row keeps it a known type, and commandTypes lists it.
void nothing(RemoteCommand &) { }

// Holds nothing but plain pointers, so the table can be a constant; the hash for lookups is made
// from it on first use.
struct Command
{
    const char *type;
    void (*run)(RemoteCommand &);
};

// Both the lookup table and commandTypes are made from this list, so a new command takes a handler
// and one row here. Types must be unique: on a repeat the hash would keep the later row, while
// commandTypes would list both. The texts are what clients send, so changing one cuts off clients
// that use the old spelling.
constexpr Command kCommands[] = {
    { "hello", snapshot },
    { "refresh", snapshot },
    { "ack", nothing },
    { "select_thread", selectThread },
    { "new_thread", newThread },
    { "prompt", prompt },
    { "branch_thread", branchThread },
    { "branch_and_send", branchAndSend },
    { "rename_thread", renameThread },
    { "move_thread", moveThread },
    { "set_workspace_pinned", setWorkspacePinned },
    { "set_workspace_instructions", setWorkspaceInstructions },
    { "archive_workspace_threads", archiveWorkspaceThreads },
    { "set_thread_pinned", setThreadPinned },
    { "set_thread_archived", setThreadArchived },
    { "delete_thread", deleteThread },
    { "queue_remove", queueRemove },
    { "queue_run_next", queueRunNext },
    { "queue_clear", queueClear },
    { "cancel", cancel },
    { "permission_response", permissionResponse },
    { "set_permission_mode", setPermissionMode },
    { "set_provider_mode", setProviderMode },
    { "set_session_model", setSessionModel },
    { "set_session_effort", setSessionEffort },
    { "set_workflow_mode", setWorkflowMode },
    { "set_task_workspace_mode", setTaskWorkspaceMode },
    { "create_checkpoint", createCheckpoint },
    { "provider_handoff", providerHandoff },
    { "usage_refresh", usageRefresh },
    { "usage_reset", usageReset },
    { "attachment_chunk", attachmentChunk },
    { "imagine_generate", imagineGenerate },
    { "media_request", mediaRequest },
    { "host_update_request", hostUpdateRequest },
    { "host_update_decision", hostUpdateDecision },
};

const QHash<QString, void (*)(RemoteCommand &)> &commandTable()
{
    // Filled on the first call; the language sees to it that this happens once, even if two
    // threads arrive together.
    static const QHash<QString, void (*)(RemoteCommand &)> table = [] {
        QHash<QString, void (*)(RemoteCommand &)> byType;
        for (const Command &command : kCommands)
            byType.insert(QLatin1String(command.type), command.run);
        return byType;
    }();
    return table;
}

} // namespace command_handlers

// withProofTypes calls this while a host is still being constructed, so it has to work from the
// table alone and read no member.
QStringList RemoteHost::commandTypes()
{
    using command_handlers::Command;
    using command_handlers::kCommands;
    QStringList types;
    for (const Command &command : kCommands)
        types << QLatin1String(command.type);
    return types;
}

// Types are compared exactly; one that names no command does nothing.
void RemoteHost::dispatch(const RemoteEnvelope &envelope)
{
    const auto &table = command_handlers::commandTable();
    const auto handler = table.constFind(envelope.type);
    // Returning quietly means that handleRemote still acknowledges an unknown type, so the client
    // is not left waiting for an ack.
    if (handler == table.constEnd())
        return;
    // Made only once a handler is found, so an unknown type costs no conversion of ids. It lives
    // on the stack and ends with this call.
    RemoteCommand command(*this, envelope);
    (*handler)(command);
}

} // namespace kestrove::remote
