#include "platform/PocketSphinxRecognizer.h"

#include <QFile>

#include <pocketsphinx.h>

namespace kestrove::platform {

// The decoder and its configuration; touched only on the decoding thread.
class PocketSphinxRecognizer::Decoder
{
public:
    explicit Decoder(QString folder)
        : m_folder(std::move(folder))
    {
    }
    ~Decoder()
    {
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    bool load(QString *error)
    {
        if (m_decoder)
            return true;
        const QByteArray hmm = (m_folder + QStringLiteral("/en-us")).toLocal8Bit();
        const QByteArray lm = (m_folder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
        const QByteArray dict = (m_folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        m_config
            = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                "-dict", dict.constData(), "-logfn", "/dev/null", "-samprate", "16000", nullptr);
        if (m_config)
            m_decoder = ps_init(m_config);
        if (!m_decoder) {
            *error = QStringLiteral("The speech model could not be loaded.");
            return false;
        }
        return true;
    }

    bool startUtterance(QString *error)
    {
        if (!load(error))
            return false;
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = ps_start_utt(m_decoder) == 0;
        m_lastHypothesis.clear();
        if (!m_inUtterance)
            *error = QStringLiteral("The speech recogniser could not start.");
        return m_inUtterance;
    }

    // The best transcription so far when it changed.
    std::optional<QString> process(const QByteArray &pcm)
    {
        if (!m_inUtterance)
            return std::nullopt;
        m_pending.append(pcm);
        const qsizetype samples = m_pending.size() / 2;
        if (samples == 0)
            return std::nullopt;
        ps_process_raw(m_decoder, reinterpret_cast<const int16 *>(m_pending.constData()),
            size_t(samples), FALSE, FALSE);
        m_pending.remove(0, samples * 2);
        const QString hypothesis = currentHypothesis();
        if (hypothesis == m_lastHypothesis)
            return std::nullopt;
        m_lastHypothesis = hypothesis;
        return hypothesis;
    }

    QString finish()
    {
        if (!m_inUtterance)
            return m_lastHypothesis;
        ps_end_utt(m_decoder);
        m_inUtterance = false;
        m_pending.clear();
        return currentHypothesis();
    }

    void drop()
    {
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = false;
        m_pending.clear();
    }

private:
    QString currentHypothesis() const
    {
        int32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        return text ? QString::fromUtf8(text) : QString();
    }

    QString m_folder;
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    bool m_inUtterance = false;
    QByteArray m_pending;
    QString m_lastHypothesis;
};

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder, QObject *parent)
    : SpeechRecognizer(parent)
    , m_modelFolder(std::move(modelFolder))
    , m_decoder(std::make_shared<Decoder>(m_modelFolder))
{
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("speech-recognition"));
    m_thread.start();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    m_utterance.fetch_add(1);
    m_thread.quit();
    m_thread.wait();
}

bool PocketSphinxRecognizer::isAvailable() const
{
    return QFile::exists(m_modelFolder + QStringLiteral("/en-us/mdef"))
        && QFile::exists(m_modelFolder + QStringLiteral("/en-us.lm.bin"))
        && QFile::exists(m_modelFolder + QStringLiteral("/cmudict-en-us.dict"));
}

void PocketSphinxRecognizer::post(std::function<void(Decoder &)> work)
{
    std::shared_ptr<Decoder> decoder = m_decoder;
    QMetaObject::invokeMethod(
        m_worker, [decoder, work = std::move(work)] { work(*decoder); }, Qt::QueuedConnection);
}

void PocketSphinxRecognizer::report(
    int utterance, const QString &text, bool isFinal, const QString &error)
{
    // Runs on the decoding thread; the signal is delivered on the recogniser's own thread.
    QPointer<PocketSphinxRecognizer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, utterance, text, isFinal, error] {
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
    const int utterance = m_utterance.fetch_add(1) + 1;
    post([this, utterance](Decoder &decoder) {
        QString error;
        if (!decoder.startUtterance(&error))
            report(utterance, {}, false, error);
    });
}

void PocketSphinxRecognizer::append(const QByteArray &pcm)
{
    const int utterance = m_utterance.load();
    post([this, utterance, pcm](Decoder &decoder) {
        if (m_utterance.load() != utterance)
            return;
        if (const auto hypothesis = decoder.process(pcm))
            report(utterance, *hypothesis, false, {});
    });
}

void PocketSphinxRecognizer::endAudio()
{
    const int utterance = m_utterance.load();
    post([this, utterance](Decoder &decoder) {
        if (m_utterance.load() != utterance)
            return;
        report(utterance, decoder.finish(), true, {});
    });
}

void PocketSphinxRecognizer::cancel()
{
    m_utterance.fetch_add(1);
    post([](Decoder &decoder) { decoder.drop(); });
}

} // namespace kestrove::platform
