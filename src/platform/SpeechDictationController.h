#pragma once

#include "platform/SpeechRecognizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {

// Dictation into a text field: the words spoken are added after the text the field held
// when dictation began, every partial result replacing the previous one. Each composer
// owns one. Main thread only.
class SpeechDictationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged FINAL)
    Q_PROPERTY(
        bool isShowingError READ isShowingError WRITE setShowingError NOTIFY errorChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged FINAL)
public:
    using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>()>;
    using AudioFactory = std::function<std::unique_ptr<AudioInput>()>;
    // Asks for the permissions dictation needs; answers granted, or not with a message.
    using PermissionRequest
        = std::function<void(std::function<void(bool granted, std::optional<QString> message)>)>;

    static inline const QString kNotAvailable
        = QStringLiteral("Speech recognition is not currently available.");
    static inline const QString kCouldNotStart = QStringLiteral("Could not start the microphone: ");
    static inline const QString kAccessRequired
        = QStringLiteral("Microphone and speech-recognition access are required for dictation.");

    // The recogniser for the user's locale and the default microphone.
    explicit SpeechDictationController(QObject *parent = nullptr);
    SpeechDictationController(RecognizerFactory recognizer, AudioFactory audio,
        PermissionRequest permissions, QObject *parent = nullptr);
    ~SpeechDictationController() override;

    bool isListening() const { return m_isListening; }
    bool isShowingError() const { return m_isShowingError; }
    void setShowingError(bool showing);
    QString errorMessage() const { return m_errorMessage; }

    // Stops a running dictation; otherwise asks for permission and starts one.
    void toggle(const QString &currentText, std::function<void(const QString &)> onTextChange);
    // The same for views: the new field text arrives through `textChanged`.
    Q_INVOKABLE void toggle(const QString &currentText);
    Q_INVOKABLE void stop();

    static QString combinedText(const QString &base, const QString &transcription);

Q_SIGNALS:
    void isListeningChanged();
    void errorChanged();
    void textChanged(const QString &text);

private:
    void begin(const QString &currentText, std::function<void(const QString &)> onTextChange);
    void onResult(const QString &transcription, bool isFinal);
    void onFailed(const QString &message);
    void showError(const QString &message);
    void setListening(bool listening);

    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<AudioInput> m_audio;
    PermissionRequest m_permissions;
    bool m_isListening = false;
    bool m_isShowingError = false;
    QString m_errorMessage;
    bool m_requestActive = false;
    QString m_baseText;
    std::function<void(const QString &)> m_updateText;
    bool m_hasInputTap = false;
    bool m_isRequestingPermission = false;
};

} // namespace kestrove::platform
