#include "gateway/PersonalGatewaySecret.h"
#include "gateway/PersonalGatewayError.h"

#include <QByteArray>
#include <QUuid>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace kestrove::gateway {

QString description(PersonalGatewayError error)
{
    switch (error) {
    case PersonalGatewayError::invalidKeyName:
        return QStringLiteral("Enter a name for this site key.");
    case PersonalGatewayError::emptyScope:
        return QStringLiteral("Choose at least one project and one provider.");
    }
    return {};
}

QString PersonalGatewaySecret::generate()
{
    QByteArray bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1) {
        // Without the random source the UUID's own randomness is the best left.
        return QStringLiteral("ksv_") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    }
    return QStringLiteral("ksv_")
        + QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString PersonalGatewaySecret::hash(const QString &secret)
{
    const QByteArray bytes = secret.toUtf8();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(
        reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_LENGTH).toBase64());
}

bool PersonalGatewaySecret::constantTimeEqual(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    const qsizetype n = std::max(left.size(), right.size());
    unsigned accumulator = left.size() == right.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < left.size() ? static_cast<unsigned char>(left[i]) : 0u;
        const unsigned y = i < right.size() ? static_cast<unsigned char>(right[i]) : 0u;
        accumulator |= x ^ y;
    }
    return accumulator == 0;
}

} // namespace kestrove::gateway
