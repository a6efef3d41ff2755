#pragma once

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

namespace kestrove::platform {

// A speech recogniser for one language: one utterance at a time, fed 16 kHz mono signed
// 16-bit audio; reports the best transcription so far after each piece of audio and a
// final one when the audio ends. Results arrive on the thread that owns the recogniser.
class SpeechRecognizer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the recogniser cannot work now (its model is missing).
    virtual bool isAvailable() const = 0;
    // Begins a new utterance; results of an earlier one are no longer reported.
    virtual void start() = 0;
    virtual void append(const QByteArray &pcm) = 0;
    // No more audio for this utterance: a final result follows.
    virtual void endAudio() = 0;
    // Drops the utterance; nothing more is reported for it.
    virtual void cancel() = 0;

    // The recogniser for a locale: offline pocketsphinx for US English; none otherwise.
    static std::unique_ptr<SpeechRecognizer> forLocale(const QLocale &locale);

Q_SIGNALS:
    void result(const QString &transcription, bool isFinal);
    void failed(const QString &message);
};

// A source of 16 kHz mono signed 16-bit audio: the microphone, or a recording in tests.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr int kSampleRate = 16000;
    // Buffers of 1024 frames.
    static constexpr int kBufferBytes = 1024 * 2;

    // False with the reason when the input cannot start.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The default microphone.
    static std::unique_ptr<AudioInput> microphone();

Q_SIGNALS:
    void audio(const QByteArray &pcm);
    // The input has no more audio (a recording that ended; a microphone never ends).
    void finished();
};

} // namespace kestrove::platform
