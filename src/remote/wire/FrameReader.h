#pragma once

#include "remote/wire/RemoteCrypto.h"
#include "remote/wire/RemoteEnvelope.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace kestrove::remote {

// Why reading a stream stopped: a bad length or box, a tag that did not verify, or a
// plaintext that is no envelope.
struct FrameReadFailure
{
    std::optional<RemoteCryptoError> cryptoError;
    std::optional<CipherError> cipherError;
    QString decodeError; // set when the plaintext did not decode

    QString description() const;
};

// The stream rule every reader of sealed frames follows, host and client alike: chunks are
// appended as they arrive; each whole frame (4-byte length, then that many bytes) is
// opened and decoded in order; a frame split over chunks is handed on when its last byte
// arrives. A bad length stops reading and leaves the buffer as it was; when opening or
// decoding fails, that frame's bytes are already gone. Frames are consumed by moving an
// offset, so a chunk holding many frames costs time linear in its size.
class FrameReader
{
public:
    void append(const QByteArray &chunk);

    // Opens and decodes every whole frame now buffered, handing each envelope on in
    // order. Stops at the first failure and returns it.
    std::optional<FrameReadFailure> read(
        const QByteArray &key, const std::function<void(RemoteEnvelope &&)> &deliver);

    // Bytes received but not yet consumed.
    qsizetype buffered() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
};

} // namespace kestrove::remote
