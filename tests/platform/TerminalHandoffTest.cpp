/*
 * Checks how a path is quoted for a shell, how a terminal program is started in a folder, what a
 * hand-off copies, and that the system clipboard receives text. The fixture replaces two
 * process-wide settings, the terminal program and the shared clipboard, and resets both after each
 * test. A started terminal runs detached, so the tests learn about it from a file of calls beside
 * the program.
 */
#include "platform/TerminalHandoff.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrove::platform {
namespace {

using kestrove::testing::waitUntil;

TEST(TerminalHandoffTest, QuotesAPathAsOneShellWord)
{
    // Nothing can be escaped inside single quotes, so a quote in the path closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. An empty path still has to give a
    // word, hence ''.
    const QList<QPair<QString, QString>> cases {
        { "/usr/bin/claude", "'/usr/bin/claude'" },
        { "/a b/opencode", "'/a b/opencode'" },
        { "/x/it's/claude", "'/x/it'\\''s/claude'" },
        { "/$(rm -rf ~)/`x`;\"y\"", "'/$(rm -rf ~)/`x`;\"y\"'" },
        { "", "''" },
    };
    for (const auto &[path, quoted] : cases)
        EXPECT_EQ(TerminalHandoff::shellQuoted(path), quoted) << path.toStdString();
}

class TerminalProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_terminal = m_dir.filePath(QStringLiteral("x-terminal-emulator"));
        // Starting the program through a link puts the path that calls() reads inside the
        // temporary folder, so each test begins with no recorded calls.
        QFile::link(kestrove::testing::fixturePath(QStringLiteral("providers/x-terminal-emulator")),
            m_terminal);
        TerminalHandoff::setProgram(m_terminal);
        m_clipboard = std::make_shared<MemoryClipboard>();
        Clipboard::setShared(m_clipboard);
    }
    void TearDown() override
    {
        TerminalHandoff::setProgram({});
        Clipboard::setShared(nullptr);
    }

    QStringList calls() const
    {
        return QString::fromUtf8(kestrove::testing::readFile(m_terminal + QStringLiteral(".calls")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_terminal;
    std::shared_ptr<MemoryClipboard> m_clipboard;
};

TEST_F(TerminalProgramTest, StartsDetachedInTheFolderWithoutArguments)
{
    const QString folder = m_dir.filePath(QStringLiteral("project with 'quotes' & $(signs)"));
    QDir().mkpath(folder);
    EXPECT_EQ(TerminalHandoff::openTerminal(folder), std::nullopt);
    // The start returns before the detached program has written its line, so the test has to wait
    // for it.
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    // The working folder alone: no tab, so no argument.
    EXPECT_EQ(QDir(calls().first()).canonicalPath(), QDir(folder).canonicalPath());
}

TEST_F(TerminalProgramTest, ReportsWhyItCouldNotStart)
{
    TerminalHandoff::setProgram(m_dir.filePath(QStringLiteral("missing-terminal")));
    const auto error = TerminalHandoff::openTerminal(m_dir.path());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    // With a working program set again, the nonexistent folder is the only reason left for a
    // failure.
    TerminalHandoff::setProgram(m_terminal);
    EXPECT_TRUE(TerminalHandoff::openTerminal(m_dir.filePath(QStringLiteral("gone"))).has_value());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(TerminalProgramTest, AHandOffCopiesTheCommandEvenWhenNoTerminalStarts)
{
    TerminalHandoff::setProgram(m_dir.filePath(QStringLiteral("missing-terminal")));
    TerminalHandoff::copyCommandAndOpenTerminal(QStringLiteral("'/opt/claude' auth login"));
    EXPECT_EQ(m_clipboard->text(), QStringLiteral("'/opt/claude' auth login"));
    // One write also rules out a second copy made after the failed start.
    EXPECT_EQ(m_clipboard->writeCount(), 1);
}

TEST(SystemClipboardTest, PutsPlainTextOnTheDesktopClipboard)
{
    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("echo hello"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("echo hello"));
}

} // namespace
} // namespace kestrove::platform
