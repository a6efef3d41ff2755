/*
 * Records the default audio input as 16 kHz mono 16-bit samples and passes each block to a
 * callback as it arrives. start() opens the source and ties its device's readyRead to the
 * callback; stop() ends the recording and clears both pointers, after which start() can be called
 * again.
 */
#include "speech/SpeechPlugin.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace kestrove::speech {

namespace {

constexpr int kSampleRate = 16000;
// Buffers of 1024 frames.
constexpr int kBufferBytes = 1024 * 2;

class MicrophoneCapture final : public platform::speech::Capture
{
public:
    ~MicrophoneCapture() override { stop(); }

    bool start(QString *error, std::function<void(const QByteArray &)> onAudio) override
    {
        // Ends a capture that is still running, so its source does not go on recording beside the
        // new one.
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            *error = QStringLiteral("No audio input device is available.");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            *error = QStringLiteral("The microphone does not record 16 kHz mono audio.");
            return false;
        }
        m_source = new QAudioSource(device, format);
        // Has to come before start(), as Qt ignores it later. 2048 bytes are 1024 two-byte
        // samples, or 64 ms at 16 kHz.
        m_source->setBufferSize(kBufferBytes);
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError) {
            *error = m_source->error() == QAudio::OpenError
                ? QStringLiteral("The audio input could not be opened.")
                : QStringLiteral("The audio input reported an error.");
            // Comes after the error text is chosen, because stop() clears m_source.
            stop();
            return false;
        }
        // With the source as context object, the connection ends when the source is deleted.
        QObject::connect(m_device, &QIODevice::readyRead, m_source,
            [device = m_device, onAudio = std::move(onAudio)] { onAudio(device->readAll()); });
        return true;
    }

    void stop() override
    {
        if (!m_source)
            return;
        m_source->stop();
        // Deferred, so that a stop() called from inside onAudio does not delete the source while
        // its device is still delivering readyRead.
        m_source->deleteLater();
        m_source = nullptr;
        m_device = nullptr;
    }

private:
    QAudioSource *m_source = nullptr;
    QIODevice *m_device = nullptr;
};

} // namespace

std::unique_ptr<platform::speech::Capture> SpeechPlugin::microphone()
{
    return std::make_unique<MicrophoneCapture>();
}

} // namespace kestrove::speech
