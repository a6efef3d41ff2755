#include "remote/wire/RemoteCrypto.h"

#include "platform/CryptoLibrary.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <memory>
#include <pthread.h>

namespace kestrove::remote {

QString errorDescription(RemoteCryptoError error)
{
    switch (error) {
    case RemoteCryptoError::invalidKey:
        return QStringLiteral("The remote pairing key is invalid.");
    case RemoteCryptoError::invalidFrame:
        return QStringLiteral("The encrypted remote message is invalid.");
    case RemoteCryptoError::oversizedFrame:
        return QStringLiteral("The remote message is too large.");
    }
    return {};
}

QString errorDescription(CipherError error)
{
    switch (error) {
    case CipherError::authenticationFailure:
        return QStringLiteral("The message could not be authenticated.");
    case CipherError::cipherFailure:
        return QStringLiteral("The cipher failed.");
    }
    return {};
}

namespace {

using platform::crypto::Library;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// OpenSSL counts lengths in int; a box is at most 16 MiB, so every piece fits.
int intLength(qsizetype n)
{
    return int(n);
}

bool randomBytes(unsigned char *out, qsizetype size)
{
    Library *library = Library::shared();
    return library && library->randomBytes(out, size);
}

// Nonces come from a pool of random bytes per thread, refilled 4 KiB at a time: asking the
// generator for 12 bytes on every seal costs several times the sealing of a small message.
// Nonces are not secret (they travel in the clear); what matters is that none repeats, so
// a forked child never uses a pool filled before the fork.
std::atomic<quint64> g_forkGeneration { 0 };

void countFork()
{
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

bool nonceBytes(unsigned char *out)
{
    static const bool watchingForks = ::pthread_atfork(nullptr, nullptr, countFork) == 0;
    struct Pool
    {
        unsigned char bytes[4096];
        qsizetype used = sizeof(bytes);
        quint64 generation = 0;
    };
    if (!watchingForks)
        return randomBytes(out, RemoteCrypto::kNonceSize);
    // Each thread's pool is made the first time it draws a nonce: held in the program's
    // static thread storage, it would be zeroed on the creation of every thread of the
    // process, most of which never seal anything.
    thread_local std::unique_ptr<Pool> pool;
    if (!pool)
        pool = std::make_unique<Pool>();
    const quint64 generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (pool->generation != generation
        || pool->used + RemoteCrypto::kNonceSize > qsizetype(sizeof(pool->bytes))) {
        if (!randomBytes(pool->bytes, qsizetype(sizeof(pool->bytes))))
            return false;
        pool->used = 0;
        pool->generation = generation;
    }
    std::memcpy(out, pool->bytes + pool->used, RemoteCrypto::kNonceSize);
    pool->used += RemoteCrypto::kNonceSize;
    return true;
}

} // namespace

CryptoResult<QByteArray> RemoteCrypto::seal(QByteArrayView plaintext, QByteArrayView key)
{
    if (key.size() != kKeySize)
        return RemoteCryptoError::invalidKey;
    // The box is exactly 28 bytes longer than the plaintext, so an oversized one is
    // refused before anything is encrypted.
    if (plaintext.size() > kMaximumPlaintextSize)
        return RemoteCryptoError::oversizedFrame;
    Library *library = Library::shared();
    if (!library)
        return CipherError::cipherFailure;

    const qsizetype boxSize = kMinimumBoxSize + plaintext.size();
    QByteArray frame(kLengthSize + boxSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(frame.data());
    const quint32 length = quint32(boxSize);
    out[0] = (length >> 24) & 0xFF;
    out[1] = (length >> 16) & 0xFF;
    out[2] = (length >> 8) & 0xFF;
    out[3] = length & 0xFF;
    unsigned char *nonce = out + kLengthSize;
    unsigned char *ciphertext = nonce + kNonceSize;
    unsigned char *tag = ciphertext + plaintext.size();
    if (!nonceBytes(nonce))
        return CipherError::cipherFailure;

    if (!library->sealAes256Gcm(
            bytes(key), nonce, bytes(plaintext), intLength(plaintext.size()), ciphertext, tag))
        return CipherError::cipherFailure;
    return frame;
}

CryptoResult<QByteArray> RemoteCrypto::open(QByteArrayView box, QByteArrayView key)
{
    if (key.size() != kKeySize)
        return RemoteCryptoError::invalidKey;
    if (box.size() < kMinimumBoxSize || box.size() > kMaximumBoxSize)
        return RemoteCryptoError::invalidFrame;
    Library *library = Library::shared();
    if (!library)
        return CipherError::cipherFailure;

    const unsigned char *nonce = bytes(box);
    const unsigned char *ciphertext = nonce + kNonceSize;
    const qsizetype textSize = box.size() - kMinimumBoxSize;
    QByteArray plaintext(textSize, Qt::Uninitialized);
    switch (library->openAes256Gcm(bytes(key), nonce, ciphertext, intLength(textSize),
        ciphertext + textSize, reinterpret_cast<unsigned char *>(plaintext.data()))) {
    case Library::Opened::ok:
        return plaintext;
    case Library::Opened::authenticationFailure:
        return CipherError::authenticationFailure;
    case Library::Opened::cipherFailure:
        break;
    }
    return CipherError::cipherFailure;
}

CryptoResult<qsizetype> RemoteCrypto::frameLength(QByteArrayView header)
{
    if (header.size() != kLengthSize)
        return RemoteCryptoError::invalidFrame;
    const unsigned char *p = bytes(header);
    const quint32 length
        = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (length == 0 || length > quint32(kMaximumBoxSize))
        return RemoteCryptoError::oversizedFrame;
    return qsizetype(length);
}

QByteArray RemoteCrypto::makeKey()
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    // A key from a failed random source would be guessable; nothing may go on with it.
    if (!randomBytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize))
        qFatal("The system's secure random source failed.");
    return key;
}

} // namespace kestrove::remote
