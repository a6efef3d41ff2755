/*
 * Saves and loads the gateway's files in one folder. write() is encode() followed by
 * writeEncoded(), which the job writer calls separately; read() hands back raw bytes and leaves
 * decoding to the caller.
 */
#include "gateway/PersonalGatewayStore.h"

#include "model/StrictJson.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/KeptAside.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace kestrove::gateway {

namespace {
Q_LOGGING_CATEGORY(lcStore, "kestrove.gateway.store")
}

PersonalGatewayStore PersonalGatewayStore::live()
{
    return PersonalGatewayStore(platform::AppPaths::dataDir());
}

QString PersonalGatewayStore::path(const QString &fileName) const
{
    return m_directory + QLatin1Char('/') + fileName;
}

QByteArray PersonalGatewayStore::encode(const QJsonValue &value)
{
    return model::encodeOrchestrationDocument(value);
}

void PersonalGatewayStore::write(const QJsonValue &value, const QString &fileName) const
{
    writeEncoded(encode(value), fileName);
}

void PersonalGatewayStore::writeEncoded(const QByteArray &bytes, const QString &fileName) const
{
    QString error;
    // Runs before each write, so a folder removed meanwhile is made again.
    if (!platform::AtomicFile::ensureDir(m_directory, platform::AtomicFile::kPrivateDirMode)) {
        qCWarning(lcStore, "kestrove Personal Gateway persistence failed: %s",
            qPrintable(QStringLiteral("cannot create folder ") + m_directory));
        return;
    }
    if (!platform::AtomicFile::write(path(fileName), bytes, &error))
        qCWarning(lcStore, "kestrove Personal Gateway persistence failed: %s", qPrintable(error));
}

std::optional<QByteArray> PersonalGatewayStore::read(const QString &fileName) const
{
    bool ok = false;
    QByteArray bytes = platform::AtomicFile::read(path(fileName), &ok);
    // The flag decides, not the length of the bytes, so an empty result with `ok` set still counts
    // as read.
    if (!ok)
        return std::nullopt;
    return bytes;
}

bool PersonalGatewayStore::moveAside(const QString &fileName) const
{
    const QString kept = platform::AtomicFile::moveAside(path(fileName));
    // An empty name alone does not mean failure: if no file exists there was nothing to keep, and
    // the result is true without a report. Only a file still in place gives false.
    if (kept.isEmpty() && QFileInfo::exists(path(fileName))) {
        qCWarning(lcStore, "kestrove Personal Gateway could not keep the unreadable %s aside",
            qPrintable(fileName));
        return false;
    }
    if (!kept.isEmpty()) {
        qCWarning(lcStore, "kestrove Personal Gateway kept the unreadable %s as %s",
            qPrintable(fileName), qPrintable(kept));
        // Any name other than kJobsFile gets the settings wording, so a third file would need its
        // own text here.
        platform::KeptAside::report(fileName == kJobsFile
                ? QStringLiteral("Your Personal Gateway jobs")
                : QStringLiteral("Your Personal Gateway settings and site keys"),
            kept, QString());
    }
    return true;
}

} // namespace kestrove::gateway
