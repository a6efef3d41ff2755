#include "ui/transcript/StreamedRichText.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrove::ui::transcript {

namespace {

// Each block's inline Markdown is one span that keeps its white space (InlineMarkdown).
constexpr QStringView kSpanEnd = u"</span>";
// A text edit draws only the part of a document in view once it holds more characters than
// this, decided when its text is set; a longer text is always set.
constexpr qsizetype kLongText = 10000;

// Characters the HTML reader takes as they are inside a pre-wrapped span: no markup, no
// entities, no line or paragraph breaks, no control characters.
bool readAsItIs(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x20 && u != u'<' && u != u'>' && u != u'&' && u != u'"' && u != 0x7f && u != 0xa0
        && u != 0x2028 && u != 0x2029;
}

} // namespace

std::optional<QString> StreamedRichText::appendedText(const QString &shown, const QString &html)
{
    if (html.size() >= kLongText || html.size() <= shown.size() || !shown.endsWith(kSpanEnd)
        || !html.endsWith(kSpanEnd))
        return std::nullopt;
    const QStringView body = QStringView(shown).chopped(kSpanEnd.size());
    // The shown text must end inside its last plain run: after a tag (a style's end, a link's
    // end, a line break, the span's start) the added characters would take another format.
    if (body.isEmpty() || body.back() == u'>' || body.back() == u';'
        || !QStringView(html).startsWith(body))
        return std::nullopt;
    const QStringView added
        = QStringView(html).sliced(body.size(), html.size() - body.size() - kSpanEnd.size());
    for (const QChar c : added) {
        if (!readAsItIs(c))
            return std::nullopt;
    }
    return added.toString();
}

void StreamedRichText::append(QTextDocument &document, const QString &text)
{
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // In an edit block the cursor does not lay the block out again to find its own place;
    // the document lays it out once as the edit ends.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

void StreamedRichText::show(QQuickItem *edit, const QString &shown, const QString &html)
{
    if (!edit)
        return;
    // (The first text, set while the edit is being made, has nothing shown before it.)
    if (const auto added = appendedText(shown, html)) {
        auto *quickDocument = edit->property("textDocument").value<QQuickTextDocument *>();
        if (QTextDocument *document = quickDocument ? quickDocument->textDocument() : nullptr) {
            append(*document, *added);
            return;
        }
    }
    edit->setProperty("text", html);
}

} // namespace kestrove::ui::transcript
