/*
 * Finds a model server over HTTP and prepares the environment through which Grok Build talks to
 * it. The configured kind and URL become one or two probes, tried in turn with asynchronous
 * requests, and the first answer that yields a non-empty model list becomes the ready status. A
 * base URL must pass validatedBaseURL before a probe is built from it. A connection and a model ID
 * then give a config.toml in a folder of its own and an environment pointing there. Nothing is
 * remembered between calls, so each step passes on what the next one needs.
 */
#include "agents/LocalRuntimeService.h"

#include "agents/GrokLocator.h"
#include "agents/JsonArrays.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace kestrove::model {

namespace {
// These strings are what the settings hold, so changing one makes a choice saved under the old
// text read as automatic in configuredKind.
const rawvalue_detail::RawValueRow<agents::LocalRuntimeKind> kKindRows[] = {
    { agents::LocalRuntimeKind::automatic, "automatic" },
    { agents::LocalRuntimeKind::ollama, "ollama" },
    { agents::LocalRuntimeKind::lmStudio, "lm_studio" },
    { agents::LocalRuntimeKind::custom, "custom" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(agents::LocalRuntimeKind, kKindRows)

} // namespace kestrove::model

namespace kestrove::agents {

namespace {

const QString kOllamaDefault = QStringLiteral("http://127.0.0.1:11434");
const QString kLmStudioDefault = QStringLiteral("http://127.0.0.1:1234/v1");

// Adds a slash only where one is missing, so "/v1" and "/v1/" plus "models" both give
// "/v1/models", and an empty path gives "/models". The URL is taken by value, which leaves the
// caller's copy unchanged.
QUrl appendingPathComponent(QUrl url, const QString &component)
{
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

QString lastPathComponent(const QString &path)
{
    // Empty parts are skipped, so a trailing slash does not matter: "/proxy/v1/" gives "v1".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Leaves a path that ends in a slash, ready for another component: "/proxy/v1" becomes "/proxy/",
// and "/v1" becomes "/".
QUrl deletingLastPathComponent(QUrl url)
{
    QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    url.setPath(parts.isEmpty()
            ? QStringLiteral("/")
            : QLatin1Char('/') + parts.join(QLatin1Char('/')) + QLatin1Char('/'));
    return url;
}

// Ollama lists its models under "api/tags", which sits beside the OpenAI-compatible "v1" and not
// below it, so a base already ending in "v1" is cut back first. An empty path and "/v1" therefore
// both give "/api/tags" for discovery and "/v1" as the API base.
std::variant<LocalRuntimeService::Probe, LocalRuntimeError> ollamaProbe(const QString &base)
{
    const auto validated = LocalRuntimeService::validatedBaseURL(base);
    if (const auto *error = std::get_if<LocalRuntimeError>(&validated))
        return *error;
    QUrl url = std::get<QUrl>(validated);
    if (lastPathComponent(url.path()).toLower() == QLatin1String("v1"))
        url = deletingLastPathComponent(url);
    return LocalRuntimeService::Probe { LocalRuntimeKind::ollama, QStringLiteral("Ollama"),
        appendingPathComponent(url, QStringLiteral("api/tags")),
        appendingPathComponent(url, QStringLiteral("v1")) };
}

std::variant<LocalRuntimeService::Probe, LocalRuntimeError> openAICompatibleProbe(
    const QString &base, LocalRuntimeKind kind, const QString &name)
{
    const auto validated = LocalRuntimeService::validatedBaseURL(base);
    if (const auto *error = std::get_if<LocalRuntimeError>(&validated))
        return *error;
    QUrl url = std::get<QUrl>(validated);
    // Only a URL without a path of its own gets "v1", so a server mounted elsewhere keeps its
    // place: an empty path is probed at "/v1/models", but "/api" at "/api/models".
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url = appendingPathComponent(url, QStringLiteral("v1"));
    return LocalRuntimeService::Probe { kind, name,
        appendingPathComponent(url, QStringLiteral("models")), url };
}

// Expects the address as a host-order number, the form toIPv4Address returns, with the first octet
// in the highest byte.
bool isPrivateIPv4(quint32 address)
{
    const auto in = [address](quint32 network, int prefix) {
        // The mask keeps the top bits of the address: a prefix of 12 gives 0xFFF00000, so
        // 0xAC140101 is cut to 0xAC100000 and matches that network, while 0xAC200001 is cut to
        // 0xAC200000 and does not. Prefix 0 is handled apart because shifting a 32-bit value by 32
        // is undefined.
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return (address & mask) == (network & mask);
    };
    return in(0x7F000000, 8) // 127.0.0.0/8 loopback
        || in(0x0A000000, 8) // 10.0.0.0/8
        || in(0xAC100000, 12) // 172.16.0.0/12
        || in(0xC0A80000, 16) // 192.168.0.0/16
        || in(0xA9FE0000, 16); // 169.254.0.0/16 link-local
}

} // namespace

QString displayLabel(LocalRuntimeKind kind)
{
    switch (kind) {
    case LocalRuntimeKind::automatic:
        return QStringLiteral("Auto-detect");
    case LocalRuntimeKind::ollama:
        return QStringLiteral("Ollama");
    case LocalRuntimeKind::lmStudio:
        return QStringLiteral("LM Studio");
    case LocalRuntimeKind::custom:
        return QStringLiteral("OpenAI-compatible");
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

QString description(LocalRuntimeError error)
{
    switch (error) {
    case LocalRuntimeError::invalidURL:
        return QStringLiteral("Enter a valid local runtime URL.");
    case LocalRuntimeError::insecureRemoteURL:
        return QStringLiteral(
            "Non-HTTPS runtimes must use localhost or a private-network address.");
    case LocalRuntimeError::noModels:
        return QStringLiteral("The runtime answered, but it did not report any loaded models.");
    }
    return {};
}

LocalRuntimeStatus LocalRuntimeStatus::unavailable(QString message)
{
    LocalRuntimeStatus status;
    status.m_value = Unavailable { std::move(message) };
    return status;
}

LocalRuntimeStatus LocalRuntimeStatus::ready(LocalRuntimeConnection connection)
{
    LocalRuntimeStatus status;
    status.m_value = std::move(connection);
    return status;
}

LocalRuntimeStatus LocalRuntimeStatus::checking()
{
    // The variant member starts out as Checking, so a default-constructed status is already the
    // right one.
    return LocalRuntimeStatus();
}

std::optional<QString> LocalRuntimeStatus::message() const
{
    if (const auto *unavailable = std::get_if<Unavailable>(&m_value))
        return unavailable->message;
    return std::nullopt;
}

QString LocalRuntimeStatus::label() const
{
    if (isUnavailable())
        return QStringLiteral("Not detected");
    if (isChecking())
        return QStringLiteral("Looking for runtimes\u2026");
    // With the other two alternatives ruled out above, the variant holds a connection and the
    // pointer is not null.
    const LocalRuntimeConnection &ready = *connection();
    const qsizetype count = ready.models.size();
    // Only a count of exactly one drops the plural "s".
    return ready.name + QStringLiteral(" \u00B7 ") + QString::number(count)
        + QStringLiteral(" model") + (count == 1 ? QString() : QStringLiteral("s"));
}

// A stored text that matches no row of the kind table reads as automatic, so an unknown value
// never blocks detection.
LocalRuntimeKind LocalRuntimeService::configuredKind(platform::UserDefaults &defaults)
{
    return model::fromRawValue<LocalRuntimeKind>(defaults.string(kindKey))
        .value_or(LocalRuntimeKind::automatic);
}

LocalRuntimeKind LocalRuntimeService::configuredKind()
{
    return configuredKind(platform::UserDefaults::shared());
}

// The text is returned as stored; it is checked only when candidateProbes builds a probe from it.
QString LocalRuntimeService::configuredURL(platform::UserDefaults &defaults)
{
    return defaults.string(baseURLKey);
}

// Automatic ignores the configured URL and lists both default servers, Ollama first. A named kind
// uses its own default when the URL is empty, while custom has no default and reports a blank URL
// as invalid. A rejected URL fails the whole call instead of giving a shorter list.
LocalRuntimeService::ProbesResult LocalRuntimeService::candidateProbes(
    LocalRuntimeKind kind, const QString &configuredURL)
{
    QList<Probe> probes;
    // Appends a usable probe, or hands its error back so that the switch can record it for the
    // check at the end.
    const auto add = [&probes](const std::variant<Probe, LocalRuntimeError> &candidate)
        -> std::optional<LocalRuntimeError> {
        if (const auto *error = std::get_if<LocalRuntimeError>(&candidate))
            return *error;
        probes << std::get<Probe>(candidate);
        return std::nullopt;
    };
    std::optional<LocalRuntimeError> error;
    switch (kind) {
    case LocalRuntimeKind::automatic:
        error = add(ollamaProbe(kOllamaDefault));
        if (!error)
            error = add(openAICompatibleProbe(
                kLmStudioDefault, LocalRuntimeKind::lmStudio, QStringLiteral("LM Studio")));
        break;
    case LocalRuntimeKind::ollama:
        error = add(ollamaProbe(configuredURL.isEmpty() ? kOllamaDefault : configuredURL));
        break;
    case LocalRuntimeKind::lmStudio:
        error
            = add(openAICompatibleProbe(configuredURL.isEmpty() ? kLmStudioDefault : configuredURL,
                LocalRuntimeKind::lmStudio, QStringLiteral("LM Studio")));
        break;
    case LocalRuntimeKind::custom:
        if (configuredURL.trimmed().isEmpty())
            return LocalRuntimeError::invalidURL;
        error = add(openAICompatibleProbe(
            configuredURL, LocalRuntimeKind::custom, QStringLiteral("Local runtime")));
        break;
    }
    if (error)
        return *error;
    return probes;
}

// The form of the URL is checked first, then how far it may reach: https is accepted with any
// host, http only when isPrivateOrLoopback agrees, and every other scheme is invalid. The separate
// insecureRemoteURL error tells the user that the address was understood but needs https.
LocalRuntimeService::UrlResult LocalRuntimeService::validatedBaseURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return LocalRuntimeError::invalidURL;
    // Strict mode refuses malformed text instead of repairing it. A missing scheme is caught
    // below: "localhost:1234" parses with "localhost" as the scheme and no host, so it is invalid.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return LocalRuntimeError::invalidURL;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme != QLatin1String("http"))
        return LocalRuntimeError::invalidURL;
    if (!isPrivateOrLoopback(url.host()))
        return LocalRuntimeError::insecureRemoteURL;
    return url;
}

bool LocalRuntimeService::isPrivateOrLoopback(const QString &host)
{
    QString name = host.toLower();
    // An IPv6 host may arrive in URL brackets, which the address parser does not take: "[::1]" is
    // reduced to "::1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".local")))
        return true;
    // Anything else must be an address literal: a name that merely looks like one
    // ("10.example.com", "127.0.0.1.nip.io") resolves wherever its owner wants.
    QHostAddress address;
    if (!address.setAddress(name))
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPrivateIPv4(address.toIPv4Address());
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return isPrivateIPv4(v4);
    if (address.isLoopback())
        return true;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // The mask 0xC0 compares only the top two bits of the second byte, so fe80 to febf match; the
    // mask 0xFE below ignores the lowest bit of the first byte, so both fc and fd match.
    const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80; // fe80::/10
    const bool uniqueLocal = (bytes[0] & 0xFE) == 0xFC; // fc00::/7
    return linkLocal || uniqueLocal;
}

// Malformed JSON returns the parser's own message, and well-formed JSON without a usable name
// returns the noModels text, so a returned list is never empty. The kind decides which member
// holds the list.
LocalRuntimeService::ModelsResult LocalRuntimeService::parseModels(
    const QByteArray &data, LocalRuntimeKind kind)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return parseError.errorString();
    // A top level that is not an object is treated as an empty one and so ends in the noModels
    // text.
    const QJsonObject top = document.isObject() ? document.object() : QJsonObject();
    const QJsonArray list = objectArray(top.value(
        kind == LocalRuntimeKind::ollama ? QStringLiteral("models") : QStringLiteral("data")));
    QStringList names;
    QSet<QString> seen;
    for (const QJsonValue &entry : std::as_const(list)) {
        const QJsonObject object = entry.toObject();
        QString name;
        // The first of these keys that holds a string decides the name; a missing key or a value
        // of another type moves on to the next.
        for (const char *key : { "name", "model", "id" }) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString()) {
                name = value.toString().trimmed();
                break;
            }
        }
        // A repeated name keeps its first place only, and the comparison is exact, so "Llama" and
        // "llama" both stay.
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names << name;
    }
    if (names.isEmpty())
        return description(LocalRuntimeError::noModels);
    // Names differing only in case compare as equal here, and the stable sort leaves them in the
    // order the server gave.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    const model::ProviderEffortOption defaultEffort { QStringLiteral("default"),
        QStringLiteral("Default"),
        QStringLiteral("Use the model's recommended reasoning effort.") };
    QList<model::ProviderModelOption> models;
    for (const QString &name : std::as_const(names)) {
        models << model::ProviderModelOption { name, name,
            QStringLiteral("Served locally through ") + displayLabel(kind) + QLatin1Char('.'),
            false, { defaultEffort } };
    }
    return models;
}

// A URL that fails validation completes with its message before this call returns, and so does a
// null network. Callers must be ready for the completion to run at once as well as later.
void LocalRuntimeService::detect(LocalRuntimeKind kind, const QString &configuredURL,
    QNetworkAccessManager *network, StatusCompletion completion)
{
    const ProbesResult candidates = candidateProbes(kind, configuredURL);
    if (const auto *error = std::get_if<LocalRuntimeError>(&candidates)) {
        completion(LocalRuntimeStatus::unavailable(description(*error)));
        return;
    }
    probe(std::get<QList<Probe>>(candidates), 0, network, std::nullopt, std::move(completion));
}

// Tries one candidate and, from its finished handler, calls itself for the next, carrying the
// latest failure text along. With two servers that do not answer, the index goes 0, 1, 2, and at 2
// the failure of the second is reported. The first success completes and ends the chain.
void LocalRuntimeService::probe(QList<Probe> candidates, int index, QNetworkAccessManager *network,
    std::optional<QString> lastError, StatusCompletion completion, int timeoutMs)
{
    // A missing network manager is treated like an exhausted list. The general hint appears only
    // when no earlier candidate left a failure text.
    if (index >= candidates.size() || !network) {
        completion(LocalRuntimeStatus::unavailable(
            lastError.value_or(QStringLiteral("Start Ollama or LM Studio, then refresh."))));
        return;
    }
    const Probe candidate = candidates.at(index);
    QNetworkRequest request(candidate.discoveryURL);
    request.setTransferTimeout(timeoutMs);
    // The list must show what the server offers now, so a cached answer is not used.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = network->get(request);
    // The transfer timeout counts only time without progress, so a server that trickles bytes
    // could outlast it; this timer limits the whole request. Aborting also emits finished, so the
    // handler below still moves on. As a child of the reply, the timer is destroyed with it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(timeoutMs);
    QPointer<QNetworkAccessManager> guard(network);
    QObject::connect(reply, &QNetworkReply::finished, network,
        [reply, candidate, candidates, index, guard, completion, timeoutMs] {
            // Deletion is deferred because the reply is still emitting its signal and is read
            // further down.
            reply->deleteLater();
            const QVariant statusAttribute
                = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Zero stands for no HTTP status at all, as when the connection is refused.
            const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
            QString failure;
            if (statusAttribute.isValid() && status >= 200 && status <= 299) {
                const ModelsResult parsed = parseModels(reply->readAll(), candidate.kind);
                if (const auto *models = std::get_if<QList<model::ProviderModelOption>>(&parsed)) {
                    completion(LocalRuntimeStatus::ready(LocalRuntimeConnection {
                        candidate.kind, candidate.name, candidate.apiBaseURL, *models }));
                    return;
                }
            }
            // The network error text is used only when no HTTP status arrived. Otherwise the
            // status is reported, even for a 2xx answer without a usable model list, which reads
            // as "Ollama returned HTTP 200."
            if (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError)
                failure = reply->errorString();
            else if (status >= 1)
                failure = candidate.name + QStringLiteral(" returned HTTP ")
                    + QString::number(status) + QLatin1Char('.');
            else
                failure = candidate.name + QStringLiteral(" did not answer.");
            probe(candidates, index + 1, guard.data(), failure, completion, timeoutMs);
        });
}

// Makes text fit between the double quotes of a TOML string. Backslashes and quotes are escaped so
// that a value cannot end its string early, and a newline becomes a two-character escape because
// such a string must stay on one line.
QString LocalRuntimeService::escapedTomlString(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
            // Other control characters may not appear raw in a quoted string; a model
            // name from a server must not make the whole profile unreadable.
            out += QStringLiteral("\\u")
                + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray LocalRuntimeService::profileText(
    const LocalRuntimeConnection &connection, const QString &modelID)
{
    // The model ID and the base URL come from outside and pass through the escaping; the other
    // lines are fixed. The default at the end must match the name of the model table, and env_key
    // must match the variable that prepareGrokEnvironment sets.
    const QStringList lines {
        QStringLiteral("# Generated by kestrove. This isolated GROK_HOME never changes "
                       "~/.grok/config.toml."),
        QStringLiteral("[model.kestrove-local]"),
        QStringLiteral("model = \"") + escapedTomlString(modelID) + QLatin1Char('"'),
        QStringLiteral("base_url = \"") + escapedTomlString(connection.baseURL.toString())
            + QLatin1Char('"'),
        QStringLiteral("name = \"kestrove Local\""),
        QStringLiteral("env_key = \"KESTROVE_LOCAL_TOKEN\""),
        QStringLiteral("api_backend = \"chat_completions\""),
        QString(),
        QStringLiteral("[models]"),
        QStringLiteral("default = \"kestrove-local\""),
    };
    return lines.join(QLatin1Char('\n')).toUtf8();
}

QString LocalRuntimeService::profileFolder(const LocalRuntimeConnection &connection,
    const QString &modelID, const QString &applicationSupportRoot)
{
    // The newline keeps the two parts apart: without it, a URL ending in "/v1" with model "x" and
    // one ending in "/v" with model "1x" would give the same text and share a folder.
    const QByteArray identity = connection.baseURL.toString().toUtf8() + '\n' + modelID.toUtf8();
    // The first 16 hex digits of the hash name the folder, so a model ID with slashes or other
    // special characters never reaches the path. The same server and model lead back to the same
    // folder, whose profile is then rewritten.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
    return applicationSupportRoot + QStringLiteral("/kestrove/local-agent/grok/") + key;
}

// The folder comes first, then the file, then the environment, so an environment is returned only
// once the profile it points to has been written. The error pointer may be null.
std::optional<QProcessEnvironment> LocalRuntimeService::prepareGrokEnvironment(
    const LocalRuntimeConnection &connection, const QString &modelID,
    const QString &applicationSupportRoot, const QProcessEnvironment &baseEnvironment,
    QString *error)
{
    QString root = applicationSupportRoot;
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty()) {
        if (error)
            *error = QStringLiteral("No folder for application data.");
        return std::nullopt;
    }
    const QString folder = profileFolder(connection, modelID, root);
    // The profile names the local token's variable: kept private like every folder of ours.
    if (!platform::AtomicFile::ensureDir(folder)) {
        if (error)
            *error = QStringLiteral("Could not create ") + folder;
        return std::nullopt;
    }
    // Replaced in one step: a Grok Build starting meanwhile reads the old or the new
    // profile, never half of one.
    if (!platform::AtomicFile::write(
            folder + QStringLiteral("/config.toml"), profileText(connection, modelID), error))
        return std::nullopt;

    // Changes go into a copy, leaving the caller's environment as it was.
    QProcessEnvironment env = baseEnvironment;
    env.insert(QStringLiteral("GROK_HOME"), folder);
    env.insert(QStringLiteral("KESTROVE_LOCAL_TOKEN"), localTokenValue);
    // Hosted-service keys and the API address inherited from the base are removed, so the child
    // receives only the local token from this function.
    for (const char *name : { "XAI_API_KEY", "GROK_CODE_XAI_API_KEY", "XAI_API_BASE_URL",
             "OPENAI_API_KEY", "ANTHROPIC_API_KEY" })
        env.remove(QLatin1String(name));
    return env;
}

// Takes GrokLocator's augmented environment as the base and passes the rest on unchanged.
std::optional<QProcessEnvironment> LocalRuntimeService::prepareGrokEnvironment(
    const LocalRuntimeConnection &connection, const QString &modelID,
    const QString &applicationSupportRoot, QString *error)
{
    return prepareGrokEnvironment(
        connection, modelID, applicationSupportRoot, GrokLocator::augmentedEnvironment(), error);
}

} // namespace kestrove::agents
