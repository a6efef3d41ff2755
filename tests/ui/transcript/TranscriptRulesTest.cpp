// The pane's rules, the inline Markdown renderer and the read-aloud controller.
#include "TranscriptFixture.h"

#include "model/ResponseFormatting.h"
#include "ui/common/ConversationPaneRules.h"
#include "ui/common/InlineMarkdown.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kestrove;
using namespace kestrove::ui;
using kestrove::ui::transcript::testing::FakeSpeechEngine;

namespace {

// Checks the inspector's width rules, the inline Markdown renderer and the read-aloud controller,
// all without a window. The speech tests put a fake engine behind the controller, then end or fail
// its readings by number and run the event loop before they look at the result. The last two tests
// use the desktop's synthesiser instead, one pointed at a sound server that does not exist and one
// at a PulseAudio server it starts itself. Both change environment variables, which the whole
// process shares.
TEST(ConversationPaneRules, InspectorPlacementAndWidths)
{
    using namespace ConversationPaneRules;
    EXPECT_FALSE(docksInspector(839.9));
    EXPECT_TRUE(docksInspector(840));
    struct Case
    {
        double pane, stored, docked;
    };
    // The stored width is held between 320 and 48 % of the pane: 620 in a pane of 840 becomes 840
    // × 0.48 = 403.2, in a pane of 1000 it becomes 480, and 200 is raised to 320.
    for (const Case &c : { Case { 840, 380, 380 }, Case { 840, 620, 403.2 },
             Case { 1000, 620, 480 }, Case { 1000, 200, 320 } })
        EXPECT_DOUBLE_EQ(dockedInspectorWidth(c.pane, c.stored), c.docked)
            << c.pane << " " << c.stored;
    // The three results fit the pane's width less 36, held between 300 and 400: 803.9 is cut to
    // 400, 284 is raised to 300, and 364 stands.
    EXPECT_DOUBLE_EQ(floatingInspectorWidth(839.9), 400);
    EXPECT_DOUBLE_EQ(floatingInspectorWidth(320), 300);
    EXPECT_DOUBLE_EQ(floatingInspectorWidth(400), 364);
    // The drag measures from where it began: each change applies the whole movement once.
    EXPECT_DOUBLE_EQ(draggedInspectorWidth(400, -50), 450);
    // Moving left widens. The start is still 400, so the result is 460 and not 450 + 60.
    EXPECT_DOUBLE_EQ(draggedInspectorWidth(400, -60), 460);
    // The limits of a drag: 400 - 200 = 200 is raised to 320, and 400 + 400 = 800 below is cut to
    // 620.
    EXPECT_DOUBLE_EQ(draggedInspectorWidth(400, 200), 320);
    EXPECT_DOUBLE_EQ(draggedInspectorWidth(400, -400), 620);
    // The end counts as reached with up to 44 points left: 644 - 600 is 44, and one point more is
    // too far.
    EXPECT_TRUE(isAtLatest(644, 600));
    EXPECT_FALSE(isAtLatest(645, 600));
}

// The rich text of an answer's blocks, one after another.
QString toRichText(const QString &markdown)
{
    QString html;
    // Only the runs are joined; the kind of each block is dropped and nothing is put between
    // blocks, so the cases see inline syntax alone.
    for (const auto &block : model::ResponseFormatting::blocks(markdown))
        html += InlineMarkdown::toRichText(block.runs);
    return html;
}

TEST(InlineMarkdown, InlineSyntaxBecomesEscapedRichText)
{
    struct Case
    {
        const char *markdown;
        const char *contains;
        // Must not appear in the result: the raw marker, or a tag that should have been escaped or
        // refused.
        const char *absent;
    };
    // Refused links (javascript:, file:) keep their label and lose the anchor. The asterisks
    // inside backticks do not close the bold around them, and the full stop after a bare address
    // stays outside its link.
    for (const Case &c : {
             Case { "*em* and **strong**", "<i>em</i> and <b>strong</b>", "*" },
             Case { "`a<b>`", "<code>a&lt;b&gt;</code>", "<b>" },
             Case { "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;", "<b>x" },
             Case { "[site](https://example.com/a?b=1)",
                 "<a href=\"https://example.com/a?b=1\" style=\"color: #cae378; text-decoration: "
                 "underline\">site</a>",
                 "[" },
             Case { "[bad](javascript:alert(1))", "bad", "<a" },
             Case { "[file](file:///etc/passwd)", "file", "<a" },
             Case { "![img](https://example.com/x.png)", "img", "<img" },
             Case { "a # not a heading", "a # not a heading", "<h" },
             Case { "snake_case_name", "snake_case_name", "<i>" },
             Case { "2 * 3 * 4", "2 * 3 * 4", "<i>" },
             Case { "line one\\\nline two", "line one<br/>line two", "\n" },
             Case {
                 "**Glob `**/*.ts` matches**", "<b>Glob </b><b><code>**/*.ts</code></b>", "*</b>" },
             Case { "&lt;b&gt; &amp;", "&lt;b&gt; &amp;", "&amp;lt;" },
             Case { "see https://example.com/x.",
                 "<a href=\"https://example.com/x\" style=\"color: #cae378; text-decoration: "
                 "underline\">https://example.com/x</a>.",
                 "<a href=\"https://example.com/x.\"" },
             Case {
                 "mail <mailto:a@example.com>", "<a href=\"mailto:a@example.com\"", "&lt;mailto" },
         }) {
        const QString html = toRichText(QString::fromUtf8(c.markdown));
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.contains)))
            << c.markdown << " -> " << html.toStdString();
        EXPECT_FALSE(html.contains(QString::fromUtf8(c.absent)))
            << c.markdown << " -> " << html.toStdString();
    }
    EXPECT_TRUE(InlineMarkdown::isOpenableLink(QUrl(QStringLiteral("mailto:a@example.com"))));
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(QStringLiteral("ftp://example.com"))));
}

// Plays the synthesiser by hand: `spoken` records the texts that reached the engine, and `end` or
// `fail` reports on a reading by its number.
class SpeechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto engine = std::make_unique<FakeSpeechEngine>();
        // Taken before the move, which leaves `engine` null; the controller owns the object from
        // then on, so this pointer is good only while `m_speech` lives.
        m_engine = engine.get();
        m_speech = std::make_unique<platform::MessageSpeechController>(std::move(engine));
        // Trimming turns a text of spaces into an empty one, which is how the toggle test gets a
        // message with nothing to say.
        m_speech->setTextRenderer([](const QString &text) { return text.trimmed(); });
    }
    // The engine's reports reach the controller through the event loop, so tests call this between
    // a report and their checks.
    void deliver() { QCoreApplication::processEvents(); }

    FakeSpeechEngine *m_engine = nullptr;
    std::unique_ptr<platform::MessageSpeechController> m_speech;
};

TEST_F(SpeechTest, ToggleStartsStopsAndSwitches)
{
    m_speech->toggle(QStringLiteral("A"), QStringLiteral("First"));
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("A"));
    m_speech->toggle(QStringLiteral("A"), QStringLiteral("First"));
    EXPECT_TRUE(m_speech->speakingEntryID().isEmpty());
    m_speech->toggle(QStringLiteral("A"), QStringLiteral("First"));
    // Two readings for three toggles: the second toggle of the same entry only stopped it.
    EXPECT_EQ(m_engine->spoken, QStringList({ "First", "First" }));
    // Nothing to say: the reading of A goes on.
    m_speech->toggle(QStringLiteral("B"), QStringLiteral("   "));
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("A"));
    m_speech->toggle(QStringLiteral("B"), QStringLiteral("Second"));
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("B"));
}

TEST_F(SpeechTest, OnlyTheCurrentReadingsEndClearsIt)
{
    m_speech->toggle(QStringLiteral("A"), QStringLiteral("First"));
    m_speech->toggle(QStringLiteral("B"), QStringLiteral("Second"));
    // Readings are numbered from 1 in the order they began, so A is 1 and B is 2; the end of 1
    // must not clear B.
    m_engine->end(1); // A's cancel, reported after B began
    deliver();
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("B"));
    m_engine->end(2);
    deliver();
    EXPECT_TRUE(m_speech->speakingEntryID().isEmpty());
}

// A reading the engine could not speak is reported once, for the reading on screen only.
TEST_F(SpeechTest, AReadingThatCouldNotBeSpokenIsReported)
{
    QSignalSpy failed(m_speech.get(), &platform::MessageSpeechController::readingFailed);
    m_speech->toggle(QStringLiteral("A"), QStringLiteral("First"));
    m_speech->toggle(QStringLiteral("B"), QStringLiteral("Second"));
    m_engine->fail(1); // A's, after B began: not B's failure
    deliver();
    EXPECT_EQ(failed.count(), 0);
    m_engine->fail(2);
    deliver();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(m_speech->speakingEntryID().isEmpty());
}

// The desktop's synthesiser without a sound server or a voice: every reading fails.
TEST(TextToSpeechEngine, WithoutASoundServerEveryReadingFails)
{
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    // Set before the engine is made, so it is in place whenever the synthesiser looks for a
    // server.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    platform::TextToSpeechEngine engine;
    QSignalSpy failed(&engine, &platform::SpeechEngine::failed);
    QSignalSpy ended(&engine, &platform::SpeechEngine::ended);
    const quint64 token = engine.speak(QStringLiteral("Hello"));
    // A reading that fails is reported as ended too, so the test waits for the end and counts the
    // failures afterwards.
    ASSERT_TRUE(ended.wait(10000));
    qputenv("PULSE_SERVER", oldServer);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toULongLong(), token);
}

// The desktop's synthesiser through a sound server of the test's own: PulseAudio with a
// null sink in a private runtime folder.
TEST(TextToSpeechEngine, SpeaksAndReportsTheEndThroughASoundServer)
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/bootstrap installs it)";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Open to its owner alone, as a runtime folder has to be.
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString socket = runtime.path() + QStringLiteral("/pulse/native");
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    QProcess server;
    server.setProgram(pulseaudio);
    // Without daemonizing, the server stays this process's child and `terminate()` reaches it.
    // `-n` skips the default script, so only the modules named here are loaded, and the idle time
    // of -1 keeps the server from leaving by itself.
    server.setArguments({ QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
        QStringLiteral("--load=module-null-sink"),
        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket });
    server.start();
    ASSERT_TRUE(server.waitForStarted(5000));
    // A started process is not yet a listening one; the socket appears once the protocol module
    // has loaded.
    const bool listening
        = kestrove::testing::waitUntil([&] { return QFile::exists(socket); }, 10000);
    if (listening) {
        // Lives inside this block, so it is gone before the server is stopped.
        platform::TextToSpeechEngine engine;
        QSignalSpy ended(&engine, &platform::SpeechEngine::ended);
        const quint64 token = engine.speak(QStringLiteral("Hi."));
        EXPECT_TRUE(ended.wait(15000));
        ASSERT_FALSE(ended.isEmpty());
        EXPECT_EQ(ended.constLast().at(0).toULongLong(), token);
    }
    server.terminate();
    server.waitForFinished(5000);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    // `qgetenv` gives an empty array for an unset variable, so empty is put back as unset.
    if (oldServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", oldServer);
    // Checked last, so that a socket that never appeared still lets the server be stopped and the
    // environment restored.
    EXPECT_TRUE(listening) << server.readAllStandardError().toStdString();
}

} // namespace
