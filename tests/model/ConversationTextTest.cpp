/*
 * Pins how a conversation is turned into text: attachments appended to a prompt and read back, a
 * whole chat rendered as Markdown, and Markdown reduced to words for speech. The prompt tests fix
 * the block that compose writes and parse recognises, and end with a round trip through both. The
 * rendering tests are tables whose output is compared whole, so a single changed blank line fails.
 * The last test ties isSpeakable to render, so a change to one has to be matched in the other.
 */
#include "model/ConversationText.h"

#include "model/Uuid.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {
// The id is random on each call, so expectations can rest on the name and the path but not on the
// id.
ChatAttachment attachment(const QString &name, const QString &path)
{
    return ChatAttachment { newUuid(), name, path, ChatAttachmentKind::file, std::nullopt,
        std::nullopt };
}

// Fields not set here keep the defaults of ChatEntry; a test sets title, provider or attachments
// afterwards where its case needs them.
ChatEntry entry(ChatEntryKind kind, const QString &text)
{
    ChatEntry e;
    e.id = uuidText(newUuid());
    e.kind = kind;
    e.text = text;
    return e;
}
} // namespace

TEST(ChatAttachmentPrompt, Compose)
{
    // The path is written and not the name, one "- @" line per attachment, with no newline after
    // the last.
    EXPECT_EQ(ChatAttachmentPrompt::compose(QStringLiteral("Look"),
                  { attachment(QStringLiteral("a.txt"), QStringLiteral("/tmp/a.txt")) }),
        QStringLiteral("Look\n\nAttached context:\n- @/tmp/a.txt"));
    // An empty prompt still gets the whole marker, its two leading newlines included. Paths go in
    // unescaped, so the space in "/b c/d" stays as it is.
    EXPECT_EQ(ChatAttachmentPrompt::compose(QStringLiteral(""),
                  { attachment(QStringLiteral("x"), QStringLiteral("notes/a.png")),
                      attachment(QStringLiteral("y"), QStringLiteral("/b c/d")) }),
        QStringLiteral("\n\nAttached context:\n- @notes/a.png\n- @/b c/d"));
    // Without attachments the text must come back untouched, even when it already ends in
    // something that looks like an attachment block.
    const QString marked = QStringLiteral("x\n\nAttached context:\n- @/p");
    EXPECT_EQ(ChatAttachmentPrompt::compose(marked, {}), marked);
}

TEST(ChatAttachmentPrompt, Parse)
{
    // Where text equals composed and paths is empty, parse has declined the block and handed the
    // whole string back.
    struct Case
    {
        QString composed;
        QString text;
        QStringList paths;
    };
    // The marker ends in a newline, so a case continues directly with its first list line.
    const QString m = QStringLiteral("\n\nAttached context:\n");
    // Empty lines between items are skipped and blanks around an item are trimmed, so "  \t- @a  "
    // gives the path a. A bare "- @" is one attachment with an empty path. A marker with nothing
    // after it, a line that is no item, or a line holding only spaces makes parse decline the
    // block. With two markers the last one counts: the final case yields the path y and leaves the
    // block with x in the text.
    const QList<Case> cases = {
        { QStringLiteral("Look") + m + QStringLiteral("- @/tmp/a.txt"), QStringLiteral("Look"),
            { QStringLiteral("/tmp/a.txt") } },
        { QStringLiteral("T") + m + QStringLiteral("- @a\n\n- @b\n"), QStringLiteral("T"),
            { QStringLiteral("a"), QStringLiteral("b") } },
        { QStringLiteral("T") + m + QStringLiteral("  \t- @a  "), QStringLiteral("T"),
            { QStringLiteral("a") } },
        { QStringLiteral("T") + m + QStringLiteral("- @"), QStringLiteral("T"), { QString() } },
        { QStringLiteral("T") + m + QStringLiteral("- @a\nnote"),
            QStringLiteral("T") + m + QStringLiteral("- @a\nnote"), {} },
        { QStringLiteral("T") + m, QStringLiteral("T") + m, {} },
        { QStringLiteral("T") + m + QStringLiteral("- @a\n   \n"),
            QStringLiteral("T") + m + QStringLiteral("- @a\n   \n"), {} },
        { QStringLiteral("no marker"), QStringLiteral("no marker"), {} },
        { QStringLiteral("A") + m + QStringLiteral("- @x") + m + QStringLiteral("- @y"),
            QStringLiteral("A") + m + QStringLiteral("- @x"), { QStringLiteral("y") } },
    };
    for (const auto &c : cases) {
        const auto parsed = ChatAttachmentPrompt::parse(c.composed);
        EXPECT_EQ(parsed.text, c.text) << c.composed.toStdString();
        EXPECT_EQ(parsed.paths, c.paths) << c.composed.toStdString();
    }
    const QList<ChatAttachment> list = { attachment(QStringLiteral("a"), QStringLiteral("/a")),
        attachment(QStringLiteral("b"), QStringLiteral("rel/b")) };
    // Only text and paths can survive this trip, because names and ids are not part of the
    // composed prompt.
    const auto back
        = ChatAttachmentPrompt::parse(ChatAttachmentPrompt::compose(QStringLiteral("Hi"), list));
    EXPECT_EQ(back.text, QStringLiteral("Hi"));
    EXPECT_EQ(back.paths, (QStringList { QStringLiteral("/a"), QStringLiteral("rel/b") }));
}

TEST(ConversationMarkdown, Render)
{
    // The blanks and the newline around this text must be gone from the output, which expects
    // plain "Fix the login".
    ChatEntry user = entry(ChatEntryKind::user, QStringLiteral("  Fix the login\n"));
    user.attachments = { attachment(QStringLiteral("shot.png"), QStringLiteral("/x/shot.png")) };
    ChatEntry answer = entry(ChatEntryKind::assistant, QStringLiteral("Done."));
    answer.provider = AgentProvider::codex;
    // No provider is set and the text is empty, so the heading falls back to "Assistant" and the
    // section holds just its attachment line.
    ChatEntry anonymous = entry(ChatEntryKind::assistant, QString());
    anonymous.attachments = { attachment(QStringLiteral("out.txt"), QStringLiteral("o")) };
    ChatEntry note = entry(ChatEntryKind::system, QStringLiteral("Moved."));
    note.title = QStringLiteral("Moved to General");
    ChatEntry status = entry(ChatEntryKind::system, QStringLiteral("Stopped."));
    // An empty title that was assigned differs from one never assigned: this entry is headed "## "
    // with nothing after it, while status above falls back to "Status".
    ChatEntry emptyTitle = entry(ChatEntryKind::system, QStringLiteral("x"));
    emptyTitle.title = QString();
    const ChatEntry thought = entry(ChatEntryKind::thought, QStringLiteral("hmm"));
    const ChatEntry tool = entry(ChatEntryKind::tool, QStringLiteral("ls"));
    // Whitespace alone with no attachment counts as nothing to show, so this entry must leave no
    // section, not even a heading.
    const ChatEntry blank = entry(ChatEntryKind::user, QStringLiteral(" \n\t "));
    ChatEntry plain = entry(ChatEntryKind::assistant, QStringLiteral("Hi"));

    struct Case
    {
        const char *name;
        QString title;
        std::optional<QString> workspace;
        QList<ChatEntry> entries;
        QString expected;
    };
    // An absent workspace and an empty one both drop the workspace line. In the full conversation
    // ten entries give seven sections, since thought, tool and blank are left out. Sections are
    // parted by one blank line and the document ends in a single newline.
    const QList<Case> cases = {
        { "only thoughts and tools", QStringLiteral("Chat"), QStringLiteral("app"),
            { thought, tool }, QStringLiteral("# Chat\n\n_Workspace: app_\n") },
        { "no workspace", QStringLiteral("Chat"), std::nullopt, { thought },
            QStringLiteral("# Chat\n") },
        { "empty workspace", QStringLiteral("Chat"), QString(), {}, QStringLiteral("# Chat\n") },
        { "full conversation", QStringLiteral("Login"), QStringLiteral("app"),
            { user, thought, answer, anonymous, note, status, emptyTitle, tool, blank, plain },
            QStringLiteral("# Login\n\n_Workspace: app_\n\n"
                           "## You\n\nFix the login\n\n- Attachment: `shot.png`\n\n"
                           "## Codex\n\nDone.\n\n"
                           "## Assistant\n\n- Attachment: `out.txt`\n\n"
                           "## Moved to General\n\nMoved.\n\n"
                           "## Status\n\nStopped.\n\n"
                           "## \n\nx\n\n"
                           "## Assistant\n\nHi\n") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConversationMarkdown::render(c.title, c.workspace, c.entries), c.expected)
            << c.name;
}

TEST(SpokenText, Render)
{
    struct Case
    {
        const char *markdown;
        const char *spoken;
    };
    // List, quote and heading marks go only at the start of a line, so "a - b + c" is kept, and
    // "#hashtag" stays because no space follows the mark. CR LF, a lone CR and U+2028 each start a
    // new line for this purpose. Underscores vanish even inside words, table bars turn into
    // commas, and an image leaves its alt text. A fence must be closed to count as a code block.
    // Runs of whitespace, no-break and em spaces included, shrink to one space.
    const QList<Case> cases = {
        { "```swift\nlet x = 1\n```", "Code block omitted." },
        { "See the [guide](README.md).", "See the guide." },
        { "![diagram](a.png) and ![](b.png)", "diagram and" },
        { "Use snake_case and `a_b` here", "Use snakecase and ab here" },
        { "# Title\n- item", "Title item" },
        { "| a | b |", ", a , b ," },
        { "1. one\n2) two\n   > quoted", "one two quoted" },
        { "**bold** _it_ ~~gone~~", "bold it gone" },
        { "a<br/>b <span>c</span>", "a b c" },
        { "Before\n```\nunclosed", "Before ``` unclosed" },
        { "x ```a``` y ```b``` z", "x Code block omitted. y Code block omitted. z" },
        { "  \n\t spaced\u00a0\u2003out \n", "spaced out" },
        { "#hashtag stays", "#hashtag stays" },
        { "intro\r\n- one\r- two\u2028> three", "intro one two three" },
        { "a - b + c", "a - b + c" },
    };
    // Some rows hold characters outside ASCII, so both columns are read as UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(SpokenText::render(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.spoken))
            << c.markdown;
}

// Whether an answer has anything to read is what rendering it says, whether or not it opens
// with a word: a digit or markup first is rendered to find out.
TEST(SpokenText, IsSpeakableAsRenderingSays)
{
    // A new row needs no expected value, since render supplies it. Rows that differ by one space,
    // such as "1." and "1. ", sit where a mark may or may not count as a list item.
    const char *const cases[] = {
        "Sure, here it is",
        "  \n\t\u00a0word",
        "\u00c9mile",
        "\u65e5\u672c\u8a9e",
        "# Title",
        "#",
        "```sh\nx\n```",
        "**",
        "** __ ~~",
        "<br/>",
        "<b>bold</b>",
        "",
        "  \n ",
        "1.",
        "1. ",
        "1. one",
        "- ",
        "- item",
        "![](a.png)",
        "![alt](a.png)",
        "[](x)",
        "`a`",
        "|",
        "> ",
        "2) ",
    };
    for (const char *markdown : cases) {
        const QString text = QString::fromUtf8(markdown);
        // Agreement is all that is checked here; which words come out is fixed by the test above.
        EXPECT_EQ(SpokenText::isSpeakable(text), !SpokenText::render(text).isEmpty()) << markdown;
    }
}
