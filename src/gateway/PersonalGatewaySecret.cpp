/*
 * Creates, hashes and compares site-key secrets, and supplies the messages shown for errors in
 * setting up a key.
 */
#include "gateway/PersonalGatewaySecret.h"
#include "gateway/PersonalGatewayError.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace kestrove::gateway {

QString description(PersonalGatewayError error)
{
    switch (error) {
    case PersonalGatewayError::invalidKeyName:
        return QStringLiteral("Enter a name for this site key.");
    case PersonalGatewayError::emptyScope:
        return QStringLiteral("Choose at least one project and one provider.");
    }
    // Reached only by a value outside the enumerators above.
    return {};
}

QString PersonalGatewaySecret::generate()
{
    // The system's secure random source, as a key must come from.
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange() counts in 32-bit words, so 32 bytes are 8 words; a length that is not a multiple
    // of 4 would leave its last bytes unset.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / qsizetype(sizeof(quint32)));
    return QStringLiteral("ksv_")
        + QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString PersonalGatewaySecret::hash(const QString &secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

bool PersonalGatewaySecret::constantTimeEqual(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    const qsizetype n = std::max(left.size(), right.size());
    // Unequal lengths must count by themselves: a missing byte is read as 0, so "a" and "a"
    // followed by a NUL would otherwise match.
    unsigned accumulator = left.size() == right.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < left.size() ? static_cast<unsigned char>(left[i]) : 0u;
        const unsigned y = i < right.size() ? static_cast<unsigned char>(right[i]) : 0u;
        // Differences are gathered without an early exit.
        accumulator |= x ^ y;
    }
    return accumulator == 0;
}

} // namespace kestrove::gateway
