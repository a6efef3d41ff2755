#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::agents {

// Finds the Kimi Code runtime, builds its subscription environment and asks its version.
class KimiLocator
{
public:
    using VersionCompletion = std::function<void(std::optional<QString> version)>;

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

    // Runs "kimi --version" on a worker thread; the completion runs once on the main
    // thread, unless `context` is gone by then.
    static void version(const QString &executable, QObject *context, VersionCompletion completion);
};

} // namespace kestrove::agents
