/*
 * Joins a recogniser, an audio source and a permission request into one dictation session.
 * toggle() asks for permission, then begin() starts the recogniser and after it the audio. Buffers
 * flow through the recogniser to onResult(), which hands the combined text to the callback kept
 * for the session. m_requestActive gates the audio path, while m_isListening is the state that
 * views see. A second toggle, a final result, a failure and a failed start all end in stop(),
 * which resets both.
 */
#include "platform/SpeechDictationController.h"

#include <QCoreApplication>
#include <QPointer>

namespace kestrove::platform {

namespace {

// This desktop asks no permission for the microphone: the answer is yes, on the next
// turn of the main loop as a system dialog would give it.
void grantedAtOnce(std::function<void(bool, std::optional<QString>)> completion)
{
    QMetaObject::invokeMethod(
        qApp, [completion = std::move(completion)] { completion(true, std::nullopt); },
        Qt::QueuedConnection);
}

} // namespace

SpeechDictationController::SpeechDictationController(QObject *parent)
    : SpeechDictationController([] { return SpeechRecognizer::forLocale(QLocale::system()); },
        [] { return AudioInput::microphone(); }, grantedAtOnce, parent)
{
}

SpeechDictationController::SpeechDictationController(RecognizerFactory recognizer,
    AudioFactory audio, PermissionRequest permissions, QObject *parent)
    : QObject(parent)
    , m_recognizer(recognizer ? recognizer() : nullptr)
    , m_audio(audio ? audio() : nullptr)
    , m_permissions(std::move(permissions))
{
    // Either factory may be missing or give null; begin() then reports that dictation is not
    // available.
    if (m_recognizer) {
        connect(m_recognizer.get(), &SpeechRecognizer::result, this,
            &SpeechDictationController::onResult);
        connect(m_recognizer.get(), &SpeechRecognizer::failed, this,
            &SpeechDictationController::onFailed);
    }
    if (m_audio) {
        // The tap: each buffer goes to the running request, and is dropped without one.
        connect(m_audio.get(), &AudioInput::audio, this, [this](const QByteArray &pcm) {
            if (m_requestActive && m_recognizer)
                m_recognizer->append(pcm);
        });
        // The session stays up here: the final result that follows endAudio() is what stops it, in
        // onResult().
        connect(m_audio.get(), &AudioInput::finished, this, [this] {
            if (m_requestActive && m_recognizer)
                m_recognizer->endAudio();
        });
    }
}

SpeechDictationController::~SpeechDictationController() = default;

void SpeechDictationController::setShowingError(bool showing)
{
    if (showing == m_isShowingError)
        return;
    m_isShowingError = showing;
    Q_EMIT errorChanged();
}

void SpeechDictationController::setListening(bool listening)
{
    if (listening == m_isListening)
        return;
    m_isListening = listening;
    Q_EMIT isListeningChanged();
}

void SpeechDictationController::showError(const QString &message)
{
    m_errorMessage = message;
    m_isShowingError = true;
    // Emitted even when an error is already showing, because the message may have changed.
    Q_EMIT errorChanged();
}

void SpeechDictationController::toggle(const QString &currentText)
{
    QPointer<SpeechDictationController> self(this);
    toggle(currentText, [self](const QString &text) {
        if (self)
            Q_EMIT self->textChanged(text);
    });
}

void SpeechDictationController::toggle(
    const QString &currentText, std::function<void(const QString &)> onTextChange)
{
    if (m_isListening) {
        stop();
        return;
    }
    // A toggle while the answer is pending is ignored, so there is at most one request at a time.
    if (m_isRequestingPermission)
        return;
    m_isRequestingPermission = true;
    QPointer<SpeechDictationController> self(this);
    m_permissions([self, currentText, onTextChange = std::move(onTextChange)](
                      bool granted, std::optional<QString> message) mutable {
        if (!self)
            return;
        self->m_isRequestingPermission = false;
        if (granted)
            self->begin(currentText, std::move(onTextChange));
        else
            self->showError(message.value_or(kAccessRequired));
    });
}

void SpeechDictationController::begin(
    const QString &currentText, std::function<void(const QString &)> onTextChange)
{
    if (!m_recognizer || !m_recognizer->isAvailable() || !m_audio) {
        showError(kNotAvailable);
        return;
    }
    // Must precede the two assignments below, since stop() clears the callback and, after a
    // running session, the base text.
    stop();
    m_baseText = currentText;
    m_updateText = std::move(onTextChange);
    // The recogniser and the request flag come before the audio, so that the first buffers already
    // have an utterance to go to.
    m_recognizer->start();
    m_requestActive = true;
    m_hasInputTap = true;
    QString error;
    if (!m_audio->start(&error)) {
        // Undoes the request. Listening was not yet set, so views get no isListeningChanged for a
        // failed start.
        stop();
        showError(kCouldNotStart + error);
        return;
    }
    setListening(true);
}

void SpeechDictationController::onResult(const QString &transcription, bool isFinal)
{
    // Built on the text saved by begin(), not on the last result: with base "Note", the partials
    // "hel" and "hello" give "Note hel" and then "Note hello".
    if (m_updateText)
        m_updateText(combinedText(m_baseText, transcription));
    if (isFinal)
        stop();
}

void SpeechDictationController::onFailed(const QString &message)
{
    // A failure that arrives after the session has ended shows no error.
    if (!m_isListening)
        return;
    stop();
    showError(message);
}

void SpeechDictationController::stop()
{
    const bool wasListening = m_isListening;
    // Cleared first, so that onFailed() ignores a failure reported while the audio and the
    // recogniser are being wound down.
    setListening(false);
    if (m_audio && m_audio->isRunning())
        m_audio->stop();
    m_hasInputTap = false;
    // Cancelled rather than ended with endAudio(), so that no final result follows for this
    // utterance.
    if (m_requestActive && m_recognizer)
        m_recognizer->cancel();
    m_requestActive = false;
    m_updateText = nullptr;
    if (wasListening)
        m_baseText.clear();
}

// Only the transcription is trimmed; the base keeps its own spacing. "Buy" and " milk " give "Buy
// milk", while "Buy\n" and "milk" give "Buy\nmilk" without an added space. A blank transcription
// returns the base unchanged.
QString SpeechDictationController::combinedText(const QString &base, const QString &transcription)
{
    const QString trimmed = transcription.trimmed();
    if (trimmed.isEmpty())
        return base;
    if (base.isEmpty())
        return trimmed;
    const QChar last = base.back();
    const bool endsInSpace = last == QLatin1Char(' ') || last == QLatin1Char('\t')
        || last == QLatin1Char('\n') || last == QLatin1Char('\r') || last.isSpace();
    return endsInSpace ? base + trimmed : base + QLatin1Char(' ') + trimmed;
}

} // namespace kestrove::platform
