#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::gateway {

// The gateway's data folder and its file writer. Files are pretty-printed JSON with sorted
// keys, written atomically with mode 0600 from the temporary file's creation, in a 0700 folder.
class PersonalGatewayStore
{
public:
    static inline const QString kConfigurationFile = QStringLiteral("personal-gateway.json");
    static inline const QString kJobsFile = QStringLiteral("personal-gateway-jobs.json");

    explicit PersonalGatewayStore(QString directory)
        : m_directory(std::move(directory))
    {
    }

    // The running application's folder: the application data folder ("kestrove").
    static PersonalGatewayStore live();

    const QString &directory() const { return m_directory; }
    QString path(const QString &fileName) const;

    // Never fails towards the caller: a failure is logged and the old file stays. Safe to
    // call from any thread (the job list is written from a worker).
    void write(const QJsonValue &value, const QString &fileName) const;
    static QByteArray encode(const QJsonValue &value);
    void writeEncoded(const QByteArray &bytes, const QString &fileName) const;

    // The file's bytes, or nothing when it is missing or unreadable.
    std::optional<QByteArray> read(const QString &fileName) const;
    // Keeps a file that failed to decode beside the original before anything replaces it.
    // False when it is still in place (the caller must then not write over it).
    bool moveAside(const QString &fileName) const;

private:
    QString m_directory;
};

} // namespace kestrove::gateway
