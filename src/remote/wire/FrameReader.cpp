#include "remote/wire/FrameReader.h"

namespace kestrove::remote {

QString FrameReadFailure::description() const
{
    if (cryptoError)
        return errorDescription(*cryptoError);
    if (cipherError)
        return errorDescription(*cipherError);
    return decodeError;
}

void FrameReader::append(const QByteArray &chunk)
{
    // Consumed bytes are dropped only once they are at least half of the buffer, so
    // every byte is moved a bounded number of times however the frames fall.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset >= m_buffer.size() / 2)) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(chunk);
}

std::optional<FrameReadFailure> FrameReader::read(
    const QByteArray &key, const std::function<void(RemoteEnvelope &&)> &deliver)
{
    while (buffered() >= RemoteCrypto::kLengthSize) {
        const qsizetype start = m_offset;
        // Peek at the length first so a frame still arriving is not copied out yet.
        const QByteArrayView view(m_buffer.constData() + m_offset, buffered());
        CryptoResult<qsizetype> length
            = RemoteCrypto::frameLength(view.first(RemoteCrypto::kLengthSize));
        if (!length.ok())
            return FrameReadFailure { length.error(), std::nullopt, {} };
        const qsizetype frameSize = RemoteCrypto::kLengthSize + length.value();
        if (buffered() < frameSize)
            return std::nullopt;
        m_offset = start + frameSize;
        CryptoResult<QByteArray> plaintext
            = RemoteCrypto::open(view.sliced(RemoteCrypto::kLengthSize, length.value()), key);
        if (!plaintext.ok())
            return FrameReadFailure { plaintext.error(), plaintext.cipherError(), {} };
        QString why;
        std::optional<RemoteEnvelope> envelope = RemoteEnvelope::decode(plaintext.value(), &why);
        if (!envelope)
            return FrameReadFailure { std::nullopt, std::nullopt,
                why.isEmpty() ? QStringLiteral("not an envelope") : why };
        deliver(std::move(*envelope));
    }
    return std::nullopt;
}

} // namespace kestrove::remote
