/*
 * Picks a recogniser for a locale and passes captured PCM on as audio signals. The capture is
 * obtained on the first start that succeeds in getting one and reused afterwards. m_running gates
 * both the signals and the stopping.
 */
#include "platform/MicrophoneInput.h"

#include "platform/PocketSphinxRecognizer.h"
#include "platform/SpeechLibrary.h"

#include <QPointer>

namespace kestrove::platform {

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::forLocale(const QLocale &locale)
{
    // The offline model covers US English; a locale the user never set (C) speaks it too.
    const bool english
        = locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates;
    // en_US and C pass; en_GB, for example, gets null, so callers must expect no recogniser.
    if (!english && locale.language() != QLocale::C)
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>();
}

std::unique_ptr<AudioInput> AudioInput::microphone()
{
    return std::make_unique<MicrophoneInput>();
}

MicrophoneInput::MicrophoneInput(QObject *parent)
    : AudioInput(parent)
{
}

MicrophoneInput::~MicrophoneInput()
{
    stop();
}

bool MicrophoneInput::start(QString *error)
{
    stop();
    if (!m_capture) {
        if (speech::Library *library = speech::Library::shared())
            m_capture = library->microphone();
        if (!m_capture) {
            *error = QStringLiteral("The audio input could not be opened.");
            return false;
        }
    }
    QPointer<MicrophoneInput> self(this);
    // m_running is still false during this call, so a chunk delivered before it returns is
    // dropped.
    m_running = m_capture->start(error, [self](const QByteArray &pcm) {
        if (self && self->m_running)
            Q_EMIT self->audio(pcm);
    });
    return m_running;
}

void MicrophoneInput::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a chunk delivered while the capture stops is not emitted.
    m_running = false;
    m_capture->stop();
}

} // namespace kestrove::platform
