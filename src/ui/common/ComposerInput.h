#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestrove::platform {
class SpeechDictationController;
}

namespace kestrove::ui::composer {

// What every prompt box does alike, whichever agent it sends to: the field's text, the
// Return key, and dictation into the field. The local composer and the paired host's
// composer stand on it, so the field, its buttons and the microphone behave as one.
// Main thread only.
class ComposerInput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the prompt boxes' controllers.")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool listening READ listening NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString microphoneHelp READ microphoneHelp NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showingDictationError READ showingDictationError WRITE setShowingDictationError
            NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString dictationError READ dictationError NOTIFY stateChanged FINAL)
    // What the field and its buttons show, each box in its own words.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString stopHelp READ stopHelp CONSTANT FINAL)
    Q_PROPERTY(bool sendEnabled READ canSubmit NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString sendHelp READ sendHelp NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString sendSymbol READ sendSymbol NOTIFY stateChanged FINAL)

public:
    using DictationFactory = std::function<std::unique_ptr<platform::SpeechDictationController>()>;

    explicit ComposerInput(QObject *parent = nullptr);
    ~ComposerInput() override;

    // Every prompt box made after this call gets its dictation from `factory` (tests);
    // none restores the microphone.
    static void setDictationFactory(DictationFactory factory);
    // A dictation controller from the factory, else one on the microphone.
    static std::unique_ptr<platform::SpeechDictationController> makeDictation();

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Made on first use: the recogniser's language model is only loaded for someone who
    // dictates.
    platform::SpeechDictationController &dictation();
    bool listening() const;
    QString microphoneHelp() const;
    bool showingDictationError() const;
    void setShowingDictationError(bool showing);
    QString dictationError() const;

    virtual QString placeholder() const = 0;
    // While the agent works, the stop button.
    virtual bool showsStop() const = 0;
    virtual QString stopHelp() const = 0;
    virtual bool canSubmit() const = 0;
    virtual QString sendHelp() const = 0;
    virtual QString sendSymbol() const = 0;

    // Return in the prompt field: true when the box took the key (it sent, or found
    // nothing to send); false lets the field have it (Shift-Return breaks the line). While
    // an input method composes, Return ends the composition, as in every other editor: the
    // input method commits its text, and no line break or send follows.
    Q_INVOKABLE bool handleReturn(int modifiers, bool inputMethodComposing);
    Q_INVOKABLE virtual void submit() { }
    Q_INVOKABLE virtual void stopAgent() = 0;
    Q_INVOKABLE void toggleDictation();

Q_SIGNALS:
    void textChanged();
    void stateChanged();
    // The prompt field should take the keyboard focus.
    void focusRequested();

protected:
    // Ends a dictation in progress (before the text is sent or the box goes away).
    void stopDictation();

private:
    QString m_text;
    std::unique_ptr<platform::SpeechDictationController> m_dictation;
};

} // namespace kestrove::ui::composer
