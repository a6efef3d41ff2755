#pragma once

#include "platform/SpeechRecognizer.h"

namespace kestrove::platform {

namespace speech {
class Capture;
}

// The default microphone through Qt Multimedia, at 16 kHz mono signed 16-bit. The capture
// comes from the speech library, loaded when the microphone first starts.
class MicrophoneInput final : public AudioInput
{
    Q_OBJECT
public:
    explicit MicrophoneInput(QObject *parent = nullptr);
    ~MicrophoneInput() override;

    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

private:
    std::unique_ptr<speech::Capture> m_capture;
    bool m_running = false;
};

} // namespace kestrove::platform
