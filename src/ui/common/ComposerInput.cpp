/*
 * The shared prompt box: one text, which typing and dictation both change through `setText`, and a
 * dictation controller made on the first `dictation()` call. The controller's signals feed that
 * text and `stateChanged`, the signal most of the box's properties notify through. Return and the
 * microphone button enter through `handleReturn` and `toggleDictation`; what sending means is left
 * to subclasses through `submit`.
 */
#include "ui/common/ComposerInput.h"

#include "platform/SpeechDictationController.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace kestrove::ui::composer {

namespace {

ComposerInput::DictationFactory &dictationFactory()
{
    // Starts empty, so `makeDictation` falls back to a plain controller until a factory is set.
    static ComposerInput::DictationFactory factory;
    return factory;
}

} // namespace

ComposerInput::ComposerInput(QObject *parent)
    : QObject(parent)
{
    // `sendEnabled` and its neighbours have no signal of their own for a text edit, so each edit
    // is passed on.
    connect(this, &ComposerInput::textChanged, this, &ComposerInput::stateChanged);
}

// Defined here, where the controller's type is complete, as the `unique_ptr` needs to delete it.
ComposerInput::~ComposerInput() = default;

void ComposerInput::setDictationFactory(DictationFactory factory)
{
    dictationFactory() = std::move(factory);
}

std::unique_ptr<platform::SpeechDictationController> ComposerInput::makeDictation()
{
    return dictationFactory() ? dictationFactory()()
                              : std::make_unique<platform::SpeechDictationController>();
}

void ComposerInput::setText(const QString &text)
{
    // Stops a binding or the controller echoing the same text from signalling again.
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

platform::SpeechDictationController &ComposerInput::dictation()
{
    if (!m_dictation) {
        m_dictation = makeDictation();
        connect(m_dictation.get(), &platform::SpeechDictationController::isListeningChanged, this,
            &ComposerInput::stateChanged);
        connect(m_dictation.get(), &platform::SpeechDictationController::errorChanged, this,
            &ComposerInput::stateChanged);
        connect(m_dictation.get(), &platform::SpeechDictationController::textChanged, this,
            &ComposerInput::setText);
    }
    return *m_dictation;
}

bool ComposerInput::listening() const
{
    // Reads the pointer, not `dictation()`, so that showing the button's state does not create a
    // controller.
    return m_dictation && m_dictation->isListening();
}

QString ComposerInput::microphoneHelp() const
{
    return listening() ? QStringLiteral("Stop voice dictation")
                       : QStringLiteral("Start voice dictation");
}

bool ComposerInput::showingDictationError() const
{
    return m_dictation && m_dictation->isShowingError();
}

void ComposerInput::setShowingDictationError(bool showing)
{
    if (m_dictation)
        m_dictation->setShowingError(showing);
}

QString ComposerInput::dictationError() const
{
    return m_dictation ? m_dictation->errorMessage() : QString();
}

bool ComposerInput::handleReturn(int modifiers, bool inputMethodComposing)
{
    if (inputMethodComposing) {
        QGuiApplication::inputMethod()->commit();
        return true;
    }
    if (modifiers & Qt::ShiftModifier)
        return false;
    // The key counts as taken whatever `submit` does with the text.
    submit();
    return true;
}

void ComposerInput::toggleDictation()
{
    dictation().toggle(m_text);
    Q_EMIT focusRequested();
}

void ComposerInput::stopDictation()
{
    if (m_dictation)
        m_dictation->stop();
}

} // namespace kestrove::ui::composer
