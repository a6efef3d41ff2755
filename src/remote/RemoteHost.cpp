#include "remote/RemoteHost.h"

#include "remote/RemoteSnapshotProjection.h"
#include "remote/relay/RemoteRelayEndpoint.h"
#include "remote/wire/RemotePairID.h"

#include "engine/AppModel.h"
#include "engine/CheckpointOperations.h"
#include "engine/ForkAndCompare.h"
#include "engine/ProjectContextOperations.h"
#include "engine/PromptPipeline.h"
#include "engine/SessionControls.h"
#include "engine/ThreadManagement.h"
#include "updates/UpdateController.h"
#include "model/ConversationText.h"
#include "platform/MainThread.h"
#include "platform/TerminalHandoff.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrlQuery>

namespace kestrove::remote {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuid(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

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
    const int port = qEnvironmentVariableIntValue("KESTROVE_REMOTE_PORT", &ok);
    if (ok && port >= 0 && port <= 65535)
        options.port = quint16(port);
    options.server.relayURL = defaultRelayURL();
    return options;
}

namespace {

// The model's handle on the host. It may be released last by a worker thread (the key
// load), so it owns nothing of Qt's: the host itself is a child of the model.
class RemoteHostShareHandle : public engine::RemoteHostShare
{
public:
    RemoteHostShareHandle(RemoteHost *host)
        : m_host(host)
        , m_keyStores(host->keyStores())
    {
    }

    QString suggestedAddress() const override { return m_host ? m_host->suggestedAddress() : QString(); }
    void configure() override
    {
        if (m_host)
            m_host->configure();
    }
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
    void broadcastSnapshot() override
    {
        if (m_host)
            m_host->broadcastSnapshot();
    }
    void sendTaskEvent(const QString &kind, const QString &message,
        const engine::ThreadExecutionKey &key) override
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
    std::optional<QUrl> pairingURL(const QByteArray &key) const override
    {
        if (!m_host)
            return std::nullopt;
        return m_host->pairingURLFor(key);
    }

private:
    QPointer<RemoteHost> m_host;
    const RemoteKeyStores m_keyStores;
};

} // namespace

RemoteHost::RemoteHost(engine::AppModel &model, Options options)
    : QObject(&model)
    , m_model(model)
    , m_options(std::move(options))
    , m_computerName(m_options.computerName.isEmpty() ? localComputerName() : m_options.computerName)
    , m_keyStores(m_options.keyStores ? *m_options.keyStores : RemoteKeyStores::standard(model.defaults()))
    , m_server(std::make_unique<RemoteHostServer>(m_options.server))
    , m_attachments(m_options.now)
{
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        m_pendingSince.invalidate();
        m_model.broadcastRemoteSnapshot();
    });
}

RemoteHost::~RemoteHost() = default;

std::function<std::unique_ptr<engine::RemoteHostShare>(engine::AppModel &)> RemoteHost::factory(
    Options options)
{
    return [options](engine::AppModel &model) { return create(model, options); };
}

std::unique_ptr<engine::RemoteHostShare> RemoteHost::create(engine::AppModel &model, Options options)
{
    return std::make_unique<RemoteHostShareHandle>(new RemoteHost(model, std::move(options)));
}

QString RemoteHost::suggestedAddress() const
{
    // Tests listen on loopback only, and advertise it.
    if (m_options.server.address.isLoopback())
        return m_options.server.address.toString();
    return RemoteHostConfiguration::suggestedAddress();
}

void RemoteHost::configure()
{
    RemoteHostServer *server = m_server.get();
    server->onStateChange = [this](const RemoteHostState &state) { setHostState(state); };
    server->onRelayStateChange = [this](const RemoteRelayState &state) {
        if (m_relayState == state)
            return;
        m_relayState = state;
        m_model.setRemoteRelayState(state);
        Q_EMIT relayStateChanged();
    };
    server->onClientCountChange = [this](int count) {
        if (m_clientCount == count)
            return;
        m_clientCount = count;
        m_model.setRemoteClientCount(count);
        Q_EMIT clientCountChanged();
    };
    server->onMessage = [this](const RemoteEnvelope &envelope) { handleRemote(envelope); };
    server->onPairingCodeChange = [this](const std::optional<QString> &code) {
        if (m_pairingCode == code)
            return;
        m_pairingCode = code;
        m_model.setRemotePairingCode(code);
        Q_EMIT pairingCodeChanged();
    };
    connect(&m_model, &engine::AppModel::modelChanged, this, &RemoteHost::scheduleSnapshot);
    // Switched on before the key has loaded: the key's arrival starts the host.
    connect(&m_model, &engine::AppModel::remoteEnabledChanged, this, [this] {
        if (m_model.remoteEnabled() && !m_key)
            setHostState(RemoteHostState::starting());
    });
    if (m_model.remoteEnabled())
        setHostState(RemoteHostState::starting());
}

void RemoteHost::setHostState(const RemoteHostState &state)
{
    if (m_hostState == state)
        return;
    m_hostState = state;
    m_model.setRemoteHostState(state);
    Q_EMIT hostStateChanged();
}

// A burst of changes gives one snapshot 80 ms after it pauses; a burst that never pauses
// (a streaming answer) still gives one every 300 ms.
void RemoteHost::scheduleSnapshot()
{
    if (!m_pendingSince.isValid())
        m_pendingSince.start();
    const qint64 waited = m_pendingSince.elapsed();
    const qint64 left = std::max<qint64>(0, m_options.maximumWaitMs - waited);
    m_debounce.start(int(std::min<qint64>(m_options.debounceMs, left)));
}

void RemoteHost::rotationFailed()
{
    m_key.reset();
    Q_EMIT pairingURLChanged();
    setHostState(RemoteHostState::failed(QStringLiteral("Could not replace the old pairing key.")));
}

void RemoteHost::start(const QByteArray &secret)
{
    const bool changed = m_key != secret;
    m_key = secret;
    if (changed)
        Q_EMIT pairingURLChanged();
    // The relay keeps the link to answer code lookups with it.
    const QString link = pairingURLText();
    m_server->start(secret, m_options.port, link.isEmpty() ? std::nullopt : std::optional<QString>(link));
}

void RemoteHost::stop()
{
    m_server->stop();
    if (m_pairingCode) {
        m_pairingCode.reset();
        m_model.setRemotePairingCode(std::nullopt);
        Q_EMIT pairingCodeChanged();
    }
}

void RemoteHost::copyPairingCode()
{
    if (!m_pairingCode)
        return;
    platform::Clipboard::shared().setText(*m_pairingCode);
}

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
    query.addQueryItem(QStringLiteral("name"),
        QString(name).replace(QLatin1Char('%'), QStringLiteral("%25"))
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
    const QString host = m_model.remoteAdvertisedHost().isEmpty() ? QStringLiteral("127.0.0.1")
                                                                  : m_model.remoteAdvertisedHost();
    const QString relay = m_options.server.relayURL
        ? m_options.server.relayURL->toString(QUrl::FullyEncoded)
        : kRelayURL;
    return pairingURL(key, host, kDefaultPort, relay, m_computerName);
}

QString RemoteHost::pairingURLText() const
{
    const auto url = pairingURL();
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

void RemoteHost::broadcastSnapshot()
{
    m_server->update(m_projector.project(m_model, m_computerName));
    ++m_snapshotCount;
    Q_EMIT snapshotBroadcast();
}

void RemoteHost::sendTaskEvent(
    const QString &kind, const QString &message, const engine::ThreadExecutionKey &key)
{
    RemoteEnvelope event = RemoteEnvelope::make(QStringLiteral("task_event"));
    event.workspaceID = uuidText(key.workspaceID);
    event.threadID = uuidText(key.threadID);
    event.eventKind = kind;
    const auto thread = m_model.thread(key);
    event.title = thread ? thread->title : QStringLiteral("Task");
    event.text = message;
    m_server->send(std::move(event));
}

void RemoteHost::sendImagineEvent(const QString &kind, const QString &message)
{
    RemoteEnvelope event = RemoteEnvelope::make(QStringLiteral("task_event"));
    event.eventKind = kind;
    event.title = QStringLiteral("Imagine creation");
    event.text = message;
    m_server->send(std::move(event));
}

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

void RemoteHost::sendRemoteMedia(const QUuid &id)
{
    for (const auto &item : m_model.imagineItems()) {
        if (item.id != id)
            continue;
        RemoteEnvelope head;
        head.mediaID = uuidText(item.id);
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
        resolved = QDir(base.value_or(QDir::currentPath())).filePath(path);
    }
    const QFileInfo info(resolved);
    static const QStringList kImages = { QStringLiteral("avif"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("jpeg"),
        QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("webp") };
    model::ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.displayName = info.fileName();
    attachment.path = path;
    if (info.exists() && info.isDir())
        attachment.kind = model::ChatAttachmentKind::directory;
    else if (kImages.contains(info.suffix().toLower()))
        attachment.kind = model::ChatAttachmentKind::image;
    else
        attachment.kind = model::ChatAttachmentKind::file;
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
    dispatch(envelope);
    if (!control) {
        RemoteEnvelope ack = RemoteEnvelope::make(QStringLiteral("ack"));
        ack.acknowledgesID = envelope.id;
        reply(std::move(ack));
    }
}

void RemoteHost::dispatch(const RemoteEnvelope &e)
{
    using model::AgentProvider;
    engine::AppModel &model = m_model;
    const QString &type = e.type;
    const auto ws = uuid(e.workspaceID);
    const auto th = uuid(e.threadID);
    const auto lookup = [&]() -> std::optional<model::ChatThread> {
        if (!ws || !th)
            return std::nullopt;
        for (const auto &workspace : model.workspaces()) {
            if (workspace.id != *ws)
                continue;
            for (const auto &thread : workspace.threads) {
                if (thread.id == *th)
                    return thread;
            }
            return std::nullopt;
        }
        return std::nullopt;
    };
    const auto hasEntry = [&](const model::ChatThread &thread) {
        for (const auto &entry : thread.entries) {
            if (entry.id == *e.entryID)
                return true;
        }
        return false;
    };
    // Texts compared exactly: an absent field matches only an absent selection.
    const auto sameText = [](const std::optional<QUuid> &selected, const std::optional<QString> &text) {
        if (!selected || !text)
            return !selected && !text;
        return uuidText(*selected) == *text;
    };
    const auto selectionMatches = [&] {
        return sameText(model.selectedWorkspaceID(), e.workspaceID)
            && sameText(model.selectedThreadID(), e.threadID);
    };
    const bool working = model.connectionState().kind() == model::ConnectionState::Kind::working;
    engine::PromptPipeline *pipeline = model.promptPipeline();

    if (type == QLatin1String("hello") || type == QLatin1String("refresh")) {
        model.broadcastRemoteSnapshot();
    } else if (type == QLatin1String("select_thread")) {
        if (ws && th)
            model.selectThread(*th, *ws);
    } else if (type == QLatin1String("new_thread")) {
        model.threadManagement().newThread(ws);
    } else if (type == QLatin1String("prompt")) {
        if (!ws || !th || !e.text)
            return;
        model.selectThread(*th, *ws);
        const auto parsed = model::ChatAttachmentPrompt::parse(*e.text);
        QList<model::ChatAttachment> attachments;
        for (const QString &path : parsed.paths)
            attachments.append(remoteAttachment(path));
        model.send(parsed.text, attachments);
    } else if (type == QLatin1String("branch_thread")) {
        if (!e.entryID)
            return;
        const auto thread = lookup();
        if (thread && hasEntry(*thread))
            model.forkAndCompare().forkThread(*th, *ws, *e.entryID, true);
    } else if (type == QLatin1String("branch_and_send")) {
        if (!e.entryID || !e.text)
            return;
        const auto thread = lookup();
        if (!thread || !hasEntry(*thread))
            return;
        std::optional<AgentProvider> provider;
        if (e.providerID) {
            provider = model::fromRawValue<AgentProvider>(*e.providerID);
            if (!provider || !model.turnPipeline().providerAvailable(*provider)) {
                sendError(QStringLiteral("The requested retry provider is not available on this Mac."));
                return;
            }
        }
        model.selectThread(*th, *ws);
        model.forkAndCompare().branchAndSend(*e.entryID, *e.text, provider);
    } else if (type == QLatin1String("rename_thread")) {
        if (ws && th && e.text)
            model.threadManagement().renameThread(*th, *ws, *e.text);
    } else if (type == QLatin1String("move_thread")) {
        const auto destination = uuid(e.destinationWorkspaceID);
        if (!ws || !th || !destination)
            return;
        if (!model.threadManagement().moveThread(*th, *ws, *destination)) {
            sendError(model.errorMessage().value_or(QStringLiteral("This conversation could not be moved.")));
            model.broadcastRemoteSnapshot();
        }
    } else if (type == QLatin1String("set_workspace_pinned")) {
        if (ws && e.isPinned)
            model.threadManagement().setWorkspacePinned(*ws, *e.isPinned);
    } else if (type == QLatin1String("set_workspace_instructions")) {
        if (ws && e.text)
            model.projectContextOperations().setProjectInstructions(*e.text, ws);
    } else if (type == QLatin1String("archive_workspace_threads")) {
        if (ws && !model.threadManagement().archiveWorkspaceThreads(*ws))
            sendError(model.errorMessage().value_or(
                QStringLiteral("This project's conversations could not be archived.")));
    } else if (type == QLatin1String("set_thread_pinned")) {
        if (!e.isPinned || !lookup())
            return;
        QList<model::Workspace> workspaces = model.workspaces();
        for (auto &workspace : workspaces) {
            if (workspace.id != *ws)
                continue;
            for (auto &thread : workspace.threads) {
                if (thread.id == *th)
                    thread.isPinned = *e.isPinned;
            }
        }
        model.setWorkspaces(std::move(workspaces));
        model.saveWorkspaces();
    } else if (type == QLatin1String("set_thread_archived")) {
        if (ws && th && e.isArchived)
            model.threadManagement().setThreadArchived(*th, *ws, *e.isArchived);
    } else if (type == QLatin1String("delete_thread")) {
        if (lookup())
            model.threadManagement().deleteThread(*th, *ws);
    } else if (type == QLatin1String("queue_remove")) {
        const auto promptID = uuid(e.queuePromptID);
        if (selectionMatches() && promptID && pipeline)
            pipeline->removeQueuedPrompt(*promptID);
    } else if (type == QLatin1String("queue_run_next")) {
        if (selectionMatches() && pipeline)
            pipeline->runNextQueuedPrompt();
    } else if (type == QLatin1String("queue_clear")) {
        if (selectionMatches() && pipeline) {
            pipeline->clearQueuedPrompts();
            model.saveWorkspaces();
        }
    } else if (type == QLatin1String("cancel")) {
        if (e.mediaKind == QLatin1String("image") || e.mediaKind == QLatin1String("imagine")) {
            model.cancelImagine();
            return;
        }
        if (e.threadID) {
            const auto selected = model.selectedThreadID();
            if (!selected || uuidText(*selected) != *e.threadID)
                return;
        }
        model.stopWorking();
    } else if (type == QLatin1String("permission_response")) {
        const auto &request = model.permissionRequest();
        if (!request || !e.requestID || *e.requestID != request->id || !e.optionID)
            return;
        for (const auto &option : request->options) {
            if (option.id != *e.optionID)
                continue;
            if (option.kind == QLatin1String("allow_once") || option.kind.startsWith(QLatin1String("reject")))
                model.respondToPermission(*e.optionID);
            return;
        }
    } else if (type == QLatin1String("set_permission_mode")) {
        const auto mode = e.permissionMode
            ? model::fromRawValue<model::GrokPermissionMode>(*e.permissionMode)
            : std::nullopt;
        if (!mode)
            return;
        if (*mode == model::GrokPermissionMode::fullAccess)
            sendError(QStringLiteral("Full Access can only be enabled on the Mac after confirmation."));
        else if (model.canChangePermissionMode())
            model.setPermissionMode(*mode);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing permission mode."));
    } else if (type == QLatin1String("set_provider_mode")) {
        const auto mode = e.providerMode
            ? model::fromRawValue<model::ProviderRoutingMode>(*e.providerMode)
            : std::nullopt;
        if (!mode)
            return;
        if (model.canChangePermissionMode())
            model.setRoutingMode(*mode);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing providers."));
    } else if (type == QLatin1String("set_session_model")) {
        if (e.modelID && model.canChangePermissionMode())
            model.sessionControls().setSessionModel(*e.modelID);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing models."));
    } else if (type == QLatin1String("set_session_effort")) {
        if (e.effort && model.canChangePermissionMode())
            model.sessionControls().setSessionEffort(*e.effort);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing effort."));
    } else if (type == QLatin1String("set_workflow_mode")) {
        const auto mode = e.workflowMode ? model::fromRawValue<model::TaskWorkflowMode>(*e.workflowMode)
                                         : std::nullopt;
        if (mode && model.canChangePermissionMode())
            model.setWorkflowMode(*mode);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing task mode."));
    } else if (type == QLatin1String("set_task_workspace_mode")) {
        const auto mode = e.workspaceMode
            ? model::fromRawValue<model::TaskWorkspaceMode>(*e.workspaceMode)
            : std::nullopt;
        if (mode && !working)
            model.checkpoints().setTaskWorkspaceMode(*mode);
        else
            sendError(QStringLiteral("Wait for the agent to finish before changing workspace isolation."));
    } else if (type == QLatin1String("create_checkpoint")) {
        if (working)
            sendError(QStringLiteral("Wait for the agent to finish before creating a manual checkpoint."));
        else
            model.checkpoints().createCheckpoint(e.text.value_or(QStringLiteral("Remote checkpoint")));
    } else if (type == QLatin1String("provider_handoff")) {
        const auto provider = e.providerMode ? model::fromRawValue<AgentProvider>(*e.providerMode)
                                             : std::nullopt;
        std::optional<engine::ProviderHandoffScope> scope;
        if (e.handoffScope == QLatin1String("next_message"))
            scope = engine::ProviderHandoffScope::nextMessage;
        else if (e.handoffScope == QLatin1String("continue_task"))
            scope = engine::ProviderHandoffScope::continueTask;
        if (provider && scope && pipeline)
            pipeline->handoff(*provider, *scope);
    } else if (type == QLatin1String("usage_refresh")) {
        model.sessionControls().refreshSessionUsage();
    } else if (type == QLatin1String("usage_reset")) {
        model.sessionControls().resetSessionUsage();
    } else if (type == QLatin1String("attachment_chunk")) {
        if (!lookup() || !e.mediaID)
            return;
        auto result = m_attachments.assemble(e);
        if (std::holds_alternative<RemoteAttachmentStore::Incomplete>(result))
            return;
        const auto answer = [workspaceID = uuidText(*ws), threadID = uuidText(*th), mediaID = e.mediaID,
                                fileName = e.fileName](
                                const std::variant<RemoteAttachmentStore::Complete, RemoteAttachmentStore::Failure> &outcome) {
            RemoteEnvelope envelope;
            if (const auto *done = std::get_if<RemoteAttachmentStore::Complete>(&outcome)) {
                envelope = RemoteEnvelope::make(QStringLiteral("attachment_ready"));
                envelope.text = done->relativePath;
                envelope.fileName = done->fileName;
            } else {
                envelope = RemoteEnvelope::make(QStringLiteral("attachment_error"));
                envelope.text = std::get<RemoteAttachmentStore::Failure>(outcome).description;
                envelope.fileName = fileName;
            }
            envelope.workspaceID = workspaceID;
            envelope.threadID = threadID;
            envelope.mediaID = mediaID;
            return envelope;
        };
        auto *upload = std::get_if<RemoteAttachmentStore::Assembled>(&result);
        if (!upload) {
            reply(answer(std::get<RemoteAttachmentStore::Failure>(result)));
            return;
        }
        QString path;
        for (const auto &candidate : model.workspaces()) {
            if (candidate.id == *ws)
                path = candidate.path;
        }
        // Writing up to 20 MB and flushing it to disk would hold the window: it happens on
        // a worker, and the answer comes back here.
        QPointer<RemoteHost> self(this);
        QThreadPool::globalInstance()->start(
            [self, answer, upload = std::move(*upload), path] {
                auto stored = RemoteAttachmentStore::store(upload, path);
                platform::postToMain([self, envelope = answer(stored)]() mutable {
                    if (self)
                        self->reply(std::move(envelope));
                });
            });
    } else if (type == QLatin1String("imagine_generate")) {
        const auto kind = e.mediaKind ? model::fromRawValue<model::ImagineKind>(*e.mediaKind)
                                      : std::nullopt;
        if (e.text && kind) {
            model.setSelectedSection(model::AppSection::imagine);
            model.generateImagine(*e.text, *kind);
        }
    } else if (type == QLatin1String("media_request")) {
        if (const auto id = uuid(e.mediaID))
            sendRemoteMedia(*id);
    } else if (type == QLatin1String("host_update_request")) {
        if (auto *updates = model.updateController())
            updates->requestUpdate();
        else
            sendError(QStringLiteral("The Mac updater is not ready yet."));
    } else if (type == QLatin1String("host_update_decision")) {
        // Before the window wires the updater, or with an unknown option, it is ignored.
        const auto decision = e.optionID
            ? model::fromRawValue<model::HostUpdateDecision>(*e.optionID)
            : std::nullopt;
        if (auto *updates = model.updateController(); updates && decision)
            updates->resolveSafetyDecision(*decision);
    }
    // "ack" and unknown types: nothing.
}

} // namespace kestrove::remote
