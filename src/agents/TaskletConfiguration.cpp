/*
 * Checks, loads and saves the Tasklet webhook URL, which is kept as UTF-8 text in the secret
 * store. Saving does not check the form of the URL, so text that was loaded has to go through
 * validatedWebhookURL before use. The overloads without a store use the shared one.
 */
#include "agents/TaskletConfiguration.h"

#include "platform/SecretStore.h"

#include <QStringDecoder>

namespace kestrove::agents {

std::optional<QUrl> TaskletConfiguration::validatedWebhookURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // The host is checked separately, since a URL can be valid and still have none.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString TaskletConfiguration::loadWebhookURL(platform::SecretStore &store)
{
    QByteArray data;
    // A missing entry and a failed read both give a null string, so callers cannot tell them
    // apart.
    if (store.read(service, account, &data) != platform::SecretStore::Status::Ok)
        return {};
    return decodedWebhook(data);
}

QString TaskletConfiguration::decodedWebhook(const QByteArray &data)
{
    // Stateless: a stored value that ends inside a character is invalid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    return decoder.hasError() ? QString() : text;
}

QString TaskletConfiguration::loadWebhookURL()
{
    return loadWebhookURL(platform::SecretStore::shared());
}

bool TaskletConfiguration::saveWebhookURL(const QString &text, platform::SecretStore &store)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // Blank text means removal. Any status but Failed counts as success, so clearing an entry
        // that was not there succeeds too.
        const bool removed
            = store.remove(service, account) != platform::SecretStore::Status::Failed;
        if (removed)
            platform::SecretPresence::note(service, account, false);
        return removed;
    }
    const bool written
        = store.write(service, account, trimmed.toUtf8()) == platform::SecretStore::Status::Ok;
    // Presence is noted only after a successful write, so a failed one leaves the earlier note
    // standing.
    if (written)
        platform::SecretPresence::note(service, account, true);
    return written;
}

bool TaskletConfiguration::saveWebhookURL(const QString &text)
{
    return saveWebhookURL(text, platform::SecretStore::shared());
}

} // namespace kestrove::agents
