#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrove::platform {

// What the read-aloud controller needs of a speech engine: speak a plain text, stop at
// once, and say when an utterance ended (finished or cancelled). Every `speak` returns a
// token of its own; `ended` names the token of the utterance that ended, so a late report
// of an earlier, cancelled utterance can be told apart from the current one. An utterance
// that could not be spoken at all (no synthesiser, no sound) reports `failed` before its
// end.
class SpeechEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechEngine() override = default;

    virtual quint64 speak(const QString &text) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void ended(quint64 token);
    void failed(quint64 token);
};

// The one read-aloud controller of the process: reads one answer at a time and publishes
// which transcript entry is being read. Main thread only.
class MessageSpeechController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString speakingEntryID READ speakingEntryID NOTIFY speakingEntryIDChanged FINAL)
public:
    // The process-wide controller, over the desktop's speech engine (created on first use).
    static MessageSpeechController &shared();

    // A controller over another engine (tests).
    explicit MessageSpeechController(
        std::unique_ptr<SpeechEngine> engine, QObject *parent = nullptr);
    ~MessageSpeechController() override;

    QString speakingEntryID() const { return m_speakingEntryID; }
    // Starts reading the entry, or stops it when it is the one being read. An answer with
    // nothing to say changes nothing, also while another one is read.
    Q_INVOKABLE void toggle(const QString &entryID, const QString &markdown);
    // Silences any reading at once.
    Q_INVOKABLE void stop();

    SpeechEngine &engine() const { return *m_engine; }

    // Turns an answer's Markdown into the plain text that is spoken (empty: nothing to
    // say). The application installs the transcript's renderer; until then the text is
    // spoken as it is, trimmed.
    using TextRenderer = std::function<QString(const QString &markdown)>;
    void setTextRenderer(TextRenderer renderer) { m_render = std::move(renderer); }

    // What the user is told when a reading could not be spoken.
    static QString failureMessage();

Q_SIGNALS:
    void speakingEntryIDChanged();
    // The reading on screen could not be spoken; `failureMessage()` says so.
    void readingFailed();

private:
    void setSpeakingEntryID(const QString &id);
    void utteranceEnded(quint64 token);

    std::unique_ptr<SpeechEngine> m_engine;
    TextRenderer m_render;
    QString m_speakingEntryID;
    // The token of the utterance that `m_speakingEntryID` stands for (0: none).
    quint64 m_currentToken = 0;
};

// The desktop's speech synthesiser (QTextToSpeech, flite on Debian), from the speech
// library loaded on the first reading. It needs a sound server; without one (or without
// the library) it reports every utterance as failed and ended at once.
class TextToSpeechEngine final : public SpeechEngine
{
    Q_OBJECT
public:
    explicit TextToSpeechEngine(QObject *parent = nullptr);
    ~TextToSpeechEngine() override;

    quint64 speak(const QString &text) override;
    void stop() override;

    // True when the synthesiser loaded and is ready to speak.
    bool isAvailable() const;

private:
    void stateChanged(int state);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrove::platform
