#include "agents/ACPClient.h"

#include "agents/ACPClientCore.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QSet>

#include <utility>

namespace kestrove::agents {

namespace {

// Worker threads of destroyed clients still giving their runtimes a moment to end; touched
// on the main thread only.
QSet<QThread *> &lingeringThreads()
{
    static QSet<QThread *> threads;
    return threads;
}

bool lingeringWatched = false;

// No worker thread outlives the application object.
void joinLingeringThreads()
{
    const QSet<QThread *> threads = std::exchange(lingeringThreads(), {});
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    lingeringWatched = false;
}

void watchLingeringThreads()
{
    if (std::exchange(lingeringWatched, true))
        return;
    qAddPostRoutine(joinLingeringThreads);
}

} // namespace

ACPClient::ACPClient(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_provider(configuration.provider)
    , m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("com.local.kestrove.acp"));
    m_core = new ACPClientCore(std::move(configuration), this);
    m_core->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    QThread *thread = m_thread;
    connect(m_thread, &QThread::finished, m_thread, [thread] {
        lingeringThreads().remove(thread);
        thread->deleteLater();
    });
    m_thread->start();
}

ACPClient::~ACPClient()
{
    // Whatever was handed to the core before now (a cancel, a stop) still runs and reaches
    // the runtime, then the stop sequence; waiting for that keeps this object (the context
    // of every callback the core posts) alive until the core posts no more. The thread
    // then ends by itself once the runtime has had its moment to end.
    m_stopped = true;
    watchLingeringThreads();
    lingeringThreads().insert(m_thread);
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core] { core->shutDown(); }, Qt::BlockingQueuedConnection);
}

QString ACPClient::clientVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.10.1") : version;
}

void ACPClient::start(const std::optional<QString> &existingSessionID, StartCompletion completion)
{
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, existingSessionID, completion] { core->start(existingSessionID, completion); },
        Qt::QueuedConnection);
}

void ACPClient::sendPrompt(const QString &prompt, PromptCompletion completion)
{
    if (m_stopped) {
        // A stopped client has no runtime to answer; the prompt must not wait forever.
        platform::postToMain([completion] {
            if (completion)
                completion(PromptResult(ACPClientError::disconnected().toAgentError()));
        });
        return;
    }
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, prompt, completion] { core->sendPrompt(prompt, completion); },
        Qt::QueuedConnection);
}

void ACPClient::cancel()
{
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core] { core->cancel(); }, Qt::QueuedConnection);
}

void ACPClient::respondToPermission(qint64 requestID, const QString &optionID)
{
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, requestID, optionID] { core->respondToPermission(requestID, optionID); },
        Qt::QueuedConnection);
}

void ACPClient::stop()
{
    m_stopped = true;
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core] { core->stop(); }, Qt::QueuedConnection);
}

} // namespace kestrove::agents
