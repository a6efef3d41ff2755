#include "agents/GrokLocator.h"
#include "agents/LocatorSearch.h"

#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>

namespace kestrove::agents {

namespace {

QList<model::ProviderEffortOption> defaultEffortOnly()
{
    return { { QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the model's recommended reasoning effort.") } };
}

QList<model::ProviderEffortOption> listedEfforts()
{
    QList<model::ProviderEffortOption> efforts = defaultEffortOnly();
    for (const char *id : { "low", "medium", "high" })
        efforts.append(model::ProviderEffortOption::named(QString::fromLatin1(id), QString()));
    return efforts;
}

model::ProviderModelOption defaultModel(const QList<model::ProviderEffortOption> &efforts)
{
    return { QStringLiteral("default"), QStringLiteral("Default"),
        QStringLiteral("Use the provider's recommended model."), true, efforts };
}

// Undecodable output counts as no output.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Runs `executable argument` with the augmented environment, stdin from /dev/null, its
// output read while it runs, and a time limit. Both streams count as its output.
struct ProbeOutput
{
    bool started = false;
    bool timedOut = false;
    QByteArray output;
};

ProbeOutput probe(const QString &executable, const QString &argument, int timeoutMs)
{
    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = { argument };
    options.environment = GrokLocator::augmentedEnvironment();
    // One pipe for both streams, so the output reads in the order it was written.
    options.mergeStderr = true;
    const auto result = platform::ChildProcess::run(options, timeoutMs, {}, 4 * 1024 * 1024);
    return { result.started, result.timedOut, result.standardOutput };
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

LocatorFileSystem LocatorFileSystem::current()
{
    return { QDir::homePath(), &LocatorSearch::isExecutableFile };
}

QString GrokLocator::expandTilde(const QString &path, const QString &homePath)
{
    return LocatorSearch::expandTilde(path, homePath);
}

QStringList GrokLocator::candidates(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const QString &homePath)
{
    return LocatorSearch::candidates(customPath,
        { homePath + QStringLiteral("/.grok/bin/grok"), QStringLiteral("/opt/homebrew/bin/grok"),
            QStringLiteral("/usr/local/bin/grok"), QStringLiteral("/usr/bin/grok") },
        QStringLiteral("grok"), environment, homePath);
}

std::optional<QString> GrokLocator::findExecutable(const std::optional<QString> &customPath,
    const QProcessEnvironment &environment, const LocatorFileSystem &fileSystem)
{
    for (const QString &candidate : candidates(customPath, environment, fileSystem.homePath)) {
        if (fileSystem.isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> GrokLocator::findExecutable(const std::optional<QString> &customPath)
{
    return findExecutable(
        customPath, QProcessEnvironment::systemEnvironment(), LocatorFileSystem::current());
}

QProcessEnvironment GrokLocator::augmentedEnvironment(
    const QProcessEnvironment &base, const QString &homePath)
{
    return LocatorSearch::withSearchPath(base,
        { homePath + QStringLiteral("/.grok/bin"), QStringLiteral("/opt/homebrew/bin"),
            QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin") });
}

QProcessEnvironment GrokLocator::augmentedEnvironment()
{
    return augmentedEnvironment(QProcessEnvironment::systemEnvironment(), QDir::homePath());
}

std::optional<QString> GrokLocator::parseVersion(const QByteArray &output)
{
    const auto text = decodeUtf8(output);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QList<model::ProviderModelOption> GrokLocator::parseModels(const QByteArray &output)
{
    const QList<model::ProviderEffortOption> efforts = listedEfforts();
    QList<model::ProviderModelOption> models { defaultModel(efforts) };
    const QString text = decodeUtf8(output).value_or(QString());
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = normalized.split(
        QRegularExpression(QStringLiteral("[\\n\\r\\x0B\\x0C\\x{85}\\x{2028}\\x{2029}]")));
    for (const QString &rawLine : lines) {
        const QString line = trimSpacesAndTabs(rawLine);
        if (!line.startsWith(QLatin1Char('*')) && !line.startsWith(QLatin1Char('-')))
            continue;
        QString id = trimSpacesAndTabs(line.mid(1));
        id.remove(QStringLiteral(" (default)"));
        if (!id.startsWith(QLatin1String("grok-")))
            continue;
        const bool isDefault = line.contains(QLatin1String("(default)"));
        models.append({ id, id,
            isDefault ? QStringLiteral("Recommended by Grok.")
                      : QStringLiteral("Available through this Grok subscription."),
            isDefault, efforts });
    }
    return models;
}

QList<model::ProviderModelOption> GrokLocator::launchFailureModels()
{
    return { defaultModel(defaultEffortOnly()) };
}

void GrokLocator::version(const QString &executable,
    std::function<void(const std::optional<QString> &)> completion, int timeoutMs)
{
    QThreadPool::globalInstance()->start([executable, completion, timeoutMs] {
        const ProbeOutput result = probe(executable, QStringLiteral("--version"), timeoutMs);
        std::optional<QString> version;
        if (result.started && !result.timedOut)
            version = parseVersion(result.output);
        platform::postToMain([completion, version] {
            if (completion)
                completion(version);
        });
    });
}

void GrokLocator::availableModels(const QString &executable,
    std::function<void(const QList<model::ProviderModelOption> &)> completion, int timeoutMs)
{
    QThreadPool::globalInstance()->start([executable, completion, timeoutMs] {
        const ProbeOutput result = probe(executable, QStringLiteral("models"), timeoutMs);
        QList<model::ProviderModelOption> models;
        if (!result.started)
            models = launchFailureModels();
        else
            models = parseModels(result.timedOut ? QByteArray() : result.output);
        platform::postToMain([completion, models] {
            if (completion)
                completion(models);
        });
    });
}

} // namespace kestrove::agents
