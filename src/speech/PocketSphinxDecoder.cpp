/*
 * Turns 16 kHz 16-bit samples into text with PocketSphinx. The first startUtterance() loads the
 * model, which then serves the later utterances; process() feeds audio and reports the text when
 * it changes; finish() ends the utterance and returns its final text, while drop() ends it without
 * a result. m_inUtterance guards the decoder calls, so audio passed before a successful
 * startUtterance() is ignored.
 */
#include "speech/SpeechPlugin.h"

#include <pocketsphinx.h>

namespace kestrove::speech {

namespace {

class PocketSphinxDecoder final : public platform::speech::Decoder
{
public:
    explicit PocketSphinxDecoder(QString folder)
        : m_folder(std::move(folder))
    {
    }
    ~PocketSphinxDecoder() override
    {
        // Both pointers stay null until load() runs, so an object that was never started frees
        // nothing.
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    bool startUtterance(QString *error) override
    {
        if (!load(error))
            return false;
        // PocketSphinx refuses to start an utterance while another is open, so the open one is
        // ended first.
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = ps_start_utt(m_decoder) == 0;
        m_lastHypothesis.clear();
        if (!m_inUtterance)
            *error = QStringLiteral("The speech recogniser could not start.");
        return m_inUtterance;
    }

    std::optional<QString> process(const QByteArray &pcm) override
    {
        if (!m_inUtterance)
            return std::nullopt;
        // A block may end in the middle of a sample, so bytes are collected here and only whole
        // samples are decoded. Five bytes give two samples; four bytes are removed and the fifth
        // waits to be joined by the next block.
        m_pending.append(pcm);
        const qsizetype samples = m_pending.size() / 2;
        if (samples == 0)
            return std::nullopt;
        ps_process_raw(m_decoder, reinterpret_cast<const int16 *>(m_pending.constData()),
            size_t(samples), FALSE, FALSE);
        m_pending.remove(0, samples * 2);
        const QString hypothesis = currentHypothesis();
        // Unchanged text counts as no news. As startUtterance() clears m_lastHypothesis, an empty
        // first result is not reported either.
        if (hypothesis == m_lastHypothesis)
            return std::nullopt;
        m_lastHypothesis = hypothesis;
        return hypothesis;
    }

    QString finish() override
    {
        // Without an open utterance, for instance after drop(), the answer is the last text
        // process() reported, or an empty string if there was none.
        if (!m_inUtterance)
            return m_lastHypothesis;
        ps_end_utt(m_decoder);
        m_inUtterance = false;
        m_pending.clear();
        // Read after ps_end_utt(), which completes the search over the audio fed so far, so the
        // text can differ from the last one process() returned.
        return currentHypothesis();
    }

    void drop() override
    {
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = false;
        m_pending.clear();
    }

private:
    bool load(QString *error)
    {
        if (m_decoder)
            return true;
        // The three paths are kept in named variables because cmd_ln_init() gets raw pointers into
        // them, which must stay valid during the call.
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

    QString currentHypothesis() const
    {
        int32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        // PocketSphinx returns null while it has no hypothesis. The text belongs to the decoder,
        // so it is copied.
        return text ? QString::fromUtf8(text) : QString();
    }

    QString m_folder;
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    bool m_inUtterance = false;
    QByteArray m_pending;
    QString m_lastHypothesis;
};

} // namespace

std::unique_ptr<platform::speech::Decoder> SpeechPlugin::decoder(const QString &modelFolder)
{
    return std::make_unique<PocketSphinxDecoder>(modelFolder);
}

} // namespace kestrove::speech
