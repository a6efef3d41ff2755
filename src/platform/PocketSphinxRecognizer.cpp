/*
 * Feeds PCM to a decoder on a worker thread and returns its hypotheses as signals. Calls to start,
 * append, endAudio and cancel queue their work through post, so the decoder sees them in call
 * order, and report queues the outcome back. Audio and results carry an utterance number that is
 * compared with the atomic m_utterance, so those of a superseded utterance are dropped.
 */
#include "platform/PocketSphinxRecognizer.h"

#include "platform/SpeechLibrary.h"

#include <QFile>

namespace kestrove::platform {

// Touched only on the decoding thread.
struct PocketSphinxRecognizer::Decoding
{
    explicit Decoding(QString folder)
        : folder(std::move(folder))
    {
    }

    bool startUtterance(QString *error)
    {
        // A failed load leaves this null, so the next utterance tries again; a loaded decoder is
        // reused.
        if (!decoder) {
            if (speech::Library *library = speech::Library::shared())
                decoder = library->decoder(folder);
            if (!decoder) {
                *error = QStringLiteral("The speech model could not be loaded.");
                return false;
            }
        }
        return decoder->startUtterance(error);
    }

    QString folder;
    std::unique_ptr<speech::Decoder> decoder;
};

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder, QObject *parent)
    : SpeechRecognizer(parent)
    , m_modelFolder(std::move(modelFolder))
    , m_decoding(std::make_shared<Decoding>(m_modelFolder))
{
    // Every composer has a recogniser; its thread starts with the first utterance.
    m_worker = new QObject;
    // The worker has no parent because Qt refuses to move a parented object to another thread.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("speech-recognition"));
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    // Makes queued audio work skip decoding; the wait below then lets a running step, which uses
    // this object, finish before the members go.
    m_utterance.fetch_add(1);
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    } else {
        // The thread never ran, so its finished signal cannot free the worker.
        delete m_worker;
    }
}

bool PocketSphinxRecognizer::isAvailable() const
{
    // The library comes last, so missing model files answer false without loading it.
    return QFile::exists(m_modelFolder + QStringLiteral("/en-us/mdef"))
        && QFile::exists(m_modelFolder + QStringLiteral("/en-us.lm.bin"))
        && QFile::exists(m_modelFolder + QStringLiteral("/cmudict-en-us.dict"))
        && speech::Library::shared();
}

void PocketSphinxRecognizer::post(std::function<void(Decoding &)> work)
{
    if (!m_thread.isRunning())
        m_thread.start();
    std::shared_ptr<Decoding> decoding = m_decoding;
    QMetaObject::invokeMethod(
        m_worker, [decoding, work = std::move(work)] { work(*decoding); }, Qt::QueuedConnection);
}

void PocketSphinxRecognizer::report(
    int utterance, const QString &text, bool isFinal, const QString &error)
{
    // Runs on the decoding thread; the signal is delivered on the recogniser's own thread.
    QPointer<PocketSphinxRecognizer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, utterance, text, isFinal, error] {
            // Checked again on delivery: if utterance 3 is cancelled while its result is queued,
            // the counter is 4 and the result is dropped.
            if (!self || self->m_utterance.load() != utterance)
                return;
            if (!error.isEmpty())
                Q_EMIT self->failed(error);
            else
                Q_EMIT self->result(text, isFinal);
        },
        Qt::QueuedConnection);
}

void PocketSphinxRecognizer::start()
{
    // fetch_add returns the old value, so the first utterance is 1.
    const int utterance = m_utterance.fetch_add(1) + 1;
    post([this, utterance](Decoding &decoding) {
        QString error;
        if (!decoding.startUtterance(&error))
            report(utterance, {}, false, error);
    });
}

void PocketSphinxRecognizer::append(const QByteArray &pcm)
{
    const int utterance = m_utterance.load();
    post([this, utterance, pcm](Decoding &decoding) {
        // The decoder is null here when loading it failed in start.
        if (m_utterance.load() != utterance || !decoding.decoder)
            return;
        if (const auto hypothesis = decoding.decoder->process(pcm))
            report(utterance, *hypothesis, false, {});
    });
}

void PocketSphinxRecognizer::endAudio()
{
    const int utterance = m_utterance.load();
    post([this, utterance](Decoding &decoding) {
        if (m_utterance.load() != utterance)
            return;
        // The number stays the same, so this final result still passes the check in report;
        // without a decoder its text is empty.
        report(utterance, decoding.decoder ? decoding.decoder->finish() : QString(), true, {});
    });
}

void PocketSphinxRecognizer::cancel()
{
    // Raised before posting, so audio still queued is skipped and the drop comes sooner.
    m_utterance.fetch_add(1);
    post([](Decoding &decoding) {
        if (decoding.decoder)
            decoding.decoder->drop();
    });
}

} // namespace kestrove::platform
