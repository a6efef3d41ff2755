/*
 * Locates the Kimi command-line program, prepares the environment it runs with, and asks it for
 * its version. The path lists are put together here, while the search, the PATH editing and the
 * process launch are left to LocatorSearch. Overloads with fewer parameters fill in the home
 * folder or the system environment and forward to the full ones, which depend only on their
 * arguments and the disk. Only the version query leaves the calling thread.
 */
#include "agents/KimiLocator.h"

#include "agents/LocatorSearch.h"

#include "platform/AppPaths.h"
#include "platform/MainThread.h"

#include <QPointer>
#include <QThreadPool>

namespace kestrove::agents {

QStringList KimiLocator::candidates(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    // Order decides which install wins: a custom path, then these fixed places, then each PATH
    // folder.
    return LocatorSearch::candidates(customPath,
        { homeDir + QStringLiteral("/.local/bin/kimi"),
            homeDir + QStringLiteral("/.npm-global/bin/kimi"),
            QStringLiteral("/opt/homebrew/bin/kimi"), QStringLiteral("/usr/local/bin/kimi"),
            QStringLiteral("/usr/bin/kimi") },
        QStringLiteral("kimi"), environment, homeDir);
}

std::optional<QString> KimiLocator::findExecutable(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homeDir)
{
    return LocatorSearch::firstExecutable(candidates(customPath, environment, homeDir));
}

std::optional<QString> KimiLocator::findExecutable(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment)
{
    return findExecutable(customPath, environment, platform::AppPaths::homeDir());
}

QProcessEnvironment KimiLocator::subscriptionEnvironment(
    const QProcessEnvironment &base, const QString &homeDir)
{
    // These folders go ahead of the inherited PATH, and the listed API key variables are removed
    // so that the child does not inherit them.
    return LocatorSearch::withSearchPath(base,
        { homeDir + QStringLiteral("/.local/bin"), homeDir + QStringLiteral("/.npm-global/bin"),
            QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
            QStringLiteral("/usr/bin"), QStringLiteral("/bin") },
        { "KIMI_API_KEY", "MOONSHOT_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY" });
}

QProcessEnvironment KimiLocator::subscriptionEnvironment()
{
    return subscriptionEnvironment(
        QProcessEnvironment::systemEnvironment(), platform::AppPaths::homeDir());
}

void KimiLocator::version(const QString &executable, QObject *context, VersionCompletion completion)
{
    // The context may be destroyed while the worker waits for the program, so it is tracked weakly
    // and tested only once back on the main thread.
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([executable, receiver, completion] {
        const std::optional<QString> text = LocatorSearch::probe(
            executable, { QStringLiteral("--version") }, subscriptionEnvironment(), kProbeTimeoutMs)
                                                .text;
        platform::postToMain([receiver, completion, text] {
            if (receiver && completion)
                completion(text);
        });
    });
}

} // namespace kestrove::agents
