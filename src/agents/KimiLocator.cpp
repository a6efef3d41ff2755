#include "agents/KimiLocator.h"

#include "agents/GrokLocator.h"

#include "platform/AppPaths.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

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

QStringList KimiLocator::candidates(const std::optional<QString> &customPath,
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
    add(homeDir + QStringLiteral("/.local/bin/kimi"));
    add(homeDir + QStringLiteral("/.npm-global/bin/kimi"));
    add(QStringLiteral("/opt/homebrew/bin/kimi"));
    add(QStringLiteral("/usr/local/bin/kimi"));
    add(QStringLiteral("/usr/bin/kimi"));
    const QStringList folders =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        add(folder + QStringLiteral("/kimi"));
    return list;
}

std::optional<QString> KimiLocator::findExecutable(const std::optional<QString> &customPath,
                                                   const QProcessEnvironment &environment,
                                                   const QString &homeDir)
{
    for (const QString &candidate : candidates(customPath, environment, homeDir)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> KimiLocator::findExecutable(const std::optional<QString> &customPath,
                                                   const QProcessEnvironment &environment)
{
    return findExecutable(customPath, environment, platform::AppPaths::homeDir());
}

QProcessEnvironment KimiLocator::subscriptionEnvironment(const QProcessEnvironment &base,
                                                         const QString &homeDir)
{
    QProcessEnvironment env = base;
    const QStringList path{homeDir + QStringLiteral("/.local/bin"),
                           homeDir + QStringLiteral("/.npm-global/bin"),
                           QStringLiteral("/opt/homebrew/bin"),
                           QStringLiteral("/usr/local/bin"),
                           QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin"),
                           base.value(QStringLiteral("PATH"))};
    env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    for (const char *name : {"KIMI_API_KEY", "MOONSHOT_API_KEY", "OPENAI_API_KEY",
                             "ANTHROPIC_API_KEY"})
        env.remove(QLatin1String(name));
    return env;
}

QProcessEnvironment KimiLocator::subscriptionEnvironment()
{
    return subscriptionEnvironment(QProcessEnvironment::systemEnvironment(),
                                   platform::AppPaths::homeDir());
}

void KimiLocator::version(const QString &executable, QObject *context,
                          VersionCompletion completion)
{
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([executable, receiver, completion] {
        platform::ChildProcess::Options options;
        options.program = executable;
        options.arguments = {QStringLiteral("--version")};
        options.environment = subscriptionEnvironment();
        const auto result = platform::ChildProcess::run(options, kProbeTimeoutMs, {}, 1 << 20);
        std::optional<QString> text;
        if (result.started) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded =
                QString(decoder(result.standardOutput + result.standardError)).trimmed();
            if (!decoder.hasError() && !decoded.isEmpty())
                text = decoded;
        }
        platform::postToMain([receiver, completion, text] {
            if (receiver && completion)
                completion(text);
        });
    });
}

} // namespace kestrove::agents
