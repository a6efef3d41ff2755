#include "agents/CodexDiscovery.h"
#include "agents/JsonRpc.h"

#include "agents/CodexAppServerClient.h"
#include "agents/CodexLocator.h"
#include "agents/JsonArrays.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace kestrove::agents {

model::ProviderEffortOption CodexDiscovery::defaultEffort()
{
    model::ProviderEffortOption effort;
    effort.id = QStringLiteral("default");
    effort.label = QStringLiteral("Default");
    effort.detail = QStringLiteral("Use the model's recommended reasoning effort.");
    return effort;
}

model::ProviderModelOption CodexDiscovery::defaultModel()
{
    model::ProviderModelOption option;
    option.id = QStringLiteral("default");
    option.label = QStringLiteral("Default");
    option.detail = QStringLiteral("Use the provider's recommended model.");
    option.isDefault = true;
    option.efforts = { defaultEffort() };
    return option;
}

QList<model::ProviderModelOption> CodexDiscovery::parseModels(
    const QJsonObject &result, const QList<model::ProviderModelOption> &current)
{
    QList<model::ProviderModelOption> entries;
    const QJsonArray items = objectArray(result.value(QStringLiteral("data")));
    for (const QJsonValue &value : std::as_const(items)) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("hidden")) == QJsonValue(true))
            continue;
        const QJsonValue id = item.value(QStringLiteral("model"));
        if (!id.isString() || id.toString().isEmpty())
            continue;
        model::ProviderModelOption option;
        option.id = id.toString();
        option.efforts = { defaultEffort() };
        for (const QJsonValue &effortValue :
            objectArray(item.value(QStringLiteral("supportedReasoningEfforts")))) {
            const QJsonObject effort = effortValue.toObject();
            const QJsonValue name = effort.value(QStringLiteral("reasoningEffort"));
            if (!name.isString())
                continue;
            const QJsonValue description = effort.value(QStringLiteral("description"));
            option.efforts.append(model::ProviderEffortOption::named(
                name.toString(), description.isString() ? description.toString() : QString()));
        }
        const QJsonValue displayName = item.value(QStringLiteral("displayName"));
        option.label = displayName.isString() ? displayName.toString() : option.id;
        const QJsonValue description = item.value(QStringLiteral("description"));
        option.detail = description.isString() ? description.toString() : QString();
        const QJsonValue isDefault = item.value(QStringLiteral("isDefault"));
        option.isDefault = isDefault.isBool() && isDefault.toBool();
        entries.append(option);
    }
    if (entries.isEmpty())
        return current;

    model::ProviderModelOption first = defaultModel();
    for (const model::ProviderModelOption &entry : std::as_const(entries)) {
        if (entry.isDefault) {
            first.efforts = entry.efforts;
            break;
        }
    }
    QList<model::ProviderModelOption> models { first };
    models.append(entries);
    return models;
}

void CodexDiscovery::discover(const QString &executable, const QString &workspacePath,
    Completion completion, std::chrono::milliseconds deadline)
{
    auto *runner = new Runner(executable, workspacePath, std::move(completion));
    runner->start(deadline);
}

CodexDiscovery::Runner::Runner(QString executable, QString workspacePath, Completion completion)
    : m_executable(std::move(executable))
    , m_workspacePath(std::move(workspacePath))
    , m_completion(std::move(completion))
    , m_models { defaultModel() }
{
}

CodexDiscovery::Runner::~Runner()
{
    if (m_process)
        m_process->disconnect(this);
}

void CodexDiscovery::Runner::start(std::chrono::milliseconds deadline)
{
    platform::postTo(this, [this] { launch(); });
    QTimer::singleShot(deadline, this, [this] { finish(); });
}

void CodexDiscovery::Runner::launch()
{
    if (m_finished)
        return;
    auto process = std::make_unique<platform::ChildProcess>();
    platform::ChildProcess::Options options;
    options.program = m_executable;
    options.arguments = { QStringLiteral("app-server") };
    options.workingDirectory = m_workspacePath;
    options.environment = CodexLocator::subscriptionEnvironment();
    options.splitStdoutLines = true;
    options.keepStdinOpen = true;
    // Standard error is read and dropped as it comes, so a chatty runtime never blocks on it.
    connect(process.get(), &platform::ChildProcess::stdoutLine, this, &Runner::consume);
    connect(process.get(), &platform::ChildProcess::finished, this, [this] { finish(); });
    if (!process->start(options)) {
        process->disconnect(this);
        finish();
        return;
    }
    m_process = std::move(process);
    write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), 1 },
        { QStringLiteral("method"), QStringLiteral("initialize") },
        { QStringLiteral("params"),
            QJsonObject { { QStringLiteral("clientInfo"),
                              QJsonObject { { QStringLiteral("name"), QStringLiteral("kestrove") },
                                  { QStringLiteral("title"), QStringLiteral("kestrove") },
                                  { QStringLiteral("version"), QStringLiteral("discovery") } } },
                { QStringLiteral("capabilities"),
                    QJsonObject { { QStringLiteral("experimentalApi"), true } } } } } });
}

void CodexDiscovery::Runner::consume(const QByteArray &line)
{
    if (m_finished)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    if (!idValue.isDouble())
        return;
    const double id = idValue.toDouble();
    if (id == 1) {
        write(QJsonObject {
            { kJsonRpc, kVersion2 }, { QStringLiteral("method"), QStringLiteral("initialized") } });
        write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), 2 },
            { QStringLiteral("method"), QStringLiteral("model/list") },
            { QStringLiteral("params"),
                QJsonObject { { QStringLiteral("includeHidden"), false } } } });
        write(QJsonObject { { kJsonRpc, kVersion2 }, { QStringLiteral("id"), 3 },
            { QStringLiteral("method"), QStringLiteral("account/rateLimits/read") },
            { QStringLiteral("params"), QJsonObject() } });
        return;
    }
    const QJsonValue result = message.value(QStringLiteral("result"));
    if (id == 2) {
        m_receivedModels = true;
        if (result.isObject())
            m_models = parseModels(result.toObject(), m_models);
    } else if (id == 3) {
        m_receivedUsage = true;
        if (result.isObject())
            m_usage = CodexAppServerClient::parseRateLimits(result.toObject());
    } else {
        return;
    }
    if (m_receivedModels && m_receivedUsage)
        finish();
}

void CodexDiscovery::Runner::write(const QJsonObject &message)
{
    if (!m_process)
        return;
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    m_process->write(bytes);
}

void CodexDiscovery::Runner::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    platform::postToMain([completion = std::move(m_completion),
                             result = CodexDiscoveryResult { m_models, m_usage }] {
        if (completion)
            completion(result);
    });
    if (m_process) {
        // The child is stopped (SIGKILL follows SIGTERM after the grace period) and freed
        // once it has gone; this run has nothing more to hear from it.
        m_process->disconnect(this);
        m_process.release()->retire();
    }
    deleteLater();
}

} // namespace kestrove::agents
