#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::agents {

// Finds the OpenCode runtime (driven with a Z.AI GLM coding plan), builds its
// subscription environment, asks its version and holds the configured GLM model.
class OpenCodeLocator
{
public:
    using VersionCompletion = std::function<void(std::optional<QString> version)>;
    using RunCompletion = std::function<void(std::optional<QString> output, int status)>;

    static constexpr int kProbeTimeoutMs = 15000;

    static std::optional<QString> findExecutable(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const QString &homeDir);
    static std::optional<QString> findExecutable(
        const std::optional<QString> &customPath, const QProcessEnvironment &environment);
    static QStringList candidates(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const QString &homeDir);

    static QProcessEnvironment subscriptionEnvironment();
    static QProcessEnvironment subscriptionEnvironment(
        const QProcessEnvironment &base, const QString &homeDir);

    // Runs opencode with `arguments` on a worker thread; the completion runs once on the
    // main thread with the trimmed output (absent when empty) and the exit status, or
    // absent and -1 when it could not be started.
    static void run(const QString &executable, const QStringList &arguments, QObject *context,
        RunCompletion completion);
    static void version(const QString &executable, QObject *context, VersionCompletion completion);

    // The "openCodeGLMModel" user default, trimmed, or "zai-coding-plan/glm-4.7".
    static QString configuredModel();
};

} // namespace kestrove::agents
