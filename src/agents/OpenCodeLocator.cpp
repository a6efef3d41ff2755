#include "agents/OpenCodeLocator.h"

#include "agents/GrokLocator.h"

#include "platform/AppPaths.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

namespace kestrove::agents {

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.isExecutable();
}

} // namespace

QStringList OpenCodeLocator::candidates(const std::optional<QString> &customPath,
                                        const QProcessEnvironment &environment,
                                        const QString &homeDir)
{
    QStringList list;
    const auto add = [&list](const QString &path) {
        if (!list.contains(path))
            list << path;
    };
    if (customPath && !customPath->trimmed().isEmpty())
        add(GrokLocator::expandTilde(*customPath, homeDir));
    add(homeDir + QStringLiteral("/.opencode/bin/opencode"));
    add(homeDir + QStringLiteral("/.local/bin/opencode"));
    add(homeDir + QStringLiteral("/.npm-global/bin/opencode"));
    add(QStringLiteral("/opt/homebrew/bin/opencode"));
    add(QStringLiteral("/usr/local/bin/opencode"));
    const QStringList folders =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        add(folder + QStringLiteral("/opencode"));
    return list;
}

std::optional<QString> OpenCodeLocator::findExecutable(const std::optional<QString> &customPath,
                                                       const QProcessEnvironment &environment,
                                                       const QString &homeDir)
{
    for (const QString &candidate : candidates(customPath, environment, homeDir)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> OpenCodeLocator::findExecutable(const std::optional<QString> &customPath,
                                                       const QProcessEnvironment &environment)
{
    return findExecutable(customPath, environment, platform::AppPaths::homeDir());
}

QProcessEnvironment OpenCodeLocator::subscriptionEnvironment(const QProcessEnvironment &base,
                                                             const QString &homeDir)
{
    QProcessEnvironment env = base;
    const QStringList path{homeDir + QStringLiteral("/.opencode/bin"),
                           homeDir + QStringLiteral("/.local/bin"),
                           homeDir + QStringLiteral("/.npm-global/bin"),
                           QStringLiteral("/opt/homebrew/bin"),
                           QStringLiteral("/usr/local/bin"),
                           QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin"),
                           base.value(QStringLiteral("PATH"))};
    env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    for (const char *name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "XAI_API_KEY",
                             "KIMI_API_KEY", "MOONSHOT_API_KEY"})
        env.remove(QLatin1String(name));
    return env;
}

QProcessEnvironment OpenCodeLocator::subscriptionEnvironment()
{
    return subscriptionEnvironment(QProcessEnvironment::systemEnvironment(),
                                   platform::AppPaths::homeDir());
}

void OpenCodeLocator::run(const QString &executable, const QStringList &arguments,
                          QObject *context, RunCompletion completion)
{
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([executable, arguments, receiver, completion] {
        platform::ChildProcess::Options options;
        options.program = executable;
        options.arguments = arguments;
        options.environment = subscriptionEnvironment();
        const auto result = platform::ChildProcess::run(options, kProbeTimeoutMs, {}, 1 << 20);
        std::optional<QString> text;
        int status = -1;
        if (result.started) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded =
                QString(decoder(result.standardOutput + result.standardError)).trimmed();
            if (!decoder.hasError() && !decoded.isEmpty())
                text = decoded;
            status = result.timedOut || result.crashed ? -1 : result.exitCode;
        }
        platform::postToMain([receiver, completion, text, status] {
            if (receiver && completion)
                completion(text, status);
        });
    });
}

void OpenCodeLocator::version(const QString &executable, QObject *context,
                              VersionCompletion completion)
{
    run(executable, {QStringLiteral("--version")}, context,
        [completion](std::optional<QString> output, int) {
            if (completion)
                completion(output);
        });
}

QString OpenCodeLocator::configuredModel()
{
    const QString model =
        platform::UserDefaults::shared().string(QStringLiteral("openCodeGLMModel")).trimmed();
    return model.isEmpty() ? QStringLiteral("zai-coding-plan/glm-4.7") : model;
}

} // namespace kestrove::agents
