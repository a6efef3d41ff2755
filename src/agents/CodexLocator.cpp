#include "agents/CodexLocator.h"

#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>

#include <unistd.h>

namespace kestrove::agents::CodexLocator {

namespace {

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool isExecutableByUser(const QString &path)
{
    if (path.isEmpty())
        return false;
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Invalid UTF-8 reads as nothing at all rather than as replacement characters.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

} // namespace

QStringList candidates(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment)
{
    QStringList result;
    // Only the blank test trims: a path with stray spaces is tried as written.
    if (customPath && !customPath->trimmed().isEmpty())
        result << expandTilde(*customPath);
    const char *fixed[] = {
        "/Applications/ChatGPT.app/Contents/Resources/codex",
        "/opt/homebrew/bin/codex",
        "/usr/local/bin/codex",
        "~/.local/bin/codex",
        "~/.npm-global/bin/codex",
    };
    for (const char *path : fixed)
        result << expandTilde(QString::fromLatin1(path));
    const QStringList folders
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders)
        result << folder + QStringLiteral("/codex");
    return result;
}

QString findExecutable(
    const std::optional<QString> &customPath, const QProcessEnvironment &environment)
{
    const QStringList list = candidates(customPath, environment);
    for (const QString &candidate : list) {
        if (isExecutableByUser(candidate))
            return candidate;
    }
    return {};
}

QProcessEnvironment subscriptionEnvironment()
{
    return subscriptionEnvironment(QProcessEnvironment::systemEnvironment());
}

QProcessEnvironment subscriptionEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    // The subscription, not a pay-per-use key, must pay for what Codex does here.
    env.remove(QStringLiteral("OPENAI_API_KEY"));
    env.remove(QStringLiteral("CODEX_API_KEY"));
    const QString ownPath = base.contains(QStringLiteral("PATH"))
        ? base.value(QStringLiteral("PATH"))
        : QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
    const QStringList path = {
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        QDir::homePath() + QStringLiteral("/.local/bin"),
        ownPath,
    };
    env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    return env;
}

RunOutput run(const QString &executable, const QStringList &arguments, int timeoutMs)
{
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.environment = subscriptionEnvironment();
    // stdin stays /dev/null: a runtime that stops to ask something must not hang the probe.
    options.keepStdinOpen = false;
    // One pipe for both streams, so the output reads in the order it was written.
    options.mergeStderr = true;
    const auto result = platform::ChildProcess::run(options, timeoutMs, {}, 1 << 20);
    RunOutput out;
    if (!result.started) {
        out.output = result.errorString;
        out.status = -1;
        return out;
    }
    out.output = strictUtf8(result.standardOutput).trimmed();
    out.status = (result.timedOut || result.crashed) ? -1 : result.exitCode;
    return out;
}

std::optional<bool> signedInState(const RunOutput &loginStatus)
{
    if (loginStatus.status == 0)
        return true;
    const QString text = loginStatus.output.toLower();
    if (text.contains(QLatin1String("not logged in")))
        return false;
    if (text.contains(QLatin1String("logged in")) || text.contains(QLatin1String("authenticated")))
        return true;
    if (text.contains(QLatin1String("login")) || text.contains(QLatin1String("authentication")))
        return false;
    return std::nullopt;
}

void inspect(const QString &executable, InspectCompletion completion, int timeoutMs)
{
    QThreadPool::globalInstance()->start(
        [executable, completion = std::move(completion), timeoutMs]() mutable {
            const RunOutput version = run(executable, { QStringLiteral("--version") }, timeoutMs);
            const RunOutput login
                = run(executable, { QStringLiteral("login"), QStringLiteral("status") }, timeoutMs);
            const std::optional<bool> state = signedInState(login);
            const std::optional<QString> versionText
                = version.output.isEmpty() ? std::nullopt : std::optional<QString>(version.output);
            platform::postToMain([completion = std::move(completion), versionText, state] {
                if (completion)
                    completion(versionText, state);
            });
        });
}

} // namespace kestrove::agents::CodexLocator
