/*
 * Speaks text through QTextToSpeech and reports its progress in the speech library's own State
 * values. stateOf() translates both for state() and for the change signal, so a caller that asks
 * and one that listens see the same states.
 */
#include "speech/SpeechPlugin.h"

#include <QTextToSpeech>

namespace kestrove::speech {

namespace {

using State = platform::speech::Synthesizer::State;

State stateOf(QTextToSpeech::State state)
{
    switch (state) {
    case QTextToSpeech::Ready:
        return State::Ready;
    case QTextToSpeech::Speaking:
        return State::Speaking;
    case QTextToSpeech::Paused:
        return State::Paused;
    case QTextToSpeech::Error:
        break;
    }
    return State::Error;
}

// Qt's synthesiser, with the flite engine when it is installed.
class TextToSpeechSynthesizer final : public platform::speech::Synthesizer
{
public:
    explicit TextToSpeechSynthesizer(std::function<void(State)> stateChanged)
    {
        const QStringList engines = QTextToSpeech::availableEngines();
        // Naming an engine that is not installed would give no working speech, so the list is
        // checked first; otherwise Qt picks its default engine.
        m_speech = engines.contains(QStringLiteral("flite"))
            ? std::make_unique<QTextToSpeech>(QStringLiteral("flite"))
            : std::make_unique<QTextToSpeech>();
        // The engine is both sender and context, so the connection ends with it. The callback is
        // called unchecked and must not be empty. States reached while the engine was being
        // constructed are not reported; state() gives them.
        QObject::connect(m_speech.get(), &QTextToSpeech::stateChanged, m_speech.get(),
            [stateChanged = std::move(stateChanged)](
                QTextToSpeech::State state) { stateChanged(stateOf(state)); });
    }

    State state() const override { return stateOf(m_speech->state()); }
    void say(const QString &text) override { m_speech->say(text); }
    void stop() override { m_speech->stop(); }

private:
    std::unique_ptr<QTextToSpeech> m_speech;
};

} // namespace

std::unique_ptr<platform::speech::Synthesizer> SpeechPlugin::synthesizer(
    std::function<void(State)> stateChanged)
{
    return std::make_unique<TextToSpeechSynthesizer>(std::move(stateChanged));
}

} // namespace kestrove::speech
