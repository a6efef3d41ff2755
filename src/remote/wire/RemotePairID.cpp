/*
 * Derives a name from a key by hashing, so the same key gives the same name without being part of
 * it.
 */
#include "remote/wire/RemotePairID.h"

#include <QCryptographicHash>

namespace kestrove::remote {

QString remotePairID(const QByteArray &key)
{
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).left(16);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace kestrove::remote
