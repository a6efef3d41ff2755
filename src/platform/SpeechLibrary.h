#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {

// The sound system, the offline recogniser and the speech synthesiser live in a library of
// their own, loaded the first time dictation or read-aloud is used: Qt Multimedia,
// pocketsphinx and Qt TextToSpeech pull in dozens of shared objects (PulseAudio, codecs,
// BLAS, LAPACK, the Fortran runtime) that a window which never speaks does not need to load.
// The interfaces are plain classes so that the library needs nothing of the program's own
// code; the program's `PocketSphinxRecognizer`, `MicrophoneInput` and `TextToSpeechEngine`
// wrap them.
namespace speech {

// One pocketsphinx decoder and its configuration. Used from one thread at a time.
class Decoder
{
public:
    virtual ~Decoder() = default;
    // Loads the model on first use; false with the reason when it cannot.
    virtual bool startUtterance(QString *error) = 0;
    // The best transcription so far when it changed.
    virtual std::optional<QString> process(const QByteArray &pcm) = 0;
    // Ends the utterance and gives its final transcription.
    virtual QString finish() = 0;
    // Ends the utterance without a result.
    virtual void drop() = 0;
};

// The default microphone at 16 kHz mono signed 16-bit. Audio arrives on the thread that
// created the capture.
class Capture
{
public:
    virtual ~Capture() = default;
    // False with the reason when the input cannot start.
    virtual bool start(QString *error, std::function<void(const QByteArray &pcm)> onAudio) = 0;
    virtual void stop() = 0;
};

// The desktop's speech synthesiser. State changes arrive on the thread that created it.
class Synthesizer
{
public:
    enum class State { Ready, Speaking, Paused, Error };
    virtual ~Synthesizer() = default;
    virtual State state() const = 0;
    virtual void say(const QString &text) = 0;
    virtual void stop() = 0;
};

class Library
{
public:
    virtual ~Library() = default;
    virtual std::unique_ptr<Decoder> decoder(const QString &modelFolder) = 0;
    virtual std::unique_ptr<Capture> microphone() = 0;
    virtual std::unique_ptr<Synthesizer> synthesizer(
        std::function<void(Synthesizer::State)> stateChanged)
        = 0;

    // The library, loaded on the first call and kept for the life of the process; null
    // when it cannot be loaded (the reason is logged once).
    static Library *shared();
};

} // namespace speech
} // namespace kestrove::platform

#define KestroveSpeechLibrary_iid "org.kestrove.SpeechLibrary/1"
Q_DECLARE_INTERFACE(kestrove::platform::speech::Library, KestroveSpeechLibrary_iid)
