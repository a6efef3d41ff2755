#pragma once

#include "platform/SpeechRecognizer.h"

class QAudioSource;
class QIODevice;

namespace kestrove::platform {

// The default microphone through Qt Multimedia, at 16 kHz mono signed 16-bit.
class MicrophoneInput final : public AudioInput
{
    Q_OBJECT
public:
    explicit MicrophoneInput(QObject *parent = nullptr);
    ~MicrophoneInput() override;

    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_source != nullptr; }

private:
    QAudioSource *m_source = nullptr;
    QIODevice *m_device = nullptr;
};

} // namespace kestrove::platform
