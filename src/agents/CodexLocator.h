#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::agents {

// Finds the Codex runtime, builds the environment every Codex child runs in (signed in
// with the ChatGPT account, never with an API key) and inspects an installed runtime.
// Stateless; every operation is static.
namespace CodexLocator {

// The user-defaults key under which a custom runtime path is stored.
inline constexpr const char *customPathKey = "codexExecutablePath";

// How long one inspection run may take before its process group is killed.
inline constexpr int defaultProbeTimeoutMs = 15000;

// The candidates in the order they are tried: the custom path (when not blank), the fixed
// install locations, then every folder of `environment`'s PATH.
QStringList candidates(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment);

// The first candidate that the user may execute, or an empty text when there is none.
QString findExecutable(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment);

// The environment for Codex child processes, built from this process's own environment.
QProcessEnvironment subscriptionEnvironment();
// The same, built from `base` (what subscriptionEnvironment() does with ours).
QProcessEnvironment subscriptionEnvironment(const QProcessEnvironment &base);

struct RunOutput
{
    QString output; // stdout and stderr as one stream in write order, UTF-8, trimmed
    int status = -1; // exit status; -1 when it could not be started or ran out of time
};

// Runs the runtime to its end with the subscription environment. Blocks: worker threads only.
RunOutput run(
    const QString &executable, const QStringList &arguments, int timeoutMs = defaultProbeTimeoutMs);

// Sign-in state from one "login status" run: true, false, or unknown.
std::optional<bool> signedInState(const RunOutput &loginStatus);

using InspectCompletion = std::function<void(
    const std::optional<QString> &version, const std::optional<bool> &signedIn)>;

// Reads the version and the sign-in state on a worker thread; `completion` runs later on
// the main thread.
void inspect(
    const QString &executable, InspectCompletion completion, int timeoutMs = defaultProbeTimeoutMs);

} // namespace CodexLocator

} // namespace kestrove::agents
