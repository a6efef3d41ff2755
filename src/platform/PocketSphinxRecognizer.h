#pragma once

#include "platform/SpeechRecognizer.h"

#include <QPointer>
#include <QThread>

#include <atomic>

namespace kestrove::platform {

namespace speech {
class Decoder;
}

// US English recognition with pocketsphinx and its Debian model, offline. Decoding runs on
// a thread of its own; results come back to the recogniser's thread. The decoder comes
// from the speech library, loaded the first time an utterance starts.
class PocketSphinxRecognizer final : public SpeechRecognizer
{
    Q_OBJECT
public:
    static inline const QString kModelFolder
        = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

    explicit PocketSphinxRecognizer(QString modelFolder = kModelFolder, QObject *parent = nullptr);
    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override;
    void start() override;
    void append(const QByteArray &pcm) override;
    void endAudio() override;
    void cancel() override;

private:
    // The decoder, made on the decoding thread when the first utterance starts.
    struct Decoding;
    void post(std::function<void(Decoding &)> work);
    void report(int utterance, const QString &text, bool isFinal, const QString &error);

    QString m_modelFolder;
    QThread m_thread;
    QObject *m_worker = nullptr;
    std::shared_ptr<Decoding> m_decoding;
    std::atomic<int> m_utterance { 0 };
};

} // namespace kestrove::platform
