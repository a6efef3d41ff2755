#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

namespace kestrove::remote {

// The failures of sealing and framing, with the texts a user may see.
enum class RemoteCryptoError { invalidKey, invalidFrame, oversizedFrame };
QString errorDescription(RemoteCryptoError error);

// The cipher's own failures, kept apart from RemoteCryptoError: a tag that does not
// verify (another key, an altered byte) is not a framing fault, and readers tell the two
// apart.
enum class CipherError { authenticationFailure, cipherFailure };
QString errorDescription(CipherError error);

// A value, or the one failure that stopped the operation.
template <typename T> class CryptoResult
{
public:
    CryptoResult(T value)
        : m_value(std::move(value))
    {
    }
    CryptoResult(RemoteCryptoError error)
        : m_value(error)
    {
    }
    CryptoResult(CipherError error)
        : m_value(error)
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_value); }
    const T &value() const { return std::get<T>(m_value); }
    T take() { return std::move(std::get<T>(m_value)); }
    std::optional<RemoteCryptoError> error() const
    {
        if (const auto *e = std::get_if<RemoteCryptoError>(&m_value))
            return *e;
        return std::nullopt;
    }
    std::optional<CipherError> cipherError() const
    {
        if (const auto *e = std::get_if<CipherError>(&m_value))
            return *e;
        return std::nullopt;
    }
    QString errorText() const
    {
        if (const auto e = error())
            return errorDescription(*e);
        if (const auto e = cipherError())
            return errorDescription(*e);
        return {};
    }

private:
    std::variant<T, RemoteCryptoError, CipherError> m_value;
};

// Every remote-control message is sealed with AES-256-GCM under the 32-byte pairing key
// itself: a fresh random 12-byte nonce, the ciphertext, the 16-byte tag, no associated
// data. On a byte stream the sealed box follows its length as 4 big-endian bytes.
class RemoteCrypto
{
public:
    static constexpr qsizetype kKeySize = 32;
    static constexpr qsizetype kNonceSize = 12;
    static constexpr qsizetype kTagSize = 16;
    static constexpr qsizetype kLengthSize = 4;
    static constexpr qsizetype kMinimumBoxSize = kNonceSize + kTagSize;
    static constexpr qsizetype kMaximumBoxSize = 16 * 1024 * 1024;
    static constexpr qsizetype kMaximumPlaintextSize = kMaximumBoxSize - kMinimumBoxSize;

    // A whole frame: the box's length, then the box.
    static CryptoResult<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key);
    // One sealed box without its length (a frame's bytes after the first four, or one
    // relay binary message).
    static CryptoResult<QByteArray> open(QByteArrayView box, QByteArrayView key);
    // The box length that the first four bytes of a frame announce.
    static CryptoResult<qsizetype> frameLength(QByteArrayView header);
    // 32 bytes from the system's secure random source.
    static QByteArray makeKey();
};

} // namespace kestrove::remote
