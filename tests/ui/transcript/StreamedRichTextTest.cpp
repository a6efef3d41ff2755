// A streamed chunk that only lengthens a block's last plain run is appended to the text
// edit's document; the document is then the one setting the whole text would have read.
#include "ui/transcript/StreamedRichText.h"
#include "ui/common/InlineMarkdown.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrove::ui;
using transcript::StreamedRichText;

namespace {

// Puts `body` in unescaped, so a case can pass tags and entities as they stand. The pre-wrap style
// keeps runs of spaces and trailing spaces, without which "One   two  " would collapse when loaded
// as HTML.
QString span(const QString &body)
{
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + body
        + QStringLiteral("</span>");
}

struct Growth
{
    const char *name;
    QString shown;
    QString html;
    // True when appendedText is expected to give the added text; false when it must give nothing
    // and the whole HTML has to be set again.
    bool appended;
};

// The accepted cases lengthen a plain run that already has text. The refused ones bring a tag, an
// entity or a tab, start a new run after a closing tag or in an empty span, or change or shorten
// what was shown. The last case adds 10,000 plain characters and is refused too, so the size of
// the addition counts as well as its content.
QList<Growth> growths()
{
    return {
        { "words", span(QStringLiteral("One two ")), span(QStringLiteral("One two three ")), true },
        { "spaces kept", span(QStringLiteral("One")), span(QStringLiteral("One   two  ")), true },
        { "after bold text", span(QStringLiteral("<b>One</b> two")),
            span(QStringLiteral("<b>One</b> two three")), true },
        { "non-Latin", span(QStringLiteral("Grüße")), span(QStringLiteral("Grüße, 世界 🙂")),
            true },
        { "after a style's end", span(QStringLiteral("<b>One</b>")),
            span(QStringLiteral("<b>One</b> two")), false },
        { "an entity", span(QStringLiteral("One")), span(QStringLiteral("One &amp; two")), false },
        { "a line break", span(QStringLiteral("One")), span(QStringLiteral("One<br/>two")), false },
        { "a tag", span(QStringLiteral("One")), span(QStringLiteral("One <i>two</i>")), false },
        { "a tab", span(QStringLiteral("One")), span(QStringLiteral("One\ttwo")), false },
        { "from nothing", span(QString()), span(QStringLiteral("One")), false },
        { "an edit", span(QStringLiteral("One two")), span(QStringLiteral("One too many")), false },
        { "shorter", span(QStringLiteral("One two")), span(QStringLiteral("One")), false },
        { "long", span(QStringLiteral("One ")), span(QStringLiteral("One ") + QString(10000, u'x')),
            false },
    };
}

// The rich text a TextEdit of the transcript holds, with `steps` shown one after another
// through StreamedRichText.
QString shownThroughSteps(QQmlEngine &engine, const QStringList &steps)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.RichText; readOnly: true; "
                      "wrapMode: TextEdit.Wrap; width: 300 }\n",
        QUrl(QStringLiteral("qrc:/streamed.qml")));
    // Owns the edit for this call alone, so each call starts from an empty edit and nothing
    // carries over from an earlier sequence.
    std::unique_ptr<QObject> object(component.create());
    auto *edit = qobject_cast<QQuickItem *>(object.get());
    if (!edit)
        return component.errorString();
    // Records the HTML the edit holds, empty for a new edit. It has to be brought up to date after
    // each show, since what was added is worked out from the previous HTML and the next.
    QString shown;
    for (const QString &html : steps) {
        StreamedRichText::show(edit, shown, html);
        shown = html;
    }
    // For a rich text edit this property gives the document as HTML, so comparing two results
    // covers the formatting as well as the characters.
    return edit->property("text").toString();
}

} // namespace

TEST(StreamedRichTextTest, AGrownPlainRunIsAppendedAndReadsAsTheWholeText)
{
    for (const Growth &growth : growths()) {
        SCOPED_TRACE(growth.name);
        // Compares the HTML strings alone, before a document exists. For "words" it must find that
        // "three " was added inside the closing span.
        const auto added = StreamedRichText::appendedText(growth.shown, growth.html);
        EXPECT_EQ(added.has_value(), growth.appended);
        QTextDocument whole;
        whole.setHtml(growth.html);
        QTextDocument grown;
        grown.setHtml(growth.shown);
        // A refused case loads the whole HTML, as a caller would, so the comparisons below are a
        // real test of append only for the accepted cases.
        if (added)
            StreamedRichText::append(grown, *added);
        else
            grown.setHtml(growth.html);
        // toHtml catches an appended run that took the wrong character format, which equal plain
        // text would not show.
        EXPECT_EQ(grown.toHtml().toStdString(), whole.toHtml().toStdString());
        EXPECT_EQ(grown.toPlainText().toStdString(), whole.toPlainText().toStdString());
        // Setting HTML leaves no undo history, so an append must not leave an undo step either.
        EXPECT_FALSE(grown.isUndoAvailable());
    }
}

TEST(StreamedRichTextTest, AnAnswerStreamedIntoATextEditShowsWhatItsWholeTextWould)
{
    QQmlEngine engine;
    // A paragraph as the inline Markdown writes it, streamed a few characters at a time, with
    // a style, a link and a line break on the way.
    const QString text
        = QStringLiteral("Streamed words & more, **bold** then [a link](https://example.com) and "
                         "`code`\nthen a second line with \"quotes\" <tags> and 🙂 to end.");
    QStringList steps;
    // The bound runs past the size so that the last step holds the whole text: for 10 characters
    // the ends are 3, 6, 9 and 12, and left(12) gives all 10. Ends are counted in UTF-16 units, so
    // one step here falls between the two halves of the emoji.
    for (qsizetype end = 3; end < text.size() + 3; end += 3) {
        kestrove::model::ResponseRuns runs;
        // Unparsed Markdown stands in as one plain run: the edit must still read every step.
        runs.append({ text.left(end), 0, QString() });
        steps.append(InlineMarkdown::toRichText(runs));
    }
    // The last three steps leave the paragraph behind: the first replaces it outright, the second
    // starts a plain run after bold text, and the third only lengthens that run.
    steps.append(InlineMarkdown::toRichText({ { QStringLiteral("Plain "), 0, QString() },
        { QStringLiteral("bold"), kestrove::model::ResponseRun::strong, QString() } }));
    steps.append(InlineMarkdown::toRichText({ { QStringLiteral("Plain "), 0, QString() },
        { QStringLiteral("bold"), kestrove::model::ResponseRun::strong, QString() },
        { QStringLiteral(" then plain"), 0, QString() } }));
    steps.append(InlineMarkdown::toRichText({ { QStringLiteral("Plain "), 0, QString() },
        { QStringLiteral("bold"), kestrove::model::ResponseRun::strong, QString() },
        { QStringLiteral(" then plain and more"), 0, QString() } }));
    QStringList streamedSteps;
    // Replays the whole sequence so far in a new edit at every step and compares it with an edit
    // given only that step, so a difference is reported at the first step that causes it.
    for (const QString &step : std::as_const(steps)) {
        streamedSteps.append(step);
        EXPECT_EQ(shownThroughSteps(engine, streamedSteps).toStdString(),
            shownThroughSteps(engine, { step }).toStdString())
            << step.toStdString();
    }
}
