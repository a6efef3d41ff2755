#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrove::model {

enum class SessionStatusPhase {
    idle,
    connecting,
    working,
    waitingApproval,
    completed,
    interrupted,
    failed
};

// What a thread is doing, for the local answer to a status question. Never stored.
struct SessionStatusReport
{
    SessionStatusPhase phase = SessionStatusPhase::idle;
    std::optional<QString> providerLabel;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> lastActivityAt;
    qint64 queuedPromptCount = 0;
    std::optional<QString> detail;

    // The Markdown answer at `now`.
    QString message(const QDateTime &now) const;
    bool operator==(const SessionStatusReport &) const = default;
};

namespace SessionStatusQuery {
// True when the prompt is nothing but a question about the task's status, so it can be
// answered locally without interrupting or queueing behind the running turn.
bool matches(const QString &prompt);
} // namespace SessionStatusQuery

namespace RunActivityTiming {
// "59s", "1m 0s", "1h 0m": the whole seconds from `since` to `now` (0s when negative).
QString elapsedLabel(const QDateTime &since, const QDateTime &now);
// "Quiet for …" from 120 s, "No new activity for …" from 600 s, else absent.
std::optional<QString> quietLabel(const QDateTime &lastActivityAt, const QDateTime &now);
} // namespace RunActivityTiming

} // namespace kestrove::model
