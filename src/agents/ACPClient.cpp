#include "agents/ACPClient.h"

#include "agents/ACPClientCore.h"
#include "platform/MainThread.h"

#include <QCoreApplication>

namespace kestrove::agents {

ACPClient::ACPClient(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_provider(configuration.provider)
{
    m_thread.setObjectName(QStringLiteral("com.local.kestrove.acp"));
    m_core = new ACPClientCore(std::move(configuration), this);
    m_core->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    m_thread.start();
}

ACPClient::~ACPClient()
{
    // Whatever was handed to the core before now (a cancel, a stop) still runs and reaches
    // the runtime: the stop sequence and the end of the thread queue up behind it, where a
    // plain quit() would drop it. Waiting here keeps this object (the context of every
    // callback the core posts) alive until the core can post no more.
    m_stopped = true;
    ACPClientCore *core = m_core;
    QMetaObject::invokeMethod(
        core,
        [core] {
            core->shutDown();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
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
