// The pane and its views, loaded offscreen and driven by clicks and keys.
#include "../../../bench/MarkdownAnswer.h"
#include "TranscriptFixture.h"

#include "engine/ForkAndCompare.h"
#include "model/ProviderRegistry.h"
#include "support/FocusSupport.h"
#include "ui/common/InlineMarkdown.h"
#include "ui/transcript/ResponseViewsAhead.h"

#include <QQmlProperty>
#include <QQuickTextDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>

#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <tuple>

Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_InspectorPlugin)

using namespace kestrove;
using namespace kestrove::ui::transcript;
using namespace kestrove::ui::transcript::testing;
using model::ChatEntryKind;

namespace {

QString textOf(QObject *item)
{
    return item ? item->property("text").toString() : QString();
}

// The warnings printed while it lives (debug and info messages aside).
class WarningsKept
{
public:
    WarningsKept()
    {
        kept().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                if (type != QtDebugMsg && type != QtInfoMsg)
                    kept().append(message);
            });
    }
    ~WarningsKept() { qInstallMessageHandler(m_previous); }
    WarningsKept(const WarningsKept &) = delete;
    WarningsKept &operator=(const WarningsKept &) = delete;
    bool isEmpty() const { return kept().isEmpty(); }
    QString join(QChar separator) const { return kept().join(separator); }

private:
    static QStringList &kept()
    {
        static QStringList all;
        return all;
    }
    QtMessageHandler m_previous = nullptr;
};

// Thirty questions and their answers: more than a window shows.
QList<model::ChatEntry> thirtyExchanges()
{
    QList<model::ChatEntry> entries;
    for (int i = 0; i < 30; ++i) {
        entries.append(entry(QStringLiteral("U%1").arg(i), ChatEntryKind::user,
            QStringLiteral("Question %1").arg(i)));
        entries.append(entry(QStringLiteral("A%1").arg(i), ChatEntryKind::assistant,
            QStringLiteral("Answer %1 with a few words to make the row a little taller.").arg(i)));
    }
    return entries;
}

// `count` entries, the user's and the agent's in turn, the words of each given by `text`,
// and after them the answer that streams, still empty.
QList<model::ChatEntry> entriesBeforeAStreamedAnswer(int count, QString (*text)(int))
{
    QList<model::ChatEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(entry(QStringLiteral("E%1").arg(i),
            i % 2 ? ChatEntryKind::assistant : ChatEntryKind::user, text(i)));
    entries.append(entry(QStringLiteral("A"), ChatEntryKind::assistant, QString()));
    return entries;
}

class TranscriptViewTest : public TranscriptFixture
{
protected:
    // A conversation whose answer "A1" is 80 short paragraphs, shown at the end.
    QQuickItem *showLongAnswer()
    {
        startWithProject();
        QStringList paragraphs;
        for (int i = 0; i < 80; ++i)
            paragraphs.append(QStringLiteral("Paragraph %1 of a long answer.").arg(i));
        setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Tell me")),
            entry(QStringLiteral("A1"), ChatEntryKind::assistant,
                paragraphs.join(QStringLiteral("\n\n"))) });
        return show(900, 600);
    }

    // Two paragraph views side by side, 300 wide, the second 350 to the right.
    std::pair<QQuickItem *, QQuickItem *> showTwoTexts(
        const char *left, const char *right, double height = 300)
    {
        QQuickItem *root = show(700, height,
            QStringLiteral("InlineMarkdownText { objectName: \"%1\"; width: 300 }\n"
                           "InlineMarkdownText { objectName: \"%2\"; x: 350; width: 300 }")
                .arg(QLatin1String(left), QLatin1String(right))
                .toUtf8());
        if (!root)
            return {};
        return { find(QLatin1String(left), root), find(QLatin1String(right), root) };
    }
    // Whether the two views measure and draw the same.
    bool drawnAlike(QQuickItem *left, QQuickItem *right) const
    {
        const QImage frame = m_window->grabWindow();
        const qreal dpr = frame.devicePixelRatio();
        const QRect area(0, 0, qCeil(300 * dpr), qCeil(std::max(left->height(), 1.0) * dpr));
        return left->height() == right->height()
            && frame.copy(area) == frame.copy(area.translated(qRound(350 * dpr), 0));
    }
};

TEST_F(TranscriptViewTest, AnAnswerRendersItsBlocksCopiesCodeAndKeepsHtmlAndUnsafeLinksInert)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Show me")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant,
            QStringLiteral(
                "# Setup\n\n- first step\n- second step\n\n```js\nconsole.log(1)\n```\n\n"
                "| Name | Value |\n|---|---|\n| a | 1 |\n\n"
                "Click [here](javascript:alert(1)) or see <b>x</b>.")) });
    show();
    QQuickItem *answer = row(QStringLiteral("A1"));
    if (!answer)
        dump(m_window->contentItem());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(find(QStringLiteral("block_heading"), answer));
    EXPECT_EQ(findAll(QStringLiteral("block_bullet"), answer).size(), 2);
    EXPECT_TRUE(find(QStringLiteral("tableBlock"), answer));
    QQuickItem *code = find(QStringLiteral("codeBlock"), answer);
    ASSERT_TRUE(code);
    EXPECT_EQ(textOf(find(QStringLiteral("codeLanguage"), code)), QStringLiteral("JS"));

    QQuickItem *copy = find(QStringLiteral("copyCodeButton"), code);
    EXPECT_EQ(textOf(copy), QStringLiteral("Copy"));
    click(copy);
    EXPECT_EQ(m_clipboard->text(), QStringLiteral("console.log(1)"));
    EXPECT_EQ(textOf(copy), QStringLiteral("Copied"));
    // The click took no keys; Tab reaches the button, outlined, and Space copies again.
    EXPECT_FALSE(copy->hasActiveFocus());
    EXPECT_FALSE(kestrove::testing::showsFocusRing(copy));
    m_clipboard->setText(QString());
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, copy));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(copy));
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(m_clipboard->text(), QStringLiteral("console.log(1)"));

    // The paragraph: the HTML shows as text, the javascript: link is no link at all.
    QQuickItem *paragraph = nullptr;
    for (QQuickItem *item : findAll(QStringLiteral("block_paragraph"), answer)) {
        if (item->property("html").toString().contains(QStringLiteral("Click")))
            paragraph = item;
    }
    ASSERT_TRUE(paragraph);
    EXPECT_FALSE(paragraph->property("html").toString().contains(QStringLiteral("<a ")));
    QString plain;
    QMetaObject::invokeMethod(paragraph, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
        Q_ARG(int, paragraph->property("length").toInt()));
    EXPECT_TRUE(plain.contains(QStringLiteral("<b>x</b>"))) << plain.toStdString();
    EXPECT_FALSE(m_state->openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(m_handoff->calls().isEmpty());
}

// Text without markup is shown as plain text, which is cheaper to show again as it streams,
// and is drawn exactly as its rich text; markup brings the rich text back.
TEST_F(TranscriptViewTest, TextWithoutMarkupIsShownAsPlainTextDrawnAsItsRichText)
{
    startWithProject();
    QQuickItem *fast = nullptr, *rich = nullptr;
    std::tie(fast, rich) = showTwoTexts("fast", "rich");
    ASSERT_TRUE(fast && rich);
    // The same rich text, its span written otherwise, is shown as rich text.
    const auto showBoth = [&](const QString &html) {
        fast->setProperty("html", html);
        rich->setProperty("html",
            QString(html).replace(
                QStringLiteral("white-space: pre-wrap"), QStringLiteral("white-space:pre-wrap")));
        EXPECT_EQ(rich->property("textFormat").toInt(), int(Qt::RichText));
    };
    const QString words = QStringLiteral("Plain words,  two spaces, a tab\there and enough of them "
                                         "to wrap onto a second line and a third one too. ");
    showBoth(ui::InlineMarkdown::escaped(words));
    EXPECT_EQ(fast->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(fast->property("text").toString(), words);
    EXPECT_GT(fast->height(), 2 * fast->property("font").value<QFont>().pixelSize());
    EXPECT_TRUE(drawnAlike(fast, rich));

    showBoth(ui::InlineMarkdown::escaped(words + QStringLiteral("<b>not bold</b>")));
    EXPECT_EQ(fast->property("textFormat").toInt(), int(Qt::RichText));
    EXPECT_TRUE(drawnAlike(fast, rich));
    showBoth(ui::InlineMarkdown::escaped(QStringLiteral("first\nsecond")));
    EXPECT_EQ(fast->property("textFormat").toInt(), int(Qt::RichText));
    showBoth(QStringLiteral("<span style=\"white-space: pre-wrap\">")
        + ui::InlineMarkdown::escaped(words) + QStringLiteral("<b>bold</b></span>"));
    EXPECT_EQ(fast->property("textFormat").toInt(), int(Qt::RichText));
    EXPECT_TRUE(drawnAlike(fast, rich));
    showBoth(ui::InlineMarkdown::escaped(words));
    EXPECT_EQ(fast->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(drawnAlike(fast, rich));
}

TEST_F(TranscriptViewTest, AStreamedPlainParagraphGrowsAtItsEndDrawnAsIfShownWhole)
{
    startWithProject();
    QQuickItem *grown = nullptr, *whole = nullptr;
    std::tie(grown, whole) = showTwoTexts("grown", "whole");
    ASSERT_TRUE(grown && whole);
    const auto documentOf = [](QQuickItem *edit) {
        return edit->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    };
    QSignalSpy edits(documentOf(grown), &QTextDocument::contentsChange);
    // Chunk by chunk, over several lines, with double spaces and a tab; `whole` is a new
    // view each time, shown its text at once.
    QString text = QStringLiteral("Words");
    grown->setProperty("html", ui::InlineMarkdown::escaped(text));
    for (const QString &chunk : { QStringLiteral(" that"), QStringLiteral("  stream in,\ta"),
             QStringLiteral(" few at a time, and wrap onto a"),
             QStringLiteral(" second line and then a third one"), QStringLiteral(" too.") }) {
        text += chunk;
        edits.clear();
        grown->setProperty("html", ui::InlineMarkdown::escaped(text));
        whole->setProperty("html", QString());
        whole->setProperty("html", ui::InlineMarkdown::escaped(text));
        EXPECT_EQ(grown->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(grown->property("text").toString(), text);
        // Only the new words were written: nothing of the text before was removed.
        ASSERT_EQ(edits.size(), 1);
        EXPECT_EQ(edits.first().at(0).toInt(), text.size() - chunk.size());
        EXPECT_EQ(edits.first().at(1).toInt(), 0);
        EXPECT_EQ(edits.first().at(2).toInt(), chunk.size());
        EXPECT_FALSE(grown->property("canUndo").toBool());
        EXPECT_TRUE(drawnAlike(grown, whole));
    }
    EXPECT_GT(grown->height(), 2 * grown->property("font").value<QFont>().pixelSize());

    // A selection is let go as when the whole text is shown again; a new line, a changed
    // start and a return to plain text after rich text are shown whole.
    QMetaObject::invokeMethod(grown, "select", Q_ARG(int, 0), Q_ARG(int, 5));
    ASSERT_EQ(grown->property("selectedText").toString(), QStringLiteral("Words"));
    text += QStringLiteral(" More");
    grown->setProperty("html", ui::InlineMarkdown::escaped(text));
    EXPECT_EQ(grown->property("text").toString(), text);
    EXPECT_TRUE(grown->property("selectedText").toString().isEmpty());
    for (const QString &next : { text + QStringLiteral("\nnext line"), QStringLiteral("Other"),
             QStringLiteral("Other <b>bold</b>"), QStringLiteral("Other <b>bold</b> plain") }) {
        grown->setProperty("html", ui::InlineMarkdown::escaped(next));
        whole->setProperty("html", QString());
        whole->setProperty("html", ui::InlineMarkdown::escaped(next));
        EXPECT_EQ(grown->property("text").toString(), whole->property("text").toString());
        EXPECT_TRUE(drawnAlike(grown, whole));
    }
}

// A long streamed paragraph keeps its settled lines in blocks of their own while it grows,
// so that a chunk lays out its last lines only; it draws and measures as the paragraph shown
// whole, and reads whole (selected with the mouse, rewrapped, or once it stops growing).
TEST_F(TranscriptViewTest, ALongStreamedParagraphDrawsAsOneAndReadsWhole)
{
    startWithProject();
    QQuickItem *grown = nullptr, *whole = nullptr;
    std::tie(grown, whole) = showTwoTexts("grown", "whole", 600);
    ASSERT_TRUE(grown && whole);
    QTextDocument *document
        = grown->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    const QStringList words = QStringLiteral(
        "A long answer streams in \u201cfew\u201d words at a time \u2192 each chunk adds to "
        "its last line,  and\tthe lines above it stay as they were while the paragraph grows "
        "past the height of the view, with numbers like 3.14 and 2,718, a very-long-hyphenated-"
        "compound word, and punctuation (brackets, commas; colons: dashes \u2014 and so on) "
        "until it ends here.")
                                  .split(u' ');
    const auto stream = [&](int from, int to) {
        QString text;
        for (int i = 0; i < to; ++i) {
            text += (i ? QStringLiteral(" ") : QString()) + words.at(i % words.size());
            if (i < from)
                continue;
            grown->setProperty("html", ui::InlineMarkdown::escaped(text));
            whole->setProperty("html", QString());
            whole->setProperty("html", ui::InlineMarkdown::escaped(text));
            EXPECT_EQ(grown->property("length").toInt(), text.size());
            EXPECT_TRUE(drawnAlike(grown, whole)) << "after " << text.size() << " characters";
        }
        return text;
    };
    const int twice = 2 * int(words.size());
    QString text = stream(0, twice);
    EXPECT_GT(grown->height(), 12 * grown->property("font").value<QFont>().pixelSize());
    ASSERT_GT(document->blockCount(), 1);

    // Selected with the mouse from its first word to its end, it reads as one paragraph.
    const QRectF end = [&] {
        QRectF rect;
        QMetaObject::invokeMethod(
            grown, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(text.size())));
        return rect;
    }();
    QTest::mousePress(m_window, Qt::LeftButton, {}, grown->mapToScene(QPointF(1, 4)).toPoint());
    EXPECT_EQ(document->blockCount(), 1);
    QTest::mouseMove(m_window, grown->mapToScene(end.center() + QPointF(4, 0)).toPoint());
    QTest::mouseRelease(
        m_window, Qt::LeftButton, {}, grown->mapToScene(end.center() + QPointF(4, 0)).toPoint());
    EXPECT_EQ(grown->property("selectedText").toString(), text);
    EXPECT_EQ(grown->property("text").toString(), text);

    // Rewrapped to another width, it wraps as a whole.
    grown->setProperty("html", QString());
    text = stream(0, twice);
    ASSERT_GT(document->blockCount(), 1);
    grown->setWidth(240);
    whole->setWidth(240);
    EXPECT_EQ(document->blockCount(), 1);
    EXPECT_TRUE(drawnAlike(grown, whole));
    text = stream(twice, twice + 30);
    ASSERT_GT(document->blockCount(), 1);

    // Once it stops growing, it is shown whole again.
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return document->blockCount() == 1; }));
    EXPECT_EQ(grown->property("text").toString(), text);
    EXPECT_TRUE(drawnAlike(grown, whole));
}

TEST_F(TranscriptViewTest, TheMouseCursorIsAPointingHandOverALinkAndATextBeamElsewhere)
{
    startWithProject();
    QQuickItem *root
        = show(700, 300, "InlineMarkdownText { objectName: \"text\"; x: 20; y: 20; width: 400 }");
    ASSERT_TRUE(root);
    QQuickItem *text = find(QStringLiteral("text"), root);
    ASSERT_TRUE(text);
    text->setProperty("html",
        QStringLiteral("<a href=\"https://example.com/\">a link</a> and plain words after it"));
    ASSERT_EQ(text->property("textFormat").toInt(), int(Qt::RichText));
    const auto linkAt = [&](QPointF at) {
        QString link;
        QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, at.x()),
            Q_ARG(qreal, at.y()));
        return link;
    };
    const QPointF onLink(8, 8);
    const QPointF onWords(200, 8);
    ASSERT_EQ(linkAt(onLink), QStringLiteral("https://example.com/"));
    ASSERT_TRUE(linkAt(onWords).isEmpty());
    QTest::mouseMove(m_window, QPoint(600, 250));
    QTest::mouseMove(m_window, text->mapToScene(onWords).toPoint());
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return m_window->cursor().shape() == Qt::IBeamCursor; }));
    QTest::mouseMove(m_window, text->mapToScene(onLink).toPoint());
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return m_window->cursor().shape() == Qt::PointingHandCursor; }));
    QTest::mouseMove(m_window, text->mapToScene(onWords).toPoint());
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return m_window->cursor().shape() == Qt::IBeamCursor; }));
}

TEST_F(TranscriptViewTest, ContentInsideStepsAndQuotesIsIndentedAndCodeCopiesWithoutIt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("How?")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant,
            QStringLiteral("1. Install:\n\n   ```sh\n   npm install\n     --save\n   ```\n"
                           "2. Run\n\n> | a | b |\n> |---|---|\n> | 1 | 2 |")) });
    show();
    QQuickItem *answer = row(QStringLiteral("A1"));
    ASSERT_TRUE(answer);
    const auto steps = findAll(QStringLiteral("block_numbered"), answer);
    ASSERT_EQ(steps.size(), 2);
    QQuickItem *code = find(QStringLiteral("codeBlock"), answer);
    ASSERT_TRUE(code);
    const qreal stepX = steps.first()->mapToItem(answer, QPointF()).x();
    EXPECT_DOUBLE_EQ(code->mapToItem(answer, QPointF()).x(), stepX + 18);
    EXPECT_EQ(textOf(find(QStringLiteral("codeLanguage"), code)), QStringLiteral("SH"));
    click(find(QStringLiteral("copyCodeButton"), code));
    EXPECT_EQ(m_clipboard->text(), QStringLiteral("npm install\n  --save"));
    // The quoted table stands beside the quote's bar.
    QQuickItem *table = find(QStringLiteral("tableBlock"), answer);
    ASSERT_TRUE(table);
    EXPECT_DOUBLE_EQ(table->mapToItem(answer, QPointF()).x(), stepX + 12);
}

TEST_F(TranscriptViewTest, AStreamedAnswerGrowsItsLastBlock)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("# Title\n\nOne")) });
    show();
    QQuickItem *answer = row(QStringLiteral("A1"));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(find(QStringLiteral("block_heading"), answer));
    appendToLast(QStringLiteral(" more\n\nTwo **bold"));
    QCoreApplication::processEvents();
    appendToLast(QStringLiteral("**"));
    QCoreApplication::processEvents();
    answer = row(QStringLiteral("A1"));
    ASSERT_TRUE(answer);
    QStringList paragraphs;
    for (QQuickItem *item : findAll(QStringLiteral("block_paragraph"), answer))
        paragraphs.append(item->property("html").toString());
    ASSERT_EQ(paragraphs.size(), 2) << paragraphs.join(u'\n').toStdString();
    EXPECT_TRUE(paragraphs.join(QString()).contains(QStringLiteral("One more")));
    EXPECT_TRUE(paragraphs.join(QString()).contains(QStringLiteral("Two <b>bold</b>")));
    EXPECT_TRUE(find(QStringLiteral("block_heading"), answer));
}

// A streamed block that turns into another kind shows the view of its new kind in its place,
// at its indent, and its slot takes the new view's height; the old view goes quietly.
TEST_F(TranscriptViewTest, AStreamedBlockThatBecomesAnotherKindShowsItsNewView)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant,
            QStringLiteral("- first\n\n  more of the first")) });
    show();
    const auto paragraphWith = [&](const QString &text) -> QQuickItem * {
        for (QQuickItem *item :
            findAll(QStringLiteral("block_paragraph"), row(QStringLiteral("A1")))) {
            if (item->property("html").toString().contains(text))
                return item;
        }
        return nullptr;
    };
    QQuickItem *bullet = find(QStringLiteral("block_bullet"), row(QStringLiteral("A1")));
    QQuickItem *inItem = paragraphWith(QStringLiteral("more of the first"));
    ASSERT_TRUE(bullet && inItem);
    EXPECT_EQ(inItem->mapToScene({}).x() - bullet->mapToScene({}).x(), 18);
    EXPECT_EQ(inItem->width(), bullet->width() - 18);

    const WarningsKept warnings;
    appendToLast(QStringLiteral("\n\nPlain words"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(paragraphWith(QStringLiteral("Plain words")));
    appendToLast(QStringLiteral("\n==="));
    settle();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    EXPECT_FALSE(paragraphWith(QStringLiteral("Plain words")));
    QQuickItem *heading = nullptr;
    for (QQuickItem *item : findAll(QStringLiteral("block_heading"), row(QStringLiteral("A1")))) {
        if (item->property("html").toString().contains(QStringLiteral("Plain words")))
            heading = item;
    }
    ASSERT_TRUE(heading && heading->parentItem());
    QQuickItem *slot = heading->parentItem()->parentItem();
    ASSERT_TRUE(slot);
    EXPECT_EQ(heading->parentItem()->x(), 0);
    EXPECT_EQ(heading->parentItem()->width(), slot->width());
    EXPECT_GT(slot->height(), heading->height());
    EXPECT_EQ(slot->height(), heading->parentItem()->height());
}

// A paragraph that streams in is built with its first words and laid out then at its width:
// wrapped into as many lines, and as tall, as the same text laid out again at that width, its
// slot as tall as it. So are a paragraph with markup and a heading.
TEST_F(TranscriptViewTest, ANewParagraphIsLaidOutAtItsWidthAsItIsBuilt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("First")) });
    show(420);
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    appendToLast(QStringLiteral("\n\nPlain ") + words);
    appendToLast(QStringLiteral("\n\nMarked **up** ") + words);
    appendToLast(QStringLiteral("\n\n# Heading ") + words);
    const QList<QQuickItem *> texts
        = findAll(QStringLiteral("block_paragraph"), row(QStringLiteral("A1")))
        + findAll(QStringLiteral("block_heading"), row(QStringLiteral("A1")));
    ASSERT_EQ(texts.size(), 4);
    int checked = 0;
    for (QQuickItem *text : texts) {
        const QString html = text->property("html").toString();
        if (!html.contains(QStringLiteral("word39")))
            continue;
        ++checked;
        SCOPED_TRACE(html.toStdString());
        const auto *shown = text->property("textDocument").value<QQuickTextDocument *>();
        ASSERT_TRUE(shown && shown->textDocument());
        QTextDocument *document = shown->textDocument();
        EXPECT_EQ(document->textWidth(),
            text->width() - text->property("leftPadding").toReal()
                - text->property("rightPadding").toReal());
        const int lines = text->property("lineCount").toInt();
        const qreal height = text->height();
        EXPECT_GE(lines, 3);
        EXPECT_EQ(height, document->size().height());
        QQuickItem *slot = text->parentItem();
        while (slot && !slot->inherits("kestrove::ui::transcript::ResponseBlockSlot"))
            slot = slot->parentItem();
        ASSERT_TRUE(slot);
        EXPECT_GE(slot->height(), height);

        // Laid out again at another width and back: the same lines, the same height.
        const qreal width = text->width();
        text->setWidth(width - 40);
        text->setWidth(width);
        EXPECT_EQ(text->property("lineCount").toInt(), lines);
        EXPECT_EQ(text->height(), height);
    }
    EXPECT_EQ(checked, 3);
}

// While an answer streams, the view of its next paragraph is built ahead, after the frame that
// shows a new block, outside the window and the answer's items; the next new paragraph takes
// it, and it draws and measures as a view built for that paragraph. A view built ahead goes
// with its answer.
TEST_F(TranscriptViewTest, AStreamedParagraphTakesAViewBuiltAheadDrawnAsOneBuiltForIt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("First")) });
    show(420);
    QQuickItem *column = find(QStringLiteral("responseDocument"), row(QStringLiteral("A1")));
    ASSERT_TRUE(column);
    // Nothing is built ahead for an answer shown whole.
    EXPECT_FALSE(ResponseViewsAhead::of(column, false));

    const WarningsKept warnings;
    QString words = QStringLiteral("Same");
    for (int i = 0; i < 30; ++i)
        words += QStringLiteral(" word%1").arg(i);
    // The first paragraph added builds its own view; the next one's is built ahead.
    appendToLast(QStringLiteral("\n\n") + words);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        const ResponseViewsAhead *ahead = ResponseViewsAhead::of(column, false);
        return ahead && ahead->prepared();
    }));
    const QPointer<QQuickItem> ahead = ResponseViewsAhead::of(column, false)->prepared();
    EXPECT_FALSE(ahead->parentItem());
    EXPECT_FALSE(ahead->window());
    EXPECT_EQ(findAll(QStringLiteral("block_paragraph"), row(QStringLiteral("A1"))).size(), 2);

    appendToLast(QStringLiteral("\n\n") + words);
    QCoreApplication::processEvents();
    const QList<QQuickItem *> paragraphs
        = findAll(QStringLiteral("block_paragraph"), row(QStringLiteral("A1")));
    ASSERT_EQ(paragraphs.size(), 3);
    QQuickItem *built = nullptr;
    QQuickItem *taken = nullptr;
    for (QQuickItem *paragraph : paragraphs) {
        if (!paragraph->property("html").toString().contains(QStringLiteral("word29")))
            continue;
        (paragraph == ahead ? taken : built) = paragraph;
    }
    ASSERT_TRUE(built && taken);
    ASSERT_TRUE(taken->parentItem());
    EXPECT_NE(taken->parentItem(), built->parentItem());
    EXPECT_EQ(taken->property("slot").value<QObject *>(), taken->parentItem());
    EXPECT_TRUE(taken->isVisible());
    EXPECT_EQ(taken->property("text").toString(), built->property("text").toString());
    EXPECT_EQ(taken->width(), built->width());
    EXPECT_EQ(taken->x(), built->x());
    EXPECT_GE(taken->property("lineCount").toInt(), 3);
    EXPECT_EQ(taken->property("lineCount").toInt(), built->property("lineCount").toInt());
    EXPECT_EQ(taken->height(), built->height());
    EXPECT_EQ(taken->parentItem()->height(), built->parentItem()->height());
    const auto documentOf = [](QQuickItem *text) {
        return text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    };
    EXPECT_EQ(documentOf(taken)->textWidth(), documentOf(built)->textWidth());
    m_window->requestUpdate();
    const QImage frame = m_window->grabWindow();
    const qreal dpr = frame.devicePixelRatio();
    const auto image = [&](QQuickItem *text) {
        const QRectF rect = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        return frame.copy(QRectF(rect.topLeft() * dpr, rect.size() * dpr).toAlignedRect());
    };
    EXPECT_EQ(image(taken), image(built));

    // Another one is built ahead after the next frame; it goes with the answer.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        const ResponseViewsAhead *next = ResponseViewsAhead::of(column, false);
        return next && next->prepared() && next->prepared() != ahead;
    }));
    const QPointer<QQuickItem> next = ResponseViewsAhead::of(column, false)->prepared();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    const QPointer<QQuickItem> document = column;
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")) });
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return document.isNull(); }));
    EXPECT_TRUE(next.isNull());
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return ahead.isNull(); }));
}

// A text made with its words, one given them later and one made without a width, given it
// later, all wrap alike: into the same lines, as tall.
TEST_F(TranscriptViewTest, ATextMadeWithItsWordsWrapsAsOneGivenThemLater)
{
    startWithProject();
    QByteArray words = "Words";
    for (int i = 0; i < 30; ++i)
        words += " word" + QByteArray::number(i);
    QQuickItem *root = show(700, 500,
        "Column { width: 300\n"
        "InlineMarkdownText { objectName: \"made\"; html: \"<b>Bold</b> "
            + words
            + "\" }\n"
              "InlineMarkdownText { objectName: \"later\" }\n"
              "Item { width: 0; height: 100\n"
              "InlineMarkdownText { objectName: \"narrow\"; html: \"<b>Bold</b> "
            + words + "\" } } }");
    ASSERT_TRUE(root);
    QQuickItem *made = find(QStringLiteral("made"), root);
    QQuickItem *later = find(QStringLiteral("later"), root);
    QQuickItem *narrow = find(QStringLiteral("narrow"), root);
    ASSERT_TRUE(made && later && narrow);
    later->setProperty("html", made->property("html"));
    narrow->setWidth(made->width());
    EXPECT_EQ(made->width(), 300);
    EXPECT_GE(made->property("lineCount").toInt(), 3);
    EXPECT_GT(made->height(), 0);
    for (QQuickItem *other : { later, narrow }) {
        EXPECT_EQ(other->property("lineCount").toInt(), made->property("lineCount").toInt());
        EXPECT_EQ(other->height(), made->height());
    }
}

// Content inside a quote stands beside one bar per quote, as tall as its block; a block
// outside quotes has its view alone.
TEST_F(TranscriptViewTest, AListInsideAQuoteStandsBesideItsBar)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant,
            QStringLiteral("Plain words\n\n> Quoted\n>\n> - in a quote")) });
    show();
    QQuickItem *bullet = find(QStringLiteral("block_bullet"), row(QStringLiteral("A1")));
    QQuickItem *paragraph = find(QStringLiteral("block_paragraph"), row(QStringLiteral("A1")));
    ASSERT_TRUE(bullet && paragraph);
    QQuickItem *slot = bullet->parentItem();
    ASSERT_TRUE(slot);
    QList<QQuickItem *> bars;
    for (QQuickItem *part : slot->childItems()) {
        if (part != bullet)
            bars.append(part);
    }
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars.first()->x(), 0);
    EXPECT_EQ(bars.first()->width(), 2);
    EXPECT_EQ(bars.first()->height(), slot->height());
    EXPECT_GT(slot->height(), 0);
    EXPECT_EQ(bullet->x(), slot->property("indent").toInt() * 18 + 12);
    ASSERT_TRUE(paragraph->parentItem());
    EXPECT_EQ(paragraph->parentItem()->childItems().size(), 1);
}

TEST_F(TranscriptViewTest, AGroupOfTwoCompletedCallsAndOneFailedShowsTheFailure)
{
    startWithProject();
    const auto call = [](const char *id, const char *status) {
        return entry(QString::fromLatin1(id), ChatEntryKind::tool,
            QStringLiteral("{\"path\":\"a\"}"), QStringLiteral("Read file"),
            QString::fromLatin1(status));
    };
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Look")),
        call("T1", "completed"), call("T2", "completed"), call("T3", "failed") });
    show();
    QQuickItem *card = find(QStringLiteral("toolGroupCard_tool-group-T1"));
    ASSERT_TRUE(card);
    EXPECT_EQ(find(QStringLiteral("toolGroupBadge"), card)->property("symbol").toString(),
        QStringLiteral("xmark"));
    EXPECT_EQ(textOf(find(QStringLiteral("toolGroupCount"), card)), QStringLiteral("3"));
    EXPECT_EQ(textOf(find(QStringLiteral("toolGroupStatus"), card)), QStringLiteral("Failed"));
    EXPECT_TRUE(findAll(QStringLiteral("toolGroupItem"), card).isEmpty());

    click(find(QStringLiteral("toolGroupHeader"), card));
    EXPECT_TRUE(card->property("expanded").toBool());
    const auto items = findAll(QStringLiteral("toolGroupItem"), card);
    ASSERT_EQ(items.size(), 3);
    QStringList indexes;
    for (QQuickItem *item : items)
        indexes.append(item->property("index").toString());
    indexes.sort();
    EXPECT_EQ(indexes, QStringList({ "1", "2", "3" }));

    // Tab reaches the header, outlined; Space folds the group again.
    QQuickItem *header = find(QStringLiteral("toolGroupHeader"), card);
    EXPECT_FALSE(kestrove::testing::showsFocusRing(header));
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, header));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(header));
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_FALSE(card->property("expanded").toBool());
}

TEST_F(TranscriptViewTest, RetryBranchesWithTheNearestEarlierPromptAndTheProviderMenuListsSeven)
{
    startWithProject();
    const QString title = m_model->selectedThread()->title;
    setEntries({ entry(QStringLiteral("A0"), ChatEntryKind::assistant, QStringLiteral("Hello")),
        entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Explain the router")),
        entry(QStringLiteral("TH"), ChatEntryKind::thought, QStringLiteral("thinking")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("The router…")) });
    show();
    // An answer with no earlier prompt offers no retry.
    EXPECT_FALSE(action(QStringLiteral("A0"), QStringLiteral("retry")));
    EXPECT_FALSE(action(QStringLiteral("A0"), QStringLiteral("retryWithAnotherProvider")));

    // All seven providers, the ones that cannot run disabled.
    const QVariantList menu = m_state->providerMenu();
    ASSERT_EQ(menu.size(), 7);
    QStringList titles;
    for (const QVariant &item : menu) {
        const QVariantMap map = item.toMap();
        titles.append(map.value(QStringLiteral("title")).toString());
        const auto provider = model::fromRawValue<model::AgentProvider>(
            map.value(QStringLiteral("provider")).toString());
        if (!m_model->providerAllowed(*provider)) {
            EXPECT_FALSE(map.value(QStringLiteral("enabled")).toBool());
        }
    }
    EXPECT_EQ(
        titles.first(), model::ProviderRegistry::descriptor(model::AgentProvider::grok).shortLabel);
    click(action(QStringLiteral("A1"), QStringLiteral("retryWithAnotherProvider")));
    auto *menuObject = findObject(QStringLiteral("retryProviderMenu"),
        action(QStringLiteral("A1"), QStringLiteral("retryWithAnotherProvider")));
    ASSERT_TRUE(menuObject);
    EXPECT_EQ(QQmlProperty::read(menuObject, QStringLiteral("count")).toInt(), 7);
    QMetaObject::invokeMethod(menuObject, "close");
    settle();

    QQuickItem *retry = action(QStringLiteral("A1"), QStringLiteral("retry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isEnabled());
    click(retry);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        return m_model->selectedThread()->title == title + engine::ForkAndCompare::kBranchSuffix;
    }));
    // The prompt is sent in the branch (it becomes its user entry, or waits in its queue).
    const auto sent = [&] {
        const auto branch = m_model->selectedThread();
        for (const auto &e : branch->entries) {
            if (e.kind == ChatEntryKind::user && e.text == QStringLiteral("Explain the router"))
                return true;
        }
        for (const auto &queued : branch->queuedPrompts) {
            if (queued.text == QStringLiteral("Explain the router"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(kestrove::testing::waitUntil(sent, 3000));
}

TEST_F(TranscriptViewTest, CreateBranchStaysDisabledForABlankPrompt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Explain")) });
    show();
    click(action(QStringLiteral("U1"), QStringLiteral("editAndBranch")));
    auto *sheet = findObject(QStringLiteral("editBranchSheet"), m_window);
    ASSERT_TRUE(sheet);
    auto *field = find(QStringLiteral("editBranchField"));
    auto *create = find(QStringLiteral("createBranchButton"));
    ASSERT_TRUE(field && create);
    EXPECT_EQ(textOf(field), QStringLiteral("Explain"));
    EXPECT_TRUE(create->isEnabled());
    field->setProperty("text", QStringLiteral("  \n\t "));
    settle();
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(m_state->canCreateBranch(QStringLiteral(" \n ")));
}

// The sheet opens with the keys in its field after the prompt, so typing adds to the prompt.
TEST_F(TranscriptViewTest, TheEditSheetTakesTheKeysAfterThePrompt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Explain")) });
    show();
    click(action(QStringLiteral("U1"), QStringLiteral("editAndBranch")));
    auto *field = find(QStringLiteral("editBranchField"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return field->hasActiveFocus(); }));
    kestrove::testing::typeKeys(m_window, QStringLiteral(" more"));
    EXPECT_EQ(textOf(field), QStringLiteral("Explain more"));
}

TEST_F(TranscriptViewTest, ReadAloudShowsStopOnTheAnswerBeingReadOnlyUntilItEnds)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Two answers")),
        entry(QStringLiteral("A"), ChatEntryKind::assistant, QStringLiteral("First answer.")),
        entry(QStringLiteral("B"), ChatEntryKind::assistant, QStringLiteral("Second answer.")) });
    show();
    const auto label = [&](const char *id) {
        return action(QString::fromLatin1(id), QStringLiteral("readAloud"))
            ->property("label")
            .toString();
    };
    click(action(QStringLiteral("A"), QStringLiteral("readAloud")));
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("A"))
        << m_engine->spoken.join(u'|').toStdString();
    EXPECT_EQ(label("A"), QStringLiteral("Stop reading"));
    click(action(QStringLiteral("B"), QStringLiteral("readAloud")));
    EXPECT_EQ(label("A"), QStringLiteral("Read aloud"));
    EXPECT_EQ(label("B"), QStringLiteral("Stop reading"));
    // A's cancel is reported late: B goes on.
    m_engine->end(1);
    settle();
    EXPECT_EQ(label("B"), QStringLiteral("Stop reading"));
    m_engine->end(2);
    settle();
    EXPECT_EQ(label("B"), QStringLiteral("Read aloud"));

    // Selecting another conversation stops a reading.
    click(action(QStringLiteral("B"), QStringLiteral("readAloud")));
    EXPECT_EQ(m_speech->speakingEntryID(), QStringLiteral("B"));
    const int stops = m_engine->stops;
    m_shell->navigation().newConversation();
    settle();
    EXPECT_TRUE(m_speech->speakingEntryID().isEmpty());
    EXPECT_GT(m_engine->stops, stops);
}

// A message's action shows its hover chip as soon as the pointer rests on it, however the
// pointer got there (straight from outside the message too), and loses it when it leaves.
TEST_F(TranscriptViewTest, AMessagesActionIsHoveredWhileThePointerRestsOnIt)
{
    // The offscreen platform reports no hover effects, so the style would leave hover off:
    // the buttons are made as on a desktop that has them.
    QStyleHints *hints = QGuiApplication::styleHints();
    const bool hoverEffects = hints->useHoverEffects();
    hints->setUseHoverEffects(true);
    const auto restore = qScopeGuard([&] { hints->setUseHoverEffects(hoverEffects); });
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("A question")),
        entry(QStringLiteral("A"), ChatEntryKind::assistant, QStringLiteral("An answer.")) });
    show();
    QQuickItem *copy = action(QStringLiteral("A"), QStringLiteral("copy"));
    QQuickItem *prompt = action(QStringLiteral("U1"), QStringLiteral("copy"));
    ASSERT_TRUE(copy && prompt);
    QTest::mouseMove(m_window, QPoint(m_window->width() - 2, 2));
    settle();
    ASSERT_FALSE(copy->property("hovered").toBool());

    QTest::mouseMove(
        m_window, copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return copy->property("hovered").toBool(); }));

    // Straight onto another message's action: this one lets go, that one is hovered.
    QTest::mouseMove(
        m_window, prompt->mapToScene(QPointF(prompt->width() / 2, prompt->height() / 2)).toPoint());
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return prompt->property("hovered").toBool(); }));
    EXPECT_FALSE(copy->property("hovered").toBool());

    QTest::mouseMove(m_window, QPoint(m_window->width() - 2, 2));
    EXPECT_TRUE(
        kestrove::testing::waitUntil([&] { return !prompt->property("hovered").toBool(); }));
}

// A message's actions show whole, the keyboard's outline around each included, on a
// question (actions at the trailing edge) as on an answer (at the leading edge): what
// clips them cuts none of them.
TEST_F(TranscriptViewTest, AMessagesActionsShowTheKeyboardsOutlineWhole)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("A question")),
        entry(QStringLiteral("A"), ChatEntryKind::assistant, QStringLiteral("An answer.")) });
    show();
    for (const QString &entryID : { QStringLiteral("U1"), QStringLiteral("A") }) {
        QQuickItem *message = row(entryID);
        ASSERT_TRUE(message);
        QList<QQuickItem *> actions;
        const std::function<void(QQuickItem *)> collectActions = [&](QQuickItem *item) {
            if (item->objectName().startsWith(QLatin1String("messageAction_")) && item->isVisible())
                actions.append(item);
            for (QQuickItem *child : item->childItems())
                collectActions(child);
        };
        collectActions(message);
        ASSERT_FALSE(actions.isEmpty()) << entryID.toStdString();
        for (QQuickItem *action : std::as_const(actions)) {
            action->forceActiveFocus(Qt::TabFocusReason);
            settle();
            const std::string name = (entryID + u' ' + action->objectName()).toStdString();
            ASSERT_TRUE(kestrove::testing::showsFocusRing(action)) << name;
            const QQuickItem *cut = kestrove::testing::focusRingCutBy(action);
            EXPECT_EQ(cut, nullptr)
                << name << " cut by " << (cut ? cut->metaObject()->className() : "");
        }
    }
}

// The message under a pointer that rests is the hovered one (its actions at full strength),
// whatever moves under the pointer: the list scrolled, a row that grew, rows added below.
TEST_F(TranscriptViewTest, TheMessageUnderAStillPointerIsHoveredAsTheListMovesUnderIt)
{
    startWithProject();
    setEntries(thirtyExchanges());
    QQuickItem *root = show(900, 600);
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(view);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));
    const auto rows = [&] {
        QList<QQuickItem *> found;
        for (QQuickItem *slot : view->property("contentItem").value<QQuickItem *>()->childItems()) {
            for (QQuickItem *child : slot->childItems()) {
                for (QQuickItem *item : child->childItems()) {
                    if (item->objectName().startsWith(QLatin1String("messageRow_")))
                        found.append(item);
                }
            }
        }
        return found;
    };
    // The rows the list shows under `at`, and the rows that say they are hovered.
    const auto under = [&](QPointF at) {
        QStringList names;
        for (QQuickItem *row : rows()) {
            if (row->isVisible() && row->contains(row->mapFromScene(at)))
                names.append(row->objectName());
        }
        return names;
    };
    const auto hovered = [&] {
        QStringList names;
        for (QQuickItem *row : rows()) {
            if (row->property("hovered").toBool())
                names.append(row->objectName());
        }
        return names;
    };
    const auto showsTheRowUnder = [&](QPointF at) {
        return kestrove::testing::waitUntil([&] { return hovered() == under(at); });
    };

    QQuickItem *answer = row(QStringLiteral("A28"));
    ASSERT_TRUE(answer);
    const QPointF at = answer->mapToScene(QPointF(answer->width() / 2, answer->height() / 2));
    QTest::mouseMove(m_window, at.toPoint());
    ASSERT_TRUE(showsTheRowUnder(at)) << hovered().join(u' ').toStdString();
    EXPECT_EQ(hovered(), QStringList { QStringLiteral("messageRow_A28") });

    // The list scrolled so that other rows come under the pointer, which did not move, and
    // then the gap between two rows.
    const auto scrollBy = [&](double by) {
        view->setProperty("contentY", view->property("contentY").toDouble() + by);
    };
    for (const char *id : { "U28", "A27" }) {
        QQuickItem *target = row(QString::fromLatin1(id));
        ASSERT_TRUE(target) << id;
        scrollBy(target->mapToScene(QPointF(0, target->height() / 2)).y() - at.y());
        EXPECT_TRUE(showsTheRowUnder(at)) << id << ": " << under(at).join(u' ').toStdString()
                                          << " / " << hovered().join(u' ').toStdString();
        EXPECT_EQ(hovered(), QStringList { QStringLiteral("messageRow_") + QLatin1String(id) });
    }
    QQuickItem *above = row(QStringLiteral("U27"));
    ASSERT_TRUE(above);
    scrollBy(above->mapToScene(QPointF(0, above->height() + 14)).y() - at.y());
    EXPECT_TRUE(showsTheRowUnder(at))
        << under(at).join(u' ').toStdString() << " / " << hovered().join(u' ').toStdString();
    EXPECT_TRUE(hovered().isEmpty()) << hovered().join(u' ').toStdString();

    // Back at the end, an answer that grows and new entries move the rows up under it.
    view->setProperty("contentY",
        view->property("originY").toDouble() + view->property("contentHeight").toDouble()
            + view->property("bottomMargin").toDouble() - view->height());
    ASSERT_TRUE(showsTheRowUnder(at)) << hovered().join(u' ').toStdString();
    const QStringList before = hovered();
    for (int i = 0; i < 6; ++i) {
        QQuickItem *last = row(QStringLiteral("A29"));
        ASSERT_TRUE(last);
        const double height = last->height();
        appendToLast(QStringLiteral("\n\nMore of the answer, a paragraph that moves the rows up."));
        ASSERT_TRUE(kestrove::testing::waitUntil([&] { return last->height() > height; }));
        EXPECT_TRUE(showsTheRowUnder(at)) << i << ": " << under(at).join(u' ').toStdString()
                                          << " / " << hovered().join(u' ').toStdString();
    }
    EXPECT_NE(hovered(), before);
    appendEntry(entry(QStringLiteral("U30"), ChatEntryKind::user, QStringLiteral("And another")));
    appendEntry(entry(QStringLiteral("A30"), ChatEntryKind::assistant, QStringLiteral("Another.")));
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return row(QStringLiteral("A30")) != nullptr; }));
    EXPECT_TRUE(showsTheRowUnder(at))
        << under(at).join(u' ').toStdString() << " / " << hovered().join(u' ').toStdString();

    // Off the list: no message is hovered.
    QTest::mouseMove(m_window, QPoint(m_window->width() - 2, 2));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return hovered().isEmpty(); }));
}

TEST_F(TranscriptViewTest, StreamingFollowsAtTheBottomAndLeavesAReaderWhoScrolledAway)
{
    startWithProject();
    setEntries(thirtyExchanges());
    QQuickItem *root = show(900, 600);
    auto *list = find(QStringLiteral("messageList"), root);
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(list && view);
    const auto shownToTheEnd = [&] { return atBottom(view); };
    EXPECT_TRUE(kestrove::testing::waitUntil(shownToTheEnd, 2000));
    EXPECT_TRUE(list->property("isAtLatest").toBool());

    for (int i = 0; i < 6; ++i) {
        appendToLast(QStringLiteral("\n\nMore streamed text, chunk %1.").arg(i));
        settle();
    }
    EXPECT_TRUE(kestrove::testing::waitUntil(shownToTheEnd, 2000))
        << endBottom(view) << " " << view->height();

    // 45 points up: no longer at the latest content.
    view->setProperty("contentY",
        view->property("originY").toDouble() + view->property("contentHeight").toDouble()
            - view->height() - 45);
    settle();
    EXPECT_FALSE(list->property("isAtLatest").toBool());
    auto *jump = find(QStringLiteral("jumpToLatestButton"), root);
    ASSERT_TRUE(jump);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return jump->opacity() > 0.99; }, 2000));
    const double contentY = view->property("contentY").toDouble();
    appendToLast(QStringLiteral("\n\nStill streaming."));
    settle(100);
    EXPECT_DOUBLE_EQ(view->property("contentY").toDouble(), contentY);
    EXPECT_FALSE(list->property("isAtLatest").toBool());

    click(jump);
    EXPECT_TRUE(list->property("isAtLatest").toBool());
    EXPECT_TRUE(kestrove::testing::waitUntil(shownToTheEnd, 2000));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !jump->isVisible(); }, 2000));
}

// Each streamed chunk lays the list's rows out again. Once the chunk is drawn nothing in the
// list moves on: the window draws no further frame until something changes, whatever the
// list estimated anew about the rows it has not built.
TEST_F(TranscriptViewTest, AStreamedChunkOnceDrawnLeavesTheListStill)
{
    startWithProject();
    setEntries(entriesBeforeAStreamedAnswer(400, [](int i) {
        return QStringLiteral("Entry %1 with a few words.").arg(i).repeated(1 + i % 7);
    }));
    QQuickItem *root = show(700, 500, "MessageList { anchors.fill: parent }");
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(view);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));

    QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 12; ++i) {
        frames.clear();
        appendToLast(QStringLiteral("streamed words of chunk %1 ").arg(i));
        ASSERT_TRUE(frames.wait(2000)) << "chunk " << i << " was not drawn";
    }
    settle(100);
    EXPECT_TRUE(atBottom(view));
    frames.clear();
    settle(300);
    EXPECT_EQ(frames.count(), 0);
}

// A Markdown answer's rows find their heights as they are built, and the list estimates its
// length anew and moves itself a little to keep its rows in place: the reader, who did
// nothing, stays at the end and sees the answer grow.
TEST_F(TranscriptViewTest, AStreamedMarkdownAnswerKeepsAReaderAtTheEndThere)
{
    startWithProject();
    setEntries(entriesBeforeAStreamedAnswer(
        20, [](int i) { return QStringLiteral("Entry %1 with a few words of text.").arg(i); }));
    QQuickItem *root = show(700, 700);
    auto *list = find(QStringLiteral("messageList"), root);
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(list && view);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));

    // The benchmarks' answer, past the point where the list used to stop following.
    const QString answer = kestrove::bench::markdownAnswer(2000);
    for (qsizetype at = 0; at < answer.size(); at += 40) {
        appendToLast(answer.mid(at, 40));
        settle();
        ASSERT_TRUE(list->property("isAtLatest").toBool()) << "after " << at + 40 << " characters";
    }
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000))
        << endBottom(view) << " " << view->height();
}

// A long answer's blocks far from the view are laid out but not drawn; they are drawn again
// as they come near, and a block that holds the focus (text being selected) stays drawn.
TEST_F(TranscriptViewTest, ALongAnswerDrawsOnlyTheBlocksNearTheView)
{
    QQuickItem *root = showLongAnswer();
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(view);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));
    const auto paragraph = [&](int i) -> QQuickItem * {
        const QString text = QStringLiteral("Paragraph %1 of").arg(i);
        for (QQuickItem *item : findAll(QStringLiteral("block_paragraph"), root)) {
            if (item->property("html").toString().contains(text))
                return item;
        }
        return nullptr;
    };
    // (Found again each time: the list may build the row anew as it moves.)
    const auto drawn = [&](int i) {
        QQuickItem *item = paragraph(i);
        return item && item->isVisible();
    };
    const auto answerHeight = [&] {
        QQuickItem *answer = row(QStringLiteral("A1"));
        return answer ? answer->height() : -1.0;
    };
    ASSERT_TRUE(paragraph(0) && paragraph(79));
    const qreal height = answerHeight();
    EXPECT_FALSE(drawn(0));
    EXPECT_TRUE(drawn(79));

    // The reader goes back to the answer's start.
    auto *list = find(QStringLiteral("messageList"), root);
    ASSERT_TRUE(list);
    list->setProperty("isAtLatest", false);
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    settle();
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return drawn(0); }, 2000));
    EXPECT_FALSE(drawn(79));
    // Hidden or drawn, the blocks take the same room.
    EXPECT_DOUBLE_EQ(answerHeight(), height);

    ASSERT_TRUE(paragraph(0));
    paragraph(0)->forceActiveFocus();
    QMetaObject::invokeMethod(list, "jumpToLatest");
    settle();
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return drawn(79); }, 2000));
    EXPECT_TRUE(drawn(0));
    EXPECT_FALSE(drawn(1));
}

// The blocks of a long answer before the first one drawn leave the drawing whole (their
// slots too, not only what the slots hold); the blocks drawn stay where the column puts
// them with every block in it, and the answer keeps its height.
TEST_F(TranscriptViewTest, ALongAnswerLeavesOutItsBlocksAboveTheViewInPlace)
{
    QQuickItem *root = showLongAnswer();
    auto *view = find(QStringLiteral("transcriptListView"), root);
    ASSERT_TRUE(view);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));
    settle();
    const auto answerDocument = [&]() -> QQuickItem * {
        QQuickItem *answer = row(QStringLiteral("A1"));
        return answer ? find(QStringLiteral("responseDocument"), answer) : nullptr;
    };
    // The answer's blocks' slots, in the column's order (found again each time: the list may
    // build the row anew as it moves).
    const auto blockSlots = [&] {
        QList<QQuickItem *> found;
        if (QQuickItem *document = answerDocument()) {
            for (QQuickItem *child : document->childItems()) {
                if (!child->childItems().isEmpty())
                    found.append(child);
            }
        }
        return found;
    };
    // Each shown slot stands where the column puts it with all of them in it; the answer's
    // blocks take the same room. Gives how many are shown.
    const auto shownInPlace = [&] {
        QQuickItem *document = answerDocument();
        const QList<QQuickItem *> found = blockSlots();
        if (!document || found.size() != 80)
            return -1;
        const qreal spacing = document->property("spacing").toReal();
        qreal offset = 0;
        int shown = 0;
        for (QQuickItem *slot : found) {
            EXPECT_GT(slot->height(), 0);
            if (slot->isVisible()) {
                EXPECT_DOUBLE_EQ(slot->y(), offset);
                ++shown;
            }
            offset += slot->height();
            offset += spacing;
        }
        EXPECT_DOUBLE_EQ(document->implicitHeight(), offset - spacing);
        return shown;
    };
    ASSERT_EQ(blockSlots().size(), 80);
    EXPECT_FALSE(blockSlots().first()->isVisible());
    EXPECT_TRUE(blockSlots().last()->isVisible());
    EXPECT_GT(shownInPlace(), 0);

    // Back at the answer's start, its first block is in the column again, at its top.
    auto *list = find(QStringLiteral("messageList"), root);
    ASSERT_TRUE(list);
    list->setProperty("isAtLatest", false);
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    settle();
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return !blockSlots().isEmpty() && blockSlots().first()->isVisible(); }, 2000));
    settle();
    ASSERT_FALSE(blockSlots().isEmpty());
    EXPECT_DOUBLE_EQ(blockSlots().first()->y(), 0);
    EXPECT_EQ(shownInPlace(), 80);
}

// A reader who scrolled away and then sees the conversation cut short (a checkpoint
// restored) has its end in view again: the jump button goes.
TEST_F(TranscriptViewTest, TheJumpButtonGoesWhenTheConversationShrinksIntoView)
{
    startWithProject();
    const QList<model::ChatEntry> entries = thirtyExchanges();
    setEntries(entries);
    QQuickItem *root = show(900, 600);
    auto *list = find(QStringLiteral("messageList"), root);
    auto *view = find(QStringLiteral("transcriptListView"), root);
    auto *jump = find(QStringLiteral("jumpToLatestButton"), root);
    ASSERT_TRUE(list && view && jump);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return atBottom(view); }, 2000));
    view->setProperty("contentY", view->property("originY").toDouble());
    settle();
    ASSERT_FALSE(list->property("isAtLatest").toBool());

    setEntries(entries.mid(0, 1));
    EXPECT_TRUE(
        kestrove::testing::waitUntil([&] { return list->property("isAtLatest").toBool(); }, 2000));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !jump->isVisible(); }, 2000));
}

TEST_F(TranscriptViewTest, TheInspectorFloatsBelow840PointsAndDocksFromThere)
{
    startWithProject();
    m_model->setSelectedSection(model::AppSection::build);
    m_shell->panels().setInspectorVisible(true);
    QQuickItem *root = show(839.9, 600);
    auto *floating = find(QStringLiteral("floatingInspector"), root);
    auto *docked = find(QStringLiteral("dockedInspector"), root);
    ASSERT_TRUE(floating && docked);
    EXPECT_TRUE(floating->isVisible());
    EXPECT_FALSE(docked->isVisible());
    EXPECT_DOUBLE_EQ(floating->width(), 400);

    root->setWidth(840);
    settle();
    EXPECT_TRUE(docked->isVisible());
    EXPECT_DOUBLE_EQ(docked->width(), std::min(0.48 * 840, 380.0));
    EXPECT_TRUE(find(QStringLiteral("taskContextPanel"), docked));

    root->setWidth(700);
    settle(300);
    auto *backdrop = find(QStringLiteral("inspectorBackdrop"), root);
    ASSERT_TRUE(backdrop);
    // A click inside the panel keeps it; one on the backdrop hides it.
    click(floating);
    EXPECT_TRUE(m_shell->panels().inspectorVisible());
    QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(20, 300));
    settle();
    EXPECT_FALSE(m_shell->panels().inspectorVisible());
}

// Only showing and hiding the floating inspector slide: as the pane is first laid out or
// resized, a hidden one stays out of sight and a shown one keeps to the trailing edge at once.
TEST_F(TranscriptViewTest, TheFloatingInspectorFollowsThePanesSizeAtOnce)
{
    startWithProject();
    m_model->setSelectedSection(model::AppSection::build);
    m_shell->panels().setInspectorVisible(false);
    QQuickItem *root = show(700, 600);
    auto *floating = find(QStringLiteral("floatingInspector"), root);
    ASSERT_TRUE(floating);
    EXPECT_FALSE(floating->isVisible());
    root->setWidth(800);
    EXPECT_FALSE(floating->isVisible());

    m_shell->panels().setInspectorVisible(true);
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return floating->isVisible() && floating->x() + floating->width() == 800; }, 2000));
    root->setWidth(760);
    EXPECT_DOUBLE_EQ(floating->x() + floating->width(), 760);
}

TEST_F(TranscriptViewTest, ThePermissionSheetOffersTheAllowingAnswersAndEscapeRejects)
{
    startWithProject();
    QQuickItem *root = show(1000, 700, "PermissionSheet { objectName: \"sheet\"; visible: true }");
    Q_UNUSED(root);
    model::PermissionRequest request;
    request.id = 7;
    request.title = QStringLiteral("Run npm test");
    request.detail = QStringLiteral("npm test -- --watch=false");
    request.options
        = { { QStringLiteral("once"), QStringLiteral("Allow once"), QStringLiteral("allow_once") },
              { QStringLiteral("always"), QStringLiteral("Always allow"),
                  QStringLiteral("allow_always") },
              { QStringLiteral("deny"), QStringLiteral("Deny"), QStringLiteral("reject_once") } };
    m_model->setPermissionRequest(request);
    settle(100);
    auto *once = find(QStringLiteral("allowPermissionButton_once"));
    auto *always = find(QStringLiteral("allowPermissionButton_always"));
    ASSERT_TRUE(once && always);
    EXPECT_EQ(textOf(once), QStringLiteral("Allow once"));
    EXPECT_TRUE(once->property("isDefault").toBool());
    EXPECT_TRUE(once->property("highlighted").toBool());
    EXPECT_EQ(textOf(always), QStringLiteral("Always allow"));
    EXPECT_FALSE(always->property("isDefault").toBool());
    EXPECT_FALSE(find(QStringLiteral("allowPermissionButton_deny")));
    EXPECT_EQ(
        textOf(find(QStringLiteral("permissionHeader"))), QStringLiteral("Agent needs permission"));

    QSignalSpy answered(m_state.get(), &TranscriptState::permissionAnswered);
    QTest::keyClick(m_window, Qt::Key_Escape);
    settle();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.at(0).at(0).toString(), QStringLiteral("deny"));
}

// A table's columns are as wide as their widest cell within 120 to 220 points: a header
// that fits stays on one line, a short column keeps the narrowest width, and only a cell
// longer than the widest column wraps. Every cell of a column has the column's width.
TEST_F(TranscriptViewTest, TableColumnsFitTheirCellsWithinTheirBounds)
{
    startWithProject();
    const QString longCell = QStringLiteral(
        "a cell with far more words than any column of the table could hold on one line");
    setEntries({ entry(QStringLiteral("A1"), ChatEntryKind::assistant,
        QStringLiteral(
            "| # | A much longer column C | Notes |\n|---|:---:|---:|\n| 1 | three three "
            "three three | ")
            + longCell + QStringLiteral(" |\n| 2 | 5 | 6 |")) });
    show();
    QQuickItem *answer = row(QStringLiteral("A1"));
    ASSERT_TRUE(answer);
    const auto headers = findAll(QStringLiteral("tableHeaderCell"), answer);
    const auto cells = findAll(QStringLiteral("tableCell"), answer);
    ASSERT_EQ(headers.size(), 3);
    ASSERT_EQ(cells.size(), 6);
    const auto widthOf = [](QQuickItem *cell) { return cell->parentItem()->width(); };
    EXPECT_EQ(widthOf(headers[0]), 120);
    EXPECT_GT(widthOf(headers[1]), 120);
    EXPECT_LT(widthOf(headers[1]), 220);
    EXPECT_EQ(headers[1]->property("lineCount").toInt(), 1);
    EXPECT_EQ(widthOf(headers[2]), 220);
    EXPECT_GT(cells[2]->property("lineCount").toInt(), 1);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(widthOf(cells[row * 3 + column]), widthOf(headers[column]));
    }
}

// A table streamed in keeps the cells it has built: a grown cell takes its new text, a new row
// adds its own cells, and the headers and the rows before stay the items they were.
TEST_F(TranscriptViewTest, AStreamedTableKeepsTheCellsItHasBuilt)
{
    startWithProject();
    setEntries({ entry(QStringLiteral("A1"), ChatEntryKind::assistant,
        QStringLiteral("| A | B |\n|---|---|\n| 1 | tw")) });
    show();
    const auto cellsAndHeaders = [&] {
        QQuickItem *answer = row(QStringLiteral("A1"));
        return answer ? findAll(QStringLiteral("tableHeaderCell"), answer)
                + findAll(QStringLiteral("tableCell"), answer)
                      : QList<QQuickItem *>();
    };
    const QList<QQuickItem *> before = cellsAndHeaders();
    ASSERT_EQ(before.size(), 4);
    QList<QPointer<QQuickItem>> kept;
    for (QQuickItem *item : before)
        kept.append(item);

    appendToLast(QStringLiteral("o |\n| 3 | 4"));
    settle();
    const QList<QQuickItem *> after = cellsAndHeaders();
    ASSERT_EQ(after.size(), 6);
    for (qsizetype at = 0; at < kept.size(); ++at)
        EXPECT_EQ(after.at(at), kept.at(at).data()) << at;
    EXPECT_TRUE(textOf(after.at(3)).contains(QStringLiteral("two")))
        << textOf(after.at(3)).toStdString();
    EXPECT_TRUE(textOf(after.at(4)).contains(u'3'));
    EXPECT_TRUE(textOf(after.at(5)).contains(u'4'));
    // The new row is placed below the first.
    EXPECT_GT(after.at(4)->mapToScene({}).y(), after.at(2)->mapToScene({}).y());
}

// The toolbar pill's run-with popover takes the keyboard: Tab and Space reach its menus,
// Escape closes it, and the window's shortcuts keep working while it is open.
TEST_F(TranscriptViewTest, EscapeClosesTheRunWithPopoverAndShortcutsStayLive)
{
    startWithProject();
    show(1000, 700,
        "Item { id: host; objectName: \"shortcutHost\"; property int shortcutCount: 0\n"
        "  Shortcut { sequence: \"Ctrl+K\"; context: Qt.WindowShortcut; onActivated: "
        "host.shortcutCount += 1 } }\n"
        "ProviderStatusPill { x: 300; y: 20 }");
    auto *pill = find(QStringLiteral("providerStatusPill"));
    ASSERT_TRUE(pill);
    click(pill);
    settle(100);
    ASSERT_TRUE(pill->property("showRunWith").toBool());
    auto *popover = find(QStringLiteral("runWithPopover"));
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());

    // Tab goes round the popover's rows; Space opens a row's menu, and Escape hands the keys
    // back to the row with its outline.
    auto *routing = find(QStringLiteral("routingRow"));
    ASSERT_TRUE(routing);
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, routing, 8));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(routing));
    QTest::keyClick(m_window, Qt::Key_Space);
    settle(100);
    auto *menu = routing->findChild<QObject *>(QStringLiteral("routingMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool());
    QTest::keyClick(m_window, Qt::Key_Escape);
    settle(100);
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_TRUE(routing->hasActiveFocus());
    EXPECT_TRUE(kestrove::testing::showsFocusRing(routing));
    EXPECT_TRUE(popover->isVisible());

    QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_EQ(find(QStringLiteral("shortcutHost"))->property("shortcutCount").toInt(), 1);

    QTest::keyClick(m_window, Qt::Key_Escape);
    settle(100);
    EXPECT_FALSE(pill->property("showRunWith").toBool());
}

// "Usage and resets" in the toolbar pill's popover opens the usage popover, inside the
// window although the pill stands at its right edge; closing the run-with closes both.
TEST_F(TranscriptViewTest, ThePillsRunWithOpensTheUsagePopoverInsideTheWindow)
{
    startWithProject();
    show(1000, 700, "ProviderStatusPill { x: 880; y: 20 }");
    auto *pill = find(QStringLiteral("providerStatusPill"));
    ASSERT_TRUE(pill);
    click(pill);
    settle(100);
    auto *runWith = find(QStringLiteral("runWithPopover"));
    auto *usageRow = find(QStringLiteral("usageRow"));
    ASSERT_TRUE(runWith && usageRow);
    click(usageRow);
    settle(100);
    EXPECT_TRUE(pill->property("showUsage").toBool());
    auto *usage = findObject(QStringLiteral("usagePopup"));
    ASSERT_TRUE(usage);
    EXPECT_TRUE(usage->property("opened").toBool());
    auto *usageContent = usage->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(usageContent);
    const QRectF usageRect
        = usageContent->mapRectToScene(QRectF(0, 0, usageContent->width(), usageContent->height()));
    const QRectF runWithRect
        = runWith->mapRectToScene(QRectF(0, 0, runWith->width(), runWith->height()));
    EXPECT_GE(usageRect.left(), 0);
    EXPECT_LE(usageRect.right(), m_window->width());
    EXPECT_LE(usageRect.right(), runWithRect.left()) << "it covers the popover it opened from";
    // Both keep their widths whatever their texts: the usage popover's long note without
    // usage wraps.
    EXPECT_EQ(runWithRect.width(), 330);
    EXPECT_EQ(usageRect.width(), 310);

    QTest::keyClick(m_window, Qt::Key_Escape);
    settle(100);
    QTest::keyClick(m_window, Qt::Key_Escape);
    settle(100);
    EXPECT_FALSE(pill->property("showRunWith").toBool());
    EXPECT_FALSE(pill->property("showUsage").toBool());
}

TEST_F(TranscriptViewTest, TheTranscriptAreaIsTheInstallCardTheGreetingOrTheList)
{
    startWithProject(false);
    QQuickItem *root = show();
    EXPECT_TRUE(find(QStringLiteral("installView"), root));
    EXPECT_TRUE(find(QStringLiteral("chatComposer"), root));
    m_runnable = true;
    m_state->recheckRunnable();
    settle();
    EXPECT_FALSE(find(QStringLiteral("installView"), root));
    EXPECT_TRUE(find(QStringLiteral("emptyConversationView"), root));
    appendEntry(entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Hi")));
    settle();
    EXPECT_TRUE(find(QStringLiteral("messageList"), root));
}

// The chip sends its prompt and is gone with the greeting; the keys go on to the composer
// rather than to nothing, and stay there through a click on a button; Tab moves on.
TEST_F(TranscriptViewTest, AStarterChipSendsItsTextAndTheComposerKeepsTheKeys)
{
    startWithProject();
    QQuickItem *root = show();
    auto *field = qobject_cast<QQuickItem *>(
        find(QStringLiteral("chatComposer"), root)->property("field").value<QObject *>());
    ASSERT_TRUE(field);
    auto *chip = find(QStringLiteral("promptChip"), root);
    ASSERT_TRUE(chip);
    const QString prompt = chip->property("text").toString();
    click(chip);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        const auto thread = m_model->selectedThread();
        return thread && !thread->entries.isEmpty()
            && thread->entries.list().constFirst().text == prompt;
    }));
    settle();
    EXPECT_TRUE(field->hasActiveFocus());
    for (const char key : QByteArrayLiteral("and more"))
        QTest::keyClick(m_window, key);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("and more"));

    // A click on a message's button does its work and leaves the keys in the composer.
    auto *copy = find(QStringLiteral("messageAction_copy"), root);
    ASSERT_TRUE(copy);
    click(copy);
    EXPECT_EQ(m_clipboard->text(), prompt);
    EXPECT_TRUE(field->hasActiveFocus());
    QTest::keyClick(m_window, '!');
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("and more!"));

    // Tab moves on from the prompt, as from any field, and Shift+Tab comes back.
    QTest::keyClick(m_window, Qt::Key_Tab);
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("and more!"));
    QTest::keyClick(m_window, Qt::Key_Backtab);
    EXPECT_TRUE(field->hasActiveFocus());

    // The dimmed bar shows at full strength while one of its buttons holds the keys, as
    // under the pointer, so the outline is not dimmed with it.
    QQuickItem *bar = copy->parentItem();
    while (bar && bar->objectName() != QLatin1String("messageActionBar"))
        bar = bar->parentItem();
    ASSERT_TRUE(bar);
    QTest::mouseMove(m_window, QPoint(m_window->width() - 2, 2));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return bar->opacity() < 0.5; }));
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, copy));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(copy));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return bar->opacity() == 1.0; }));
}

TEST_F(TranscriptViewTest, ANavigationRequestCentresItsRowOutlinesItAndIsFinished)
{
    startWithProject();
    QList<model::ChatEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.append(entry(
            QStringLiteral("N%1").arg(i), ChatEntryKind::user, QStringLiteral("Prompt %1").arg(i)));
    setEntries(entries);
    QQuickItem *root = show(900, 600);
    auto *list = find(QStringLiteral("messageList"), root);
    ASSERT_TRUE(list);
    m_model->setTranscriptNavigation(model::TranscriptNavigationRequest::to(QStringLiteral("N3")));
    settle(100);
    EXPECT_FALSE(list->property("isAtLatest").toBool());
    QQuickItem *target = row(QStringLiteral("N3"));
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->property("isNavigationTarget").toBool());
    EXPECT_FALSE(row(QStringLiteral("N4"))->property("isNavigationTarget").toBool());
    // The request is finished 2.4 s later.
    EXPECT_TRUE(
        kestrove::testing::waitUntil([&] { return !m_model->transcriptNavigation(); }, 5000));
}

} // namespace
