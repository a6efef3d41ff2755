#include "platform/CryptoLibrary.h"

#include <QObject>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace kestrove::crypto {

namespace {

// Fetched once: an implicit fetch on every seal costs more than sealing a small message.
const EVP_CIPHER *aes256Gcm()
{
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

constexpr int kTagSize = 16;

} // namespace

// The root of the cryptography library.
class CryptoPlugin final : public QObject, public platform::crypto::Library
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestroveCryptoLibrary_iid)
    Q_INTERFACES(kestrove::platform::crypto::Library)

public:
    bool sealAes256Gcm(const unsigned char *key, const unsigned char *nonce,
        const unsigned char *in, int size, unsigned char *out, unsigned char *tag) override
    {
        const EVP_CIPHER *cipher = aes256Gcm();
        Context ctx(EVP_CIPHER_CTX_new());
        int written = 0;
        int finalWritten = 0;
        return cipher && ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, key, nonce, nullptr) == 1
            && EVP_EncryptUpdate(ctx.get(), out, &written, in, size) == 1
            && EVP_EncryptFinal_ex(ctx.get(), out + written, &finalWritten) == 1
            && written + finalWritten == size
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    }

    Opened openAes256Gcm(const unsigned char *key, const unsigned char *nonce,
        const unsigned char *in, int size, const unsigned char *tag, unsigned char *out) override
    {
        const EVP_CIPHER *cipher = aes256Gcm();
        Context ctx(EVP_CIPHER_CTX_new());
        if (!cipher || !ctx)
            return Opened::cipherFailure;
        // The tag is only read here, but OpenSSL's control call takes a mutable pointer.
        unsigned char expected[kTagSize];
        std::memcpy(expected, tag, kTagSize);
        int written = 0;
        int finalWritten = 0;
        if (EVP_DecryptInit_ex2(ctx.get(), cipher, key, nonce, nullptr) != 1
            || EVP_DecryptUpdate(ctx.get(), out, &written, in, size) != 1
            || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected) != 1)
            return Opened::cipherFailure;
        if (EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
            return Opened::authenticationFailure;
        return Opened::ok;
    }

    // Straight from this thread's public generator: RAND_bytes looks up a default engine
    // under a global lock on every call, which costs more than sealing a small message.
    bool randomBytes(unsigned char *out, qsizetype size) override
    {
        if (EVP_RAND_CTX *generator = RAND_get0_public(nullptr))
            return EVP_RAND_generate(generator, out, size_t(size), 0, 0, nullptr, 0) == 1;
        return RAND_bytes(out, int(size)) == 1;
    }

    bool verifyEd25519(
        QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message) override
    {
        EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(publicKey.data()), size_t(publicKey.size()));
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // OpenSSL wants a pointer even for an empty message.
        static const unsigned char nothing = 0;
        const bool ok = key && context
            && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
            && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()),
                   size_t(signature.size()),
                   message.data() ? reinterpret_cast<const unsigned char *>(message.data())
                                  : &nothing,
                   size_t(message.size()))
                == 1;
        EVP_MD_CTX_free(context);
        EVP_PKEY_free(key);
        return ok;
    }
};

} // namespace kestrove::crypto

#include "CryptoPlugin.moc"
