/*
 * Drives the dictation controller with a recogniser, an audio source and a permission request that
 * the tests pass in. toggle() takes the field's text and a callback; a result comes back through
 * the callback as that text joined with the transcription, so the tests keep a local field and
 * watch it change. One test plays a recording through PocketSphinx, while the others that dictate
 * use scripted results and need no microphone.
 */
#include "platform/PocketSphinxRecognizer.h"
#include "platform/SpeechDictationController.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestrove::platform;

namespace {

const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// A recording played as if it came from the microphone, in 1024-frame buffers.
class RecordingInput final : public AudioInput
{
public:
    explicit RecordingInput(QByteArray pcm, QString failure = {})
        : m_pcm(std::move(pcm))
        , m_failure(std::move(failure))
    {
    }
    // A non-empty failure text makes the start fail with that text and leaves the input stopped.
    // Otherwise the first buffer is only queued, so start() has returned before any audio arrives.
    bool start(QString *error) override
    {
        if (!m_failure.isEmpty()) {
            *error = m_failure;
            return false;
        }
        m_running = true;
        m_offset = 0;
        QTimer::singleShot(0, this, [this] { feed(); });
        return true;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

private:
    // Emits one buffer per turn of the event loop and queues itself again, which lets results and
    // stops be handled in between. At the end of the data it emits finished() and queues nothing
    // more, but m_running stays true until stop(). Empty data goes straight to finished().
    void feed()
    {
        // A call queued before stop() still arrives after it; this check keeps it silent.
        if (!m_running)
            return;
        if (m_offset >= m_pcm.size()) {
            Q_EMIT finished();
            return;
        }
        // mid() returns a shorter piece when less than a full buffer is left, so the tail of the
        // recording is not lost.
        Q_EMIT audio(m_pcm.mid(m_offset, kBufferBytes));
        m_offset += kBufferBytes;
        QTimer::singleShot(0, this, [this] { feed(); });
    }

    QByteArray m_pcm;
    QString m_failure;
    bool m_running = false;
    qsizetype m_offset = 0;
};

// A recogniser that reports what the test tells it to.
class ScriptedRecognizer final : public SpeechRecognizer
{
public:
    bool isAvailable() const override { return m_available; }
    void start() override { ++starts; }
    void append(const QByteArray &) override { }
    void endAudio() override { }
    void cancel() override { ++cancels; }
    // Directly connected slots run before the emit returns, which is why a test can check the
    // field on the line after say().
    void say(const QString &text, bool isFinal) { Q_EMIT result(text, isFinal); }
    void fail(const QString &message) { Q_EMIT failed(message); }

    bool m_available = true;
    int starts = 0;
    int cancels = 0;
};

// Answers yes inside the request itself, so the controller is already listening when toggle()
// returns.
SpeechDictationController::PermissionRequest granted()
{
    return [](auto completion) { completion(true, std::nullopt); };
}

} // namespace

TEST(SpeechDictation, CombinedTextAddsOneBlankOnlyWhereNeeded)
{
    // The transcription is trimmed at both ends while the base stays as it is. A blank goes
    // between them only if the base is not empty and does not already end in white space: "Hello"
    // needs one, "Hello\n" does not. A transcription of blanks alone adds nothing.
    const struct
    {
        const char *base;
        const char *transcription;
        const char *expected;
    } cases[] = {
        { "Hello", "  world  ", "Hello world" },
        { "Hello ", "world", "Hello world" },
        { "Hello\n", "world", "Hello\nworld" },
        { "", "  hi", "hi" },
        { "Hello", "   ", "Hello" },
        { "  padded", "x", "  padded x" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeechDictationController::combinedText(
                      QString::fromUtf8(c.base), QString::fromUtf8(c.transcription)),
            QString::fromUtf8(c.expected))
            << c.base << "|" << c.transcription;
}

TEST(SpeechDictation, DebiansRecordingIsTranscribedAfterTheFieldsText)
{
    QFile file(kGoForward);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "pocketsphinx-testdata is not installed";
    const QByteArray pcm = file.readAll();
    SpeechDictationController dictation([] { return std::make_unique<PocketSphinxRecognizer>(); },
        [pcm] { return std::make_unique<RecordingInput>(pcm); }, granted());

    QString field = QStringLiteral("Hello");
    dictation.toggle(field, [&field](const QString &text) { field = text; });
    EXPECT_TRUE(dictation.isListening());
    // Recognition is CPU work: on a busy machine it takes many times its usual second, and
    // the wait ends as soon as it is done.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return !dictation.isListening(); }, 180000));
    EXPECT_EQ(field, QStringLiteral("Hello go forward ten meters"));
    EXPECT_FALSE(dictation.isShowingError());
}

TEST(SpeechDictation, PartialResultsReplaceEachOtherAndNothingArrivesAfterAStop)
{
    // The controller owns this object through the factory's unique_ptr, and the raw pointer is
    // kept only to script it. A second call of the factory would give the object two owners, so
    // the test relies on one recogniser serving both dictations.
    auto *recognizer = new ScriptedRecognizer;
    SpeechDictationController dictation(
        [recognizer] { return std::unique_ptr<SpeechRecognizer>(recognizer); },
        [] { return std::make_unique<RecordingInput>(QByteArray()); }, granted());
    QString field = QStringLiteral("Open");
    dictation.toggle(field, [&field](const QString &text) { field = text; });
    recognizer->say(QStringLiteral("set"), false);
    EXPECT_EQ(field, QStringLiteral("Open set"));
    recognizer->say(QStringLiteral("settings"), false);
    EXPECT_EQ(field, QStringLiteral("Open settings"));

    // A press while listening stops the dictation. The result and the failure sent after it play
    // the part of answers already on their way, and neither may change the field or show an error.
    dictation.toggle(field, [&field](const QString &text) { field = text; });
    EXPECT_FALSE(dictation.isListening());
    recognizer->say(QStringLiteral("settings now"), false);
    recognizer->fail(QStringLiteral("late"));
    EXPECT_EQ(field, QStringLiteral("Open settings"));
    EXPECT_FALSE(dictation.isShowingError());

    // A final result ends the dictation; the next one starts from the field as it is.
    dictation.toggle(field, [&field](const QString &text) { field = text; });
    // The base is now "Open settings", taken at the last toggle, so "please" is added to it and
    // does not replace "settings".
    recognizer->say(QStringLiteral("please"), true);
    EXPECT_FALSE(dictation.isListening());
    EXPECT_EQ(field, QStringLiteral("Open settings please"));
}

TEST(SpeechDictation, FailuresAreShownWithTheirMessages)
{
    {
        // A factory that returns null counts as recognition being unavailable.
        SpeechDictationController dictation([] { return nullptr; },
            [] { return std::make_unique<RecordingInput>(QByteArray()); }, granted());
        dictation.toggle(QString(), [](const QString &) {});
        EXPECT_TRUE(dictation.isShowingError());
        EXPECT_EQ(dictation.errorMessage(),
            QStringLiteral("Speech recognition is not currently available."));
    }
    {
        SpeechDictationController dictation([] { return std::make_unique<ScriptedRecognizer>(); },
            [] {
                // The input refuses to start with this text, and the controller puts its own words
                // in front of it.
                return std::make_unique<RecordingInput>(
                    QByteArray(), QStringLiteral("No audio input device is available."));
            },
            granted());
        dictation.toggle(QString(), [](const QString &) {});
        EXPECT_FALSE(dictation.isListening());
        EXPECT_EQ(dictation.errorMessage(),
            QStringLiteral("Could not start the microphone: No audio input device is available."));
    }
    {
        SpeechDictationController dictation([] { return std::make_unique<ScriptedRecognizer>(); },
            [] { return std::make_unique<RecordingInput>(QByteArray()); },
            [](auto completion) { completion(false, std::nullopt); });
        // Permission is refused without a text of its own, so the controller shows
        // kAccessRequired.
        dictation.toggle(QString(), [](const QString &) {});
        EXPECT_EQ(dictation.errorMessage(), SpeechDictationController::kAccessRequired);
    }
    // Only US English has a recogniser here.
    EXPECT_EQ(SpeechRecognizer::forLocale(QLocale(QLocale::German, QLocale::Germany)), nullptr);
    EXPECT_NE(
        SpeechRecognizer::forLocale(QLocale(QLocale::English, QLocale::UnitedStates)), nullptr);
}

TEST(SpeechDictation, ASecondPressWhilePermissionIsAskedIsIgnored)
{
    // Stores the completions without calling them, which keeps the permission question open across
    // both presses.
    std::vector<std::function<void(bool, std::optional<QString>)>> asked;
    auto *recognizer = new ScriptedRecognizer;
    SpeechDictationController dictation(
        [recognizer] { return std::unique_ptr<SpeechRecognizer>(recognizer); },
        [] { return std::make_unique<RecordingInput>(QByteArray()); },
        [&asked](auto completion) { asked.push_back(std::move(completion)); });
    dictation.toggle(QString(), [](const QString &) {});
    dictation.toggle(QString(), [](const QString &) {});
    ASSERT_EQ(asked.size(), 1u);
    // The answer to the only question must start the recogniser once. Had the second press counted
    // as a stop, the controller would not be listening now.
    asked.front()(true, std::nullopt);
    EXPECT_TRUE(dictation.isListening());
    EXPECT_EQ(recognizer->starts, 1);
}
