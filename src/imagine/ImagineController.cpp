/*
 * Turns a prompt into a Grok slash command, sends it through an agent client and brings the media
 * files named in its updates into the Imagine library. generate() reuses an idle session or builds
 * one; control then runs through started(), performSend() and promptFinished(), while
 * handleUpdate() passes new paths to pool tasks whose results return to imported(). Late results
 * are sorted out by two comparisons: the session with m_session, and the generation number with
 * m_generation. A replaced session waits in m_retired, so its pending flags must be cleared before
 * releaseIfDone() can let it go.
 */
#include "imagine/ImagineController.h"

#include "imagine/ImagineMediaExtractor.h"
#include "imagine/ImagineStore.h"

#include "agents/ACPClient.h"
#include "agents/GrokLocator.h"
#include "engine/AppModel.h"
#include "engine/ProviderRouting.h"
#include "model/GrokPermissionMode.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

namespace kestrove::imagine {

using model::ConnectionState;
using model::ImagineKind;

// One Grok Build client and what it is doing.
struct ImagineController::Session
{
    std::shared_ptr<agents::ACPClient> client;
    // The generation the client serves now, with its prompt and kind.
    quint64 generation = 0;
    QString prompt;
    ImagineKind kind = ImagineKind::image;
    // Candidate paths already handled during that generation.
    QSet<QString> seenPaths;
    // Questions the client asked that still wait for an answer.
    QSet<qint64> questions;
    // Set until started() runs; like promptOutstanding, it keeps a replaced session in m_retired.
    bool startPending = false;
    bool started = false;
    // Stays true after a Stop until promptFinished() runs, so a generate() in between replaces the
    // client instead of reusing it.
    bool promptOutstanding = false;
    // Never reset: a client whose process ended is not used for another prompt.
    bool terminated = false;
};

namespace {

const QString kInstallText
    = QStringLiteral("Install and log in to Grok Build before using Imagine.");

// Gives nothing when the setting is absent or is not a string, which tells the locator that there
// is no custom path.
std::optional<QString> storedGrokPath()
{
    const auto value = platform::UserDefaults::shared().value(QStringLiteral("grokExecutablePath"));
    if (value && value->isString())
        return value->toString();
    return std::nullopt;
}

} // namespace

// Fills in only the options left unset, so generate() can call both functions without checking
// them.
ImagineController::ImagineController(engine::AppModel &model, Options options)
    : m_model(model)
    , m_options(std::move(options))
{
    if (!m_options.locateGrok) {
        m_options.locateGrok = [](const std::optional<QString> &custom) {
            return agents::GrokLocator::findExecutable(custom);
        };
    }
    if (!m_options.environment)
        m_options.environment = [] { return agents::GrokLocator::augmentedEnvironment(); };
}

ImagineController::~ImagineController()
{
    // The clients go first: their destruction waits until none can deliver a callback.
    m_session.reset();
    // These sessions may still be waiting for a start or prompt completion; they are let go here
    // without it.
    m_retired.clear();
    // The library's last change reaches the disk before the application goes.
    ImagineStore::flushSaves();
}

std::function<std::unique_ptr<engine::ImagineShare>(engine::AppModel &)> ImagineController::factory(
    Options options)
{
    // The options are captured by value, so the function outlives the caller's copy and can build
    // more than one controller.
    return [options](engine::AppModel &model) -> std::unique_ptr<engine::ImagineShare> {
        return std::make_unique<ImagineController>(model, options);
    };
}

// ---------------------------------------------------------------------------------------
// Texts

QString ImagineController::preparingText(ImagineKind kind)
{
    return kind == ImagineKind::video ? QStringLiteral("Preparing video generation…")
                                      : QStringLiteral("Preparing image generation…");
}

// promptFinished() looks for the word "generating" in the progress to tell that nothing has
// replaced this text. Both variants must keep that word, or a finished generation would go on
// showing it.
QString ImagineController::generatingText(ImagineKind kind)
{
    return kind == ImagineKind::video ? QStringLiteral("Grok is generating a video…")
                                      : QStringLiteral("Grok is generating an image…");
}

// The command prefix alone tells the agent which kind to make: "a red fox" as a video becomes
// "/imagine-video a red fox".
QString ImagineController::promptText(const QString &prompt, ImagineKind kind)
{
    return (kind == ImagineKind::video ? QStringLiteral("/imagine-video ")
                                       : QStringLiteral("/imagine "))
        + prompt;
}

QString ImagineController::readyText(ImagineKind kind)
{
    return kind == ImagineKind::video ? QStringLiteral("Video ready")
                                      : QStringLiteral("Image ready");
}

QString ImagineController::completedMessage(ImagineKind kind)
{
    return kind == ImagineKind::video ? QStringLiteral("Your video is ready.")
                                      : QStringLiteral("Your image is ready.");
}

// ---------------------------------------------------------------------------------------
// Library

void ImagineController::loadLibrary()
{
    // load() first waits for any background save, so the list read from disk includes the latest
    // change.
    m_model.setImagineItems(ImagineStore::load());
}

void ImagineController::deleteItem(const model::ImagineItem &item)
{
    // A file already gone (or a trash that refuses it) still leaves the library. Only the
    // library's own copies go to the Trash, whatever path a stored item names.
    if (ImagineStore::holds(item.localPath))
        QFile::moveToTrash(item.localPath);
    QList<model::ImagineItem> items = m_model.imagineItems();
    // Matched by id, so a caller's older copy of the item still removes the right entry.
    items.removeIf([&](const model::ImagineItem &candidate) { return candidate.id == item.id; });
    m_model.setImagineItems(items);
    // The writer keeps only the newest waiting list, so each save must hand over the whole library
    // and not just the change.
    ImagineStore::saveInBackground(items);
}

// ---------------------------------------------------------------------------------------
// The client

agents::ACPClient *ImagineController::client() const
{
    return m_session ? m_session->client.get() : nullptr;
}

// True as soon as a session exists, even while its client is still connecting or after its start
// has failed.
bool ImagineController::hasClient() const
{
    return m_session != nullptr;
}

// The generation number stays as it is: a completion still on its way is dropped because its
// session is no longer m_session.
void ImagineController::stopClient()
{
    retireCurrent();
}

void ImagineController::retireCurrent()
{
    if (!m_session)
        return;
    // m_session is emptied before stop(), so a callback that arrives during the stop already sees
    // a replaced session and leaves the state and progress alone. The local pointer keeps the
    // session alive meanwhile.
    std::shared_ptr<Session> session = std::exchange(m_session, nullptr);
    // Its question can no longer be answered by anyone.
    clearImagineQuestion();
    session->questions.clear();
    session->client->stop();
    m_retired.append(session);
    // Lets go of a client with nothing outstanding; otherwise started() or promptFinished() makes
    // this call once its completion arrives.
    releaseIfDone(session);
}

void ImagineController::releaseIfDone(const std::shared_ptr<Session> &session)
{
    if (session == m_session || session->startPending || session->promptOutstanding)
        return;
    // Not from inside the client's own callback: the release happens on the next turn.
    std::weak_ptr<Session> weak = session;
    // Being called twice for one session does no harm: the later turn finds the weak pointer
    // expired or nothing left to remove. The locked pointer outlives removeAll(), so the client is
    // destroyed only after the list has been changed.
    platform::postTo(&m_context, [this, weak] {
        if (const auto done = weak.lock())
            m_retired.removeAll(done);
    });
}

// The model's permission request may belong to another owner, whose question must stay up.
void ImagineController::clearImagineQuestion()
{
    if (m_model.permissionOwner() == engine::PermissionOwner::imagine
        && m_model.permissionRequest())
        m_model.setPermissionRequest(std::nullopt);
}

void ImagineController::generate(const QString &prompt, ImagineKind kind)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return;
    // Checked before the generation number advances, so a missing executable leaves a generation
    // already under way untouched.
    const auto executable = m_options.locateGrok(storedGrokPath());
    if (!executable) {
        m_model.setInstallStatus(model::GrokInstallStatus::missing());
        m_model.setErrorMessage(kInstallText);
        return;
    }

    // From here on, results carrying an older number count as left behind, whether the client is
    // reused or replaced.
    const quint64 generation = ++m_generation;
    m_currentPrompt = trimmed;
    m_currentKind = kind;
    m_model.setImagineProgress(preparingText(kind));

    if (m_session) {
        // Only a client that has started and is not still finishing a prompt can take the
        // next one; any other is replaced (a Stop leaves the state ready while the start or
        // the cancelled prompt is still under way).
        const Session &current = *m_session;
        if (m_model.imagineState() == ConnectionState::ready() && current.started
            && !current.promptOutstanding && !current.terminated) {
            // performSend() reads the prompt, kind and generation from the session, so they must
            // be renewed before it is called.
            m_session->generation = generation;
            m_session->prompt = trimmed;
            m_session->kind = kind;
            // A path named again in the new generation is imported again, under the new prompt.
            m_session->seenPaths.clear();
            performSend(m_session);
            return;
        }
        retireCurrent();
    }

    m_model.setImagineState(ConnectionState::connecting());
    const QString folder = ImagineStore::directory();
    if (folder.isEmpty()) {
        m_model.setImagineState(
            ConnectionState::failed(QStringLiteral("Could not create the Imagine library.")));
        return;
    }

    agents::ACPClient::Configuration configuration;
    configuration.provider = model::AgentProvider::grok;
    configuration.executable = *executable;
    configuration.workspacePath = folder;
    configuration.permissionMode = m_model.permissionMode();
    // The same mode goes to the client and onto the process's command line, so the two agree.
    configuration.processArguments
        = model::agentArguments(m_model.permissionMode(), std::nullopt, std::nullopt);
    configuration.processEnvironment = m_options.environment();
    configuration.runtimeName = QStringLiteral("Grok");

    auto session = std::make_shared<Session>();
    session->client = std::make_shared<agents::ACPClient>(std::move(configuration));
    session->generation = generation;
    session->prompt = trimmed;
    session->kind = kind;
    session->startPending = true;
    // The session is made current and its callbacks installed before start(), so that even the
    // earliest event finds its owner and passes the comparison with m_session.
    m_session = session;
    installCallbacks(session);

    std::weak_ptr<Session> weak = session;
    // The session owns the client, which holds this completion; a strong pointer in it would keep
    // the two alive through each other.
    session->client->start(
        std::nullopt, [this, weak, generation](const agents::StartResult &result) {
            if (const auto owner = weak.lock()) {
                started(owner, generation, result.succeeded(),
                    result.succeeded() ? QString() : result.error().localizedDescription());
            }
        });
}

void ImagineController::installCallbacks(const std::shared_ptr<Session> &session)
{
    // Weak for the same reason as in generate(): these functions are stored in the client that the
    // session owns.
    std::weak_ptr<Session> weak = session;
    agents::ACPClient &client = *session->client;
    client.onSessionUpdate = [this, weak](const agents::SessionUpdate &update) {
        if (const auto owner = weak.lock())
            handleUpdate(owner, update);
    };
    client.onPermissionRequest = [this, weak](const model::PermissionRequest &request) {
        const auto owner = weak.lock();
        // A replaced client's question would be answered through the new one.
        if (!owner || owner != m_session)
            return;
        // Remembered so that respondToPermission() can tell this client's questions from others.
        owner->questions.insert(request.id);
        m_model.setPermissionOwner(engine::PermissionOwner::imagine);
        m_model.setPermissionRequest(request);
    };
    // Not tied to a session: a replaced client's last output still reaches the log.
    client.onLog = [this](const QString &text) { m_model.setCliLog(m_model.cliLog() + text); };
    client.onUnexpectedTermination = [this, weak](const QString &message) {
        const auto owner = weak.lock();
        if (!owner)
            return;
        // Recorded for a replaced session too, but only the current one reports the failure. The
        // session stays in place, and the next generate() sees the flag and replaces it.
        owner->terminated = true;
        if (owner != m_session)
            return;
        m_model.setImagineState(ConnectionState::failed(message));
        m_model.setErrorMessage(message);
    };
}

void ImagineController::started(const std::shared_ptr<Session> &session, quint64 generation,
    bool succeeded, const QString &description)
{
    // Cleared first, since releaseIfDone() keeps a session whose start is pending.
    session->startPending = false;
    if (session != m_session) {
        releaseIfDone(session);
        return;
    }
    // For example, generation 5 is connecting and a Stop makes the number 6: the start returns
    // with 5, so the "Stopped" progress stands. A later generate() takes number 7 and can send
    // through this client at once if the start succeeded.
    if (generation != m_generation) {
        // Stopped while connecting: the client is kept for the next generation, which may
        // reuse it, and the stopped prompt is never sent.
        session->started = succeeded;
        return;
    }
    if (!succeeded) {
        // The session remains current with started still false, so the next generate() retires it
        // and builds a new client.
        m_model.setImagineState(ConnectionState::failed(description));
        m_model.setErrorMessage(
            engine::ProviderRouting::friendlyError(description, model::AgentProvider::grok));
        return;
    }
    session->started = true;
    m_model.setImagineState(ConnectionState::ready());
    performSend(session);
}

void ImagineController::performSend(const std::shared_ptr<Session> &session)
{
    m_model.setImagineState(ConnectionState::working());
    m_model.setImagineProgress(generatingText(session->kind));
    // Set before sending, so a completion that comes back at once is not overwritten by this line.
    session->promptOutstanding = true;
    std::weak_ptr<Session> weak = session;
    // The completion carries the values of this send rather than reading whatever the session
    // holds when it arrives.
    const quint64 generation = session->generation;
    const ImagineKind kind = session->kind;
    session->client->sendPrompt(promptText(session->prompt, kind),
        [this, weak, generation, kind](const agents::PromptResult &result) {
            if (const auto owner = weak.lock()) {
                promptFinished(owner, generation, kind, result.succeeded(),
                    result.succeeded() ? result.value() : QJsonObject(),
                    result.succeeded() ? QString() : result.error().localizedDescription());
            }
        });
}

void ImagineController::promptFinished(const std::shared_ptr<Session> &session, quint64 generation,
    ImagineKind kind, bool succeeded, const QJsonObject &result, const QString &description)
{
    // Cleared before anything else: it allows a replaced session to be released and the current
    // one to take another prompt.
    session->promptOutstanding = false;
    if (session != m_session) {
        releaseIfDone(session);
        return;
    }
    // A turn the user stopped, or one the agent reports as cancelled, made nothing to
    // announce, whether it then succeeds or fails.
    const bool stopped = generation != m_generation
        || (succeeded
            && result.value(QStringLiteral("stopReason")).toString() == QLatin1String("cancelled"));
    if (stopped) {
        // Set again although cancel() may have done so: updates arriving after the Stop can have
        // changed the progress, and a turn cancelled on the agent's side never went through
        // cancel().
        m_model.setImagineState(ConnectionState::ready());
        m_model.setImagineProgress(QStringLiteral("Stopped"));
        return;
    }
    if (!succeeded) {
        m_model.setImagineState(ConnectionState::failed(description));
        m_model.setImagineProgress(QStringLiteral("Generation failed"));
        m_model.setErrorMessage(
            engine::ProviderRouting::friendlyError(description, model::AgentProvider::grok));
        // Sent after setErrorMessage(), because the event carries the message read back from the
        // model, with the raw description as fallback.
        m_model.sendRemoteImagineEvent(
            QStringLiteral("imagine_attention"), m_model.errorMessage().value_or(description));
        return;
    }
    m_model.setImagineState(ConnectionState::ready());
    // Replaces only a text that still speaks of generating: "Grok is generating an image…" becomes
    // "Generation finished", while "Image ready" stays. An import that ends later still puts its
    // ready text over this one.
    if (m_model.imagineProgress().contains(QLatin1String("generating")))
        m_model.setImagineProgress(QStringLiteral("Generation finished"));
    m_model.sendRemoteImagineEvent(QStringLiteral("imagine_completed"), completedMessage(kind));
}

void ImagineController::cancel()
{
    if (m_session)
        m_session->client->cancel();
    // Makes the running start, prompt and imports outdated without dropping the client, unlike
    // stopClient().
    ++m_generation;
    m_model.setImagineState(ConnectionState::ready());
    m_model.setImagineProgress(QStringLiteral("Stopped"));
    if (m_model.permissionOwner() == engine::PermissionOwner::imagine) {
        m_model.setPermissionRequest(std::nullopt);
        // With the ids forgotten, an answer given after the Stop is no longer passed to the
        // client.
        if (m_session)
            m_session->questions.clear();
    }
}

void ImagineController::respondToPermission(qint64 requestID, const QString &optionID)
{
    // Only the client that asked gets the answer.
    if (!m_session || !m_session->questions.remove(requestID))
        return;
    m_session->client->respondToPermission(requestID, optionID);
}

// ---------------------------------------------------------------------------------------
// Updates and media

void ImagineController::handleUpdate(
    const std::shared_ptr<Session> &session, const QJsonObject &update)
{
    // Only the current client may write the progress; the search for media below runs for replaced
    // ones too.
    if (session == m_session) {
        const QString kind = update.value(QStringLiteral("sessionUpdate")).toString();
        if (kind == QLatin1String("agent_message_chunk")) {
            const QJsonValue content = update.value(QStringLiteral("content"));
            const QJsonValue text = content.toObject().value(QStringLiteral("text"));
            if (content.isObject() && text.isString())
                m_model.setImagineProgress(text.toString().trimmed());
        } else if (kind == QLatin1String("tool_call")
            || kind == QLatin1String("tool_call_update")) {
            const QJsonValue title = update.value(QStringLiteral("title"));
            // An update without a title leaves the earlier progress text standing.
            if (title.isString() && !title.toString().isEmpty())
                m_model.setImagineProgress(title.toString());
        }
    }

    const QStringList paths = ImagineMediaExtractor::mediaPaths(update);
    for (const QString &path : paths) {
        // Agents often name one file in several updates: if a tool call and its later update both
        // give /tmp/a.png, it is imported once.
        if (session->seenPaths.contains(path))
            continue;
        // Marked before the import is queued, so a repeat that arrives during the copy does not
        // start a second one.
        session->seenPaths.insert(path);
        // Imported under the prompt of the generation that named it, which for a replaced
        // client is its own rather than the current one.
        const QString prompt = session->prompt;
        // Copied now, because a reused session may carry the next generation's values by the time
        // the task runs.
        const quint64 generation = session->generation;
        // Becomes null when the controller is destroyed. The pool task only passes "this" along;
        // it is used on the main thread after this pointer has been checked there.
        QPointer<QObject> context(&m_context);
        // Copying a large video would hold up the main thread, so the import runs on the pool; the
        // model is touched only after the result has been posted back.
        QThreadPool::globalInstance()->start([this, context, path, prompt, generation] {
            const auto item = ImagineStore::importMedia(path, prompt);
            if (!item)
                return;
            platform::postToMain([this, context, generation, item = *item] {
                if (context)
                    imported(generation, item);
            });
        });
    }
}

void ImagineController::imported(quint64 generation, const model::ImagineItem &item)
{
    // Read afresh on each arrival, so imports and deletions that happened during the copy are
    // kept.
    QList<model::ImagineItem> items = m_model.imagineItems();
    // The order follows the end of each import: if A finishes before B, the library shows B, then
    // A.
    items.prepend(item);
    m_model.setImagineItems(items);
    // A generation the user has left keeps its media but no longer speaks in the progress.
    if (generation == m_generation)
        m_model.setImagineProgress(readyText(item.kind));
    ImagineStore::saveInBackground(items);
}

} // namespace kestrove::imagine
