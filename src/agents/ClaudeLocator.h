#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::agents {

// Finds the Claude Code command-line runtime, builds the environment every `claude`
// child runs with, inspects it (version and sign-in state) and reads the model the user
// configured. Stateless.
class ClaudeLocator
{
public:
    struct ProbeOutput
    {
        QString output;
        int code = -1;
    };
    using InspectCompletion
        = std::function<void(std::optional<QString> version, std::optional<bool> signedIn)>;

    // Probes never run longer than this; a hung runtime counts as a failed probe.
    static constexpr int kProbeTimeoutMs = 15000;
    static constexpr qint64 kProbeMaxOutputBytes = 1 << 20;

    // The custom path first (when not blank; tilde expanded), then the fixed install
    // locations under `homeDir` and the system, then every folder of the environment's
    // PATH. The first existing, executable, non-directory file wins.
    static std::optional<QString> findExecutable(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const QString &homeDir);
    static std::optional<QString> findExecutable(
        const std::optional<QString> &customPath, const QProcessEnvironment &environment);
    static QStringList candidates(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const QString &homeDir);

    // The current process environment with the usual install folders in front of PATH,
    // without the variables that would switch Claude Code to pay-per-use billing.
    static QProcessEnvironment subscriptionEnvironment();
    static QProcessEnvironment subscriptionEnvironment(
        const QProcessEnvironment &base, const QString &homeDir);

    // The "claudeModel" user default, trimmed, or "sonnet".
    static QString configuredModel();

    // Runs "--version" and "auth status" on a worker thread, one after the other, and
    // calls `completion` once on the main thread (dropped when `context` is gone).
    static void inspect(const QString &executable, QObject *context, InspectCompletion completion);

    // Blocking: runs one probe with stdin from /dev/null, output read while it runs,
    // stdout and stderr together, under a time limit.
    static ProbeOutput run(
        const QString &executable, const QStringList &arguments, int timeoutMs = kProbeTimeoutMs);

    // The sign-in state the output and exit code of "claude auth status" stand for.
    static std::optional<bool> signedInState(const QString &output, int code);
};

} // namespace kestrove::agents
