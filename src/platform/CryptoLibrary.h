#pragma once

#include <QByteArrayView>
#include <QtPlugin>

namespace kestrove::platform::crypto {

// The program's cryptography (OpenSSL's libcrypto) lives in a library of its own, loaded the
// first time a remote message is sealed or opened, a key is made or an update's signature
// is checked, so that start-up neither maps nor relocates libcrypto.
class Library
{
public:
    virtual ~Library() = default;

    // AES-256-GCM under the 32-byte `key` with the 12-byte `nonce` and no associated data:
    // `size` bytes from `in` to as many at `out`, and the 16-byte tag at `tag`.
    virtual bool sealAes256Gcm(const unsigned char *key, const unsigned char *nonce,
        const unsigned char *in, int size, unsigned char *out, unsigned char *tag)
        = 0;
    enum class Opened { ok, cipherFailure, authenticationFailure };
    // The reverse: `size` bytes from `in` to `out`, checked against the 16-byte `tag`.
    virtual Opened openAes256Gcm(const unsigned char *key, const unsigned char *nonce,
        const unsigned char *in, int size, const unsigned char *tag, unsigned char *out)
        = 0;
    // `size` bytes from the secure random source; false when it fails.
    virtual bool randomBytes(unsigned char *out, qsizetype size) = 0;
    // Whether `signature` (64 bytes) is the Ed25519 signature of `message` under the raw
    // 32-byte `publicKey`.
    virtual bool verifyEd25519(
        QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message)
        = 0;

    // The library, loaded on the first call; null when it cannot be loaded.
    static Library *shared();
};

} // namespace kestrove::platform::crypto

#define KestroveCryptoLibrary_iid "org.kestrove.CryptoLibrary/1"
Q_DECLARE_INTERFACE(kestrove::platform::crypto::Library, KestroveCryptoLibrary_iid)
