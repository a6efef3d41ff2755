#include "platform/MicrophoneInput.h"

#include "platform/PocketSphinxRecognizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace kestrove::platform {

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::forLocale(const QLocale &locale)
{
    // The offline model covers US English; a locale the user never set (C) speaks it too.
    const bool english
        = locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates;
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
    m_source = new QAudioSource(device, format, this);
    m_source->setBufferSize(kBufferBytes);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        *error = m_source->error() == QAudio::OpenError
            ? QStringLiteral("The audio input could not be opened.")
            : QStringLiteral("The audio input reported an error.");
        stop();
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, [this] {
        if (m_device)
            Q_EMIT audio(m_device->readAll());
    });
    return true;
}

void MicrophoneInput::stop()
{
    if (!m_source)
        return;
    m_source->stop();
    m_source->deleteLater();
    m_source = nullptr;
    m_device = nullptr;
}

} // namespace kestrove::platform
