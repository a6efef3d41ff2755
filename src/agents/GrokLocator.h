#pragma once

#include "model/ProviderModelOption.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::agents {

// What the locators need to know of the file system, so the search order can be tested
// without installing anything in the fixed locations.
struct LocatorFileSystem
{
    QString homePath;
    // True for an existing file (not a folder) that may be executed.
    std::function<bool(const QString &)> isExecutableFile;

    static LocatorFileSystem current();
};

// Finds the Grok Build runtime, builds the environment its children run with, and asks
// it for its version and its models. No state; every operation is static.
class GrokLocator
{
public:
    // The first usable executable among: the custom path (when not blank; used as
    // entered with a leading "~" expanded), ~/.grok/bin/grok, /opt/homebrew/bin/grok,
    // /usr/local/bin/grok, /usr/bin/grok, then each folder of the environment's PATH.
    static std::optional<QString> findExecutable(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const LocatorFileSystem &fileSystem);
    static std::optional<QString> findExecutable(const std::optional<QString> &customPath);

    // The candidates in the order they are tried (duplicates removed).
    static QStringList candidates(const std::optional<QString> &customPath,
        const QProcessEnvironment &environment, const QString &homePath);

    // The current process environment with the tool folders put in front of PATH.
    static QProcessEnvironment augmentedEnvironment();
    static QProcessEnvironment augmentedEnvironment(
        const QProcessEnvironment &base, const QString &homePath);

    // `grok --version` on a worker thread; the trimmed output, or nothing, on the main
    // thread. A run that does not end within `timeoutMs` reports nothing.
    static void version(const QString &executable,
        std::function<void(const std::optional<QString> &)> completion,
        int timeoutMs = kProbeTimeoutMs);
    // `grok models` on a worker thread; the parsed model list on the main thread.
    static void availableModels(const QString &executable,
        std::function<void(const QList<model::ProviderModelOption> &)> completion,
        int timeoutMs = kModelsTimeoutMs);

    // The parsing rules, exposed for tests.
    static std::optional<QString> parseVersion(const QByteArray &output);
    static QList<model::ProviderModelOption> parseModels(const QByteArray &output);
    static QList<model::ProviderModelOption> launchFailureModels();

    // A custom path with a leading "~" (alone or before "/") expanded to the home folder.
    static QString expandTilde(const QString &path, const QString &homePath);

    static constexpr int kProbeTimeoutMs = 15000;
    static constexpr int kModelsTimeoutMs = 30000;
};

} // namespace kestrove::agents
