#pragma once

#include "agents/AgentClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace kestrove::agents {

// Hands each prompt to a Tasklet workflow through its inbound webhook: one HTTPS POST per
// prompt, reported as a tool call; the turn ends as soon as the webhook answered.
class TaskletClient final : public AgentClient
{
public:
    static constexpr int kRequestTimeoutMs = 20000; // no progress for this long
    static constexpr int kResourceTimeoutMs = 30000; // the whole exchange
    static constexpr qsizetype kMaxBodyBytes = 4096; // read of a rejecting answer

    TaskletClient(QUrl webhookURL, QString workspaceName);
    ~TaskletClient() override;

    model::AgentProvider provider() const override;

    void start(
        const std::optional<QString> &existingSessionID, StartCompletion completion) override;
    void sendPrompt(const QString &prompt, PromptCompletion completion) override;
    void cancel() override;
    void respondToPermission(qint64 requestID, const QString &optionID) override;
    void stop() override;

    QUrl webhookURL() const { return m_webhookURL; }
    QString workspaceName() const { return m_workspaceName; }
    QString sessionID() const { return m_sessionID; }

    // The POST body of one prompt.
    QJsonObject requestBody(const QString &prompt, const QDateTime &now) const;
    // "Tasklet webhook returned HTTP <status>: <body text>".
    static QString rejectionMessage(int status, const std::optional<QByteArray> &body);

private:
    void finished(QNetworkReply *reply, const QString &taskID, const PromptCompletion &completion);

    QUrl m_webhookURL;
    QString m_workspaceName;
    QString m_sessionID;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_task;
    bool m_stopped = false;
};

} // namespace kestrove::agents
