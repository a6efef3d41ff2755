/*
 * Locates the opencode executable, prepares the environment it runs in and runs short commands
 * with it. The search and the environment both come from LocatorSearch; this code supplies the
 * install places, the variables to remove and the home folder. A command runs on a thread of the
 * global pool and its result is posted back to the main thread, where the caller's context object
 * is checked before the completion is called. The methods keep no state between calls.
 */
#include "agents/OpenCodeLocator.h"

#include "agents/LocatorSearch.h"

#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QThreadPool>

namespace kestrove::agents {

QStringList OpenCodeLocator::candidates(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    // The fixed places are tried before PATH, so a copy in ~/.opencode/bin wins over another one
    // that only PATH would find.
    return LocatorSearch::candidates(customPath,
        { homeDir + QStringLiteral("/.opencode/bin/opencode"),
            homeDir + QStringLiteral("/.local/bin/opencode"),
            homeDir + QStringLiteral("/.npm-global/bin/opencode"),
            QStringLiteral("/opt/homebrew/bin/opencode"),
            QStringLiteral("/usr/local/bin/opencode") },
        QStringLiteral("opencode"), environment, homeDir);
}

std::optional<QString> OpenCodeLocator::findExecutable(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    return LocatorSearch::firstExecutable(candidates(customPath, environment, homeDir));
}

std::optional<QString> OpenCodeLocator::findExecutable(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment)
{
    return findExecutable(customPath, environment, platform::AppPaths::homeDir());
}

QProcessEnvironment OpenCodeLocator::subscriptionEnvironment(
    const QProcessEnvironment &base, const QString &homeDir)
{
    // These folders go in front of the inherited PATH, so programs in them are found first. The
    // listed API keys are removed, so the child process does not inherit them.
    return LocatorSearch::withSearchPath(base,
        { homeDir + QStringLiteral("/.opencode/bin"), homeDir + QStringLiteral("/.local/bin"),
            homeDir + QStringLiteral("/.npm-global/bin"), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin") },
        { "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "XAI_API_KEY", "KIMI_API_KEY",
            "MOONSHOT_API_KEY" });
}

QProcessEnvironment OpenCodeLocator::subscriptionEnvironment()
{
    return subscriptionEnvironment(
        QProcessEnvironment::systemEnvironment(), platform::AppPaths::homeDir());
}

void OpenCodeLocator::run(const QString &executable, const QStringList &arguments, QObject *context,
    RunCompletion completion)
{
    // The pointer turns null when the context is destroyed, which can happen while the probe is
    // still running.
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([executable, arguments, receiver, completion] {
        // Blocks this pool thread, for up to kProbeTimeoutMs (15 seconds) if the program does not
        // finish by itself.
        const auto output = LocatorSearch::probe(
            executable, arguments, subscriptionEnvironment(), kProbeTimeoutMs);
        const std::optional<QString> text = output.text;
        const int status = output.status;
        platform::postToMain([receiver, completion, text, status] {
            // The check runs on the main thread, just before the call. With a null or destroyed
            // context the result is dropped and the completion does not run.
            if (receiver && completion)
                completion(text, status);
        });
    });
}

void OpenCodeLocator::version(
    const QString &executable, QObject *context, VersionCompletion completion)
{
    // The exit status is ignored here: whatever text the command printed is passed on, and nullopt
    // means there was none.
    run(executable, { QStringLiteral("--version") }, context,
        [completion](std::optional<QString> output, int) {
            if (completion)
                completion(output);
        });
}

QString OpenCodeLocator::configuredModel()
{
    const QString model
        = platform::UserDefaults::shared().string(QStringLiteral("openCodeGLMModel")).trimmed();
    // A setting of only spaces is empty after trimming and gives the default model too.
    return model.isEmpty() ? QStringLiteral("zai-coding-plan/glm-4.7") : model;
}

} // namespace kestrove::agents
