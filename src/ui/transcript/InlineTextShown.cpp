#include "InlineTextShown.h"

#include <QMetaProperty>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace kestrove::ui::transcript {

namespace {

QMetaProperty propertyOf(const QMetaObject *type, const char *name)
{
    return type->property(type->indexOfProperty(name));
}

} // namespace

void InlineTextShown::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    m_shown = {};
    m_document = nullptr;
    if (target) {
        // (TextEdit's signal is Qt's; connected, the text reports the link under the mouse.)
        connect(target, SIGNAL(linkHovered(QString)), this, SLOT(showLinkCursor(QString)));
        showLinkCursor({});
        const QMetaObject *type = target->metaObject();
        m_text = propertyOf(type, "text");
        m_format = propertyOf(type, "textFormat");
        m_length = propertyOf(type, "length");
        m_selectionStart = propertyOf(type, "selectionStart");
        m_selectionEnd = propertyOf(type, "selectionEnd");
        m_cursorPosition = propertyOf(type, "cursorPosition");
    }
    show();
    Q_EMIT targetChanged();
}

void InlineTextShown::setHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    show();
    Q_EMIT htmlChanged();
}

void InlineTextShown::showLinkCursor(const QString &link)
{
#if QT_CONFIG(cursor)
    if (m_target)
        m_target->setCursor(link.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
#else
    Q_UNUSED(link);
#endif
}

QString InlineTextShown::plainText(const QString &html)
{
    static const QString open = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    static const QString close = QStringLiteral("</span>");
    if (html.isEmpty())
        return QStringLiteral("");
    if (!html.startsWith(open) || !html.endsWith(close))
        return {};
    const QStringView body
        = QStringView(html).sliced(open.size(), html.size() - open.size() - close.size());
    if (body.contains(u'<') || body.contains(u'&'))
        return {};
    return body.toString();
}

bool InlineTextShown::appended(QObject *edit, const QString &plain)
{
    // Only plain text that grew at its end, without a new line, into a view that still
    // holds what was shown and has neither a selection nor its cursor moved: what setting
    // the whole text would leave, and the block's formats stay those of the text before.
    if (m_shown.isEmpty() || plain.size() <= m_shown.size() || !plain.startsWith(m_shown))
        return false;
    const QStringView tail = QStringView(plain).sliced(m_shown.size());
    if (tail.contains(u'\n') || tail.contains(u'\r') || tail.contains(QChar::ParagraphSeparator)
        || tail.contains(QChar::LineSeparator))
        return false;
    if (!m_length.isValid() || !m_selectionStart.isValid() || !m_selectionEnd.isValid()
        || !m_cursorPosition.isValid())
        return false;
    if (m_length.read(edit).toInt() != m_shown.size() || m_selectionStart.read(edit).toInt() != 0
        || m_selectionEnd.read(edit).toInt() != 0 || m_cursorPosition.read(edit).toInt() != 0)
        return false;
    if (!m_document) {
        const auto *document = edit->property("textDocument").value<QQuickTextDocument *>();
        m_document = document ? document->textDocument() : nullptr;
        if (!m_document)
            return false;
    }
    // The growing paragraph keeps its shaped glyphs after each layout (as Qt's Text does),
    // so the frame that draws it does not shape the whole paragraph again.
    if (QTextLayout *layout = m_document->lastBlock().layout())
        layout->setCacheEnabled(true);
    // Inserted in an edit block of its own, as TextEdit's `insert` would, but without
    // placing the inserting cursor afterwards: that would shape the last line once more.
    // Nothing is kept to undo, as when the whole text is set.
    const bool undo = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.setPosition(int(m_shown.size()));
    cursor.insertText(tail.toString());
    cursor.endEditBlock();
    m_document->setUndoRedoEnabled(undo);
    return true;
}

void InlineTextShown::show()
{
    QObject *edit = m_target.data();
    if (!edit || !m_text.isValid() || !m_format.isValid())
        return;
    const QString plain = plainText(m_html);
    // (TextEdit's formats are Qt's.)
    const int format = plain.isNull() ? Qt::RichText : Qt::PlainText;
    if (m_format.read(edit).toInt() != format) {
        // Emptied first, so that the old text is not converted to the new format.
        QMetaObject::invokeMethod(edit, "clear");
        m_shown = {};
        m_format.write(edit, format);
    }
    if (plain.isNull()) {
        m_shown = {};
        m_text.write(edit, m_html);
        return;
    }
    // A streamed paragraph grows at its end with every chunk: the new words are inserted
    // there, which spares the view rebuilding its whole document (and setting its whole
    // format again) before it lays the paragraph out.
    if (!appended(edit, plain))
        m_text.write(edit, plain);
    m_shown = plain;
}

} // namespace kestrove::ui::transcript
