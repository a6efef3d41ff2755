#pragma once

#include "model/ProviderModelOption.h"
#include "model/RawValue.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QObject;

namespace kestrove::platform {
class UserDefaults;
}

namespace kestrove::agents {

// The kinds of local model server.
// Stored as "automatic", "ollama", "lm_studio" and "custom".
enum class LocalRuntimeKind { automatic, ollama, lmStudio, custom };

// "Auto-detect", "Ollama", "LM Studio" or "OpenAI-compatible".
QString displayLabel(LocalRuntimeKind kind);

} // namespace kestrove::agents

namespace kestrove::model {
KESTROVE_DECLARE_RAW_VALUES(agents::LocalRuntimeKind)
}

namespace kestrove::agents {

// The server that answered.
struct LocalRuntimeConnection
{
    LocalRuntimeKind kind = LocalRuntimeKind::ollama;
    QString name;
    QUrl baseURL; // the OpenAI-compatible API base (for Ollama its "/v1")
    QList<model::ProviderModelOption> models;

    bool operator==(const LocalRuntimeConnection &) const = default;
};

// The published result of detection.
class LocalRuntimeStatus
{
public:
    struct Unavailable
    {
        QString message;
        bool operator==(const Unavailable &) const = default;
    };
    struct Checking
    {
        bool operator==(const Checking &) const = default;
    };

    static LocalRuntimeStatus unavailable(QString message);
    static LocalRuntimeStatus ready(LocalRuntimeConnection connection);
    static LocalRuntimeStatus checking();

    bool isReady() const { return std::holds_alternative<LocalRuntimeConnection>(m_value); }
    bool isChecking() const { return std::holds_alternative<Checking>(m_value); }
    bool isUnavailable() const { return std::holds_alternative<Unavailable>(m_value); }
    // Only when ready.
    const LocalRuntimeConnection *connection() const
    {
        return std::get_if<LocalRuntimeConnection>(&m_value);
    }
    // Only when unavailable.
    std::optional<QString> message() const;

    // "Not detected", "Looking for runtimes…" or "Ollama · 3 models".
    QString label() const;

    bool operator==(const LocalRuntimeStatus &) const = default;

private:
    std::variant<Unavailable, LocalRuntimeConnection, Checking> m_value = Checking {};
};

enum class LocalRuntimeError { invalidURL, insecureRemoteURL, noModels };
QString description(LocalRuntimeError error);

// Finds a local model server (Ollama, LM Studio, any OpenAI-compatible server), reads its
// model list, and writes the isolated Grok Build profile through which the local
// provider drives one of its models. Stateless.
class LocalRuntimeService
{
public:
    static constexpr int kProbeTimeoutMs = 2500;

    static inline const QString kindKey = QStringLiteral("localRuntimeKind.v1");
    static inline const QString baseURLKey = QStringLiteral("localRuntimeBaseURL.v1");
    // Placeholder credential: local servers bill nothing, but the profile needs a key
    // variable to name.
    static inline const QString localTokenValue = QStringLiteral("kestrove-onsite-unbilled-keys");

    // One candidate server.
    struct Probe
    {
        LocalRuntimeKind kind = LocalRuntimeKind::ollama;
        QString name;
        QUrl discoveryURL;
        QUrl apiBaseURL;

        bool operator==(const Probe &) const = default;
    };
    using ProbesResult = std::variant<QList<Probe>, LocalRuntimeError>;
    using UrlResult = std::variant<QUrl, LocalRuntimeError>;
    using ModelsResult = std::variant<QList<model::ProviderModelOption>, QString>;
    using StatusCompletion = std::function<void(const LocalRuntimeStatus &)>;

    static LocalRuntimeKind configuredKind(platform::UserDefaults &defaults);
    static LocalRuntimeKind configuredKind();
    static QString configuredURL(platform::UserDefaults &defaults);

    static ProbesResult candidateProbes(LocalRuntimeKind kind, const QString &configuredURL);
    static UrlResult validatedBaseURL(const QString &text);
    // Plain http is allowed only for these hosts: "localhost", names ending in ".local",
    // and IP literals in the loopback, private, link-local or unique-local ranges.
    static bool isPrivateOrLoopback(const QString &host);

    // The model list of one answer body, or an error text.
    static ModelsResult parseModels(const QByteArray &data, LocalRuntimeKind kind);

    // Builds the candidates for the stored kind and URL and tries them one after the
    // other; `completion` runs once, on the thread of `network`, with the final status.
    static void detect(LocalRuntimeKind kind, const QString &configuredURL,
        QNetworkAccessManager *network, StatusCompletion completion);
    static void probe(QList<Probe> candidates, int index, QNetworkAccessManager *network,
        std::optional<QString> lastError, StatusCompletion completion,
        int timeoutMs = kProbeTimeoutMs);

    // The folder that holds the profile of one model of one server. Each model has its
    // own, so sessions of different models never share (or overwrite) a profile.
    static QString profileFolder(const LocalRuntimeConnection &connection, const QString &modelID,
        const QString &applicationSupportRoot);
    // The text of "config.toml" for one model.
    static QByteArray profileText(const LocalRuntimeConnection &connection, const QString &modelID);
    static QString escapedTomlString(const QString &value);

    // Writes the profile atomically and returns the environment Grok Build must run
    // with; nullopt (and `error`) when the profile cannot be written. An empty root
    // means the user's data folder.
    static std::optional<QProcessEnvironment> prepareGrokEnvironment(
        const LocalRuntimeConnection &connection, const QString &modelID,
        const QString &applicationSupportRoot, const QProcessEnvironment &baseEnvironment,
        QString *error = nullptr);
    static std::optional<QProcessEnvironment> prepareGrokEnvironment(
        const LocalRuntimeConnection &connection, const QString &modelID,
        const QString &applicationSupportRoot = QString(), QString *error = nullptr);
};

} // namespace kestrove::agents
