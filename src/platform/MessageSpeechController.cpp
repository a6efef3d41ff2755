/*
 * Reads one entry aloud at a time and publishes its id while it does. The controller asks the
 * engine to speak, keeps the token it gets back, and clears the id when that token is reported as
 * ended. The engine turns the synthesiser's state changes into failed and ended signals for the
 * right token, with 0 meaning no reading.
 */
#include "platform/MessageSpeechController.h"

#include "platform/SpeechLibrary.h"

#include <QDebug>
#include <QPointer>

namespace kestrove::platform {

MessageSpeechController::MessageSpeechController(
    std::unique_ptr<SpeechEngine> engine, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
{
    // The unique_ptr owns the engine; a QObject parent would delete it a second time.
    m_engine->setParent(nullptr);
    // Queued, so that an end signalled while `speak` is still running is handled after its token
    // has been stored.
    connect(m_engine.get(), &SpeechEngine::ended, this, &MessageSpeechController::utteranceEnded,
        Qt::QueuedConnection);
    connect(
        m_engine.get(), &SpeechEngine::failed, this,
        [this](quint64 token) {
            // The engine emits failed before ended, and both are queued in that order, so the
            // token is still current here.
            if (token != 0 && token == m_currentToken)
                Q_EMIT readingFailed();
        },
        Qt::QueuedConnection);
}

MessageSpeechController::~MessageSpeechController() = default;

MessageSpeechController &MessageSpeechController::shared()
{
    // Never deleted, so the engine is not torn down during static destruction at exit.
    static auto *instance = new MessageSpeechController(std::make_unique<TextToSpeechEngine>());
    return *instance;
}

void MessageSpeechController::toggle(const QString &entryID, const QString &markdown)
{
    if (!m_speakingEntryID.isEmpty() && m_speakingEntryID == entryID) {
        stop();
        return;
    }
    const QString spoken = m_render ? m_render(markdown) : markdown.trimmed();
    // With nothing to say, a reading already under way carries on.
    if (spoken.isEmpty())
        return;
    // Stops the engine directly rather than through `stop()`, so the published id goes from the
    // old entry to the new one without turning empty in between.
    m_engine->stop();
    m_currentToken = m_engine->speak(spoken);
    setSpeakingEntryID(entryID);
}

void MessageSpeechController::stop()
{
    m_engine->stop();
    m_currentToken = 0;
    setSpeakingEntryID(QString());
}

QString MessageSpeechController::failureMessage()
{
    return QStringLiteral("This answer could not be read aloud: no speech voice or sound output "
                          "is available on this desktop.");
}

void MessageSpeechController::utteranceEnded(quint64 token)
{
    // A cancelled reading reports its end late, after the next one may have started:
    // only the end of the reading on screen clears the published id.
    if (token == 0 || token != m_currentToken)
        return;
    m_currentToken = 0;
    setSpeakingEntryID(QString());
}

void MessageSpeechController::setSpeakingEntryID(const QString &id)
{
    if (m_speakingEntryID == id)
        return;
    m_speakingEntryID = id;
    Q_EMIT speakingEntryIDChanged();
}

struct TextToSpeechEngine::Private
{
    std::unique_ptr<speech::Synthesizer> speech;
    // True once the speech library was asked for a synthesiser (it may have none).
    bool loaded = false;
    // Incremented before use, so the first token is 1 and 0 stays free.
    quint64 lastToken = 0;
    // The utterance the synthesiser is busy with, and the one asked for but not yet begun.
    quint64 speaking = 0;
    quint64 pending = 0;
};

TextToSpeechEngine::TextToSpeechEngine(QObject *parent)
    : SpeechEngine(parent)
    , d(std::make_unique<Private>())
{
}

TextToSpeechEngine::~TextToSpeechEngine() = default;

bool TextToSpeechEngine::isAvailable() const
{
    return d->speech && d->speech->state() != speech::Synthesizer::State::Error;
}

quint64 TextToSpeechEngine::speak(const QString &text)
{
    // The synthesiser is created on the first reading: loading it opens the sound server.
    if (!d->loaded) {
        // Set before the attempt: if no synthesiser comes back, later readings fail without trying
        // again.
        d->loaded = true;
        if (speech::Library *library = speech::Library::shared()) {
            // The callback may outlive this object; the guarded pointer then turns it into a
            // no-op.
            QPointer<TextToSpeechEngine> self(this);
            d->speech = library->synthesizer([self](speech::Synthesizer::State state) {
                if (self)
                    self->stateChanged(int(state));
            });
        }
    }
    const quint64 token = ++d->lastToken;
    if (!isAvailable()) {
        qDebug() << "read aloud: the speech engine is not available";
        // Deferred so that the caller has the token before either signal arrives.
        QMetaObject::invokeMethod(
            this,
            [this, token] {
                Q_EMIT failed(token);
                Q_EMIT ended(token);
            },
            Qt::QueuedConnection);
        return token;
    }
    // Set before `say`, so a state change reported during that call finds the reading.
    d->pending = token;
    d->speech->say(text);
    return token;
}

void TextToSpeechEngine::stop()
{
    if (d->speech)
        d->speech->stop();
    // A reading that never began ends with the stop.
    if (d->pending) {
        // Only a reading not yet begun is ended here; one that is sounding ends when the
        // synthesiser reports Ready or Error.
        const quint64 token = d->pending;
        d->pending = 0;
        QMetaObject::invokeMethod(
            this, [this, token] { Q_EMIT ended(token); }, Qt::QueuedConnection);
    }
}

void TextToSpeechEngine::stateChanged(int state)
{
    using State = speech::Synthesizer::State;
    switch (State(state)) {
    case State::Speaking:
        if (d->pending) {
            d->speaking = d->pending;
            d->pending = 0;
        }
        break;
    case State::Ready:
    case State::Error: {
        // The reading that had begun ends first. If token 1 is stopped and 2 requested before the
        // late Ready arrives, `speaking` is 1 and `pending` is 2: this ends 1 and leaves 2 waiting
        // for Speaking. With nothing begun, the pending reading is the one that ends.
        const quint64 token = d->speaking ? d->speaking : d->pending;
        d->speaking = 0;
        if (token == d->pending)
            d->pending = 0;
        if (token && State(state) == State::Error)
            Q_EMIT failed(token);
        if (token)
            Q_EMIT ended(token);
        break;
    }
    case State::Paused:
        break;
    }
}

} // namespace kestrove::platform
