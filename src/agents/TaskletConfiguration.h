#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrove::platform {
class SecretStore;
}

namespace kestrove::agents {

// The Tasklet inbound webhook: validated as an HTTPS URL and kept in the secret store.
class TaskletConfiguration
{
public:
    static inline const QString service = QStringLiteral("com.local.Lumtrace.tasklet");
    static inline const QString account = QStringLiteral("inbound-webhook");

    // The trimmed text as a URL when it is https (any letter case) with a host.
    static std::optional<QUrl> validatedWebhookURL(const QString &text);

    // The stored bytes as text, or "" when they are not UTF-8.
    static QString decodedWebhook(const QByteArray &data);

    // The stored webhook text, or "" when there is none, the read fails or it is not UTF-8.
    // A blocking read: from a worker thread (see platform::SecretStore).
    static QString loadWebhookURL();
    static QString loadWebhookURL(platform::SecretStore &store);

    // Stores the trimmed text, replacing the stored value in place so that a failed write
    // keeps the old one; a blank text removes the webhook. True when the store now holds
    // what was asked. Does not validate.
    static bool saveWebhookURL(const QString &text);
    static bool saveWebhookURL(const QString &text, platform::SecretStore &store);
};

} // namespace kestrove::agents
