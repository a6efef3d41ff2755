#include "InlineTextShown.h"

#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QMetaProperty>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace kestrove::ui::transcript {

namespace {

QMetaProperty propertyOf(const QMetaObject *type, const char *name)
{
    return type->property(type->indexOfProperty(name));
}

// Whether text of these characters, wrapped, lays out line by line as it does whole: no
// right-to-left or shaping-joined script, no direction marks, no line breaks (left-to-right
// letters, digits, punctuation and symbols, tabs).
bool laysOutByLines(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || (u >= 0x20 && u < 0x0590))
            continue;
        if (u >= 0x2000 && u <= 0x2BFF && u != 0x200E && u != 0x200F && u != 0x2028 && u != 0x2029
            && !(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069))
            continue;
        return false;
    }
    return true;
}

// Whether `text` has a letter written left to right: a block of it takes that direction,
// as the whole paragraph does, whatever the keyboard's.
bool hasLeftToRightLetter(QStringView text)
{
    for (const QChar c : text) {
        if (c.direction() == QChar::DirL)
            return true;
    }
    return false;
}

// What the view reads and connects to of its text, looked up once per text class: a new
// paragraph's view is made while its first words stream in, and finding each signal and
// property by its name again for every view cost that chunk more than the connecting itself.
// Kept for the compiled class that declares them (TextEdit's, which outlives every view), whose
// members keep their indices in every type made from it. (Main thread only, as the views.)
struct TextType
{
    const QMetaObject *declaring = nullptr;
    int linkHovered = -1;
    QList<int> rewrapping; // the signals of what wraps the text otherwise
    QMetaProperty text;
    QMetaProperty format;
    QMetaProperty length;
    QMetaProperty selectionStart;
    QMetaProperty selectionEnd;
    QMetaProperty cursorPosition;
    QMetaProperty alignment;
    QMetaProperty leftPadding;
    QMetaProperty rightPadding;
};

TextType lookUp(const QMetaObject *type)
{
    TextType made;
    // (TextEdit's signals are Qt's.)
    const auto signal = [type](const char *signature) {
        return type->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
    };
    made.linkHovered = signal("linkHovered(QString)");
    for (const char *signature : { "widthChanged()", "fontChanged(QFont)", "wrapModeChanged()",
             "textMarginChanged(qreal)", "tabStopDistanceChanged(qreal)", "leftPaddingChanged()",
             "rightPaddingChanged()", "effectiveHorizontalAlignmentChanged()" })
        made.rewrapping.append(signal(signature));
    made.text = propertyOf(type, "text");
    made.format = propertyOf(type, "textFormat");
    made.length = propertyOf(type, "length");
    made.selectionStart = propertyOf(type, "selectionStart");
    made.selectionEnd = propertyOf(type, "selectionEnd");
    made.cursorPosition = propertyOf(type, "cursorPosition");
    made.alignment = propertyOf(type, "effectiveHorizontalAlignment");
    made.leftPadding = propertyOf(type, "leftPadding");
    made.rightPadding = propertyOf(type, "rightPadding");
    return made;
}

const TextType &textType(const QMetaObject *type)
{
    static QList<TextType> known;
    for (const QMetaObject *base = type; base; base = base->superClass()) {
        for (const TextType &found : std::as_const(known)) {
            if (found.declaring == base)
                return found;
        }
    }
    TextType made = lookUp(type);
    // The most basic class that still has every member.
    int lastMethod = made.linkHovered;
    bool complete = made.linkHovered >= 0;
    for (const int index : std::as_const(made.rewrapping)) {
        lastMethod = std::max(lastMethod, index);
        complete = complete && index >= 0;
    }
    int lastProperty = -1;
    for (const QMetaProperty &property :
        { made.text, made.format, made.length, made.selectionStart, made.selectionEnd,
            made.cursorPosition, made.alignment, made.leftPadding, made.rightPadding }) {
        lastProperty = std::max(lastProperty, property.propertyIndex());
        complete = complete && property.isValid();
    }
    if (!complete) {
        // Not a text like TextEdit: looked up for each view.
        static TextType each;
        each = std::move(made);
        return each;
    }
    const QMetaObject *declaring = type;
    while (declaring->superClass() && declaring->superClass()->methodCount() > lastMethod
        && declaring->superClass()->propertyCount() > lastProperty)
        declaring = declaring->superClass();
    made.declaring = declaring;
    known.append(std::move(made));
    return known.constLast();
}

// A streamed paragraph is kept in blocks once it holds this many lines (all but its last
// line settle); from then on its last block settles all but its last line once it holds
// five: settled blocks of four lines after the first (Qt's TextEdit draws each block with
// nodes of its own, and makes them all again for every chunk), and a growing block of one
// to five.
constexpr int kLinesBeforeSettling = 6;
constexpr int kLinesBeforeSettlingAgain = 5;
constexpr int kLinesLeftGrowing = 1;

} // namespace

InlineTextShown::InlineTextShown(QObject *parent)
    : QObject(parent)
{
    // Shown whole once it stops growing: as it reads for anything but drawing.
    m_joinLater.setSingleShot(true);
    m_joinLater.setInterval(2000);
    connect(&m_joinLater, &QTimer::timeout, this, &InlineTextShown::join);
}

void InlineTextShown::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    forgetBlocks();
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    if (std::exchange(m_held, false) && m_document)
        m_document->setPageSize(m_heldPageSize);
    m_target = target;
    m_shown = {};
    m_document = nullptr;
    if (target) {
        const TextType &type = textType(target->metaObject());
        // (TextEdit's signal is Qt's; connected, the text reports the link under the mouse.)
        static const int showCursor = staticMetaObject.indexOfSlot("showLinkCursor(QString)");
        QMetaObject::connect(target, type.linkHovered, this, showCursor);
        showLinkCursor({});
        m_text = type.text;
        m_format = type.format;
        m_length = type.length;
        m_selectionStart = type.selectionStart;
        m_selectionEnd = type.selectionEnd;
        m_cursorPosition = type.cursorPosition;
        m_alignment = type.alignment;
        m_leftPadding = type.leftPadding;
        m_rightPadding = type.rightPadding;
        // What wraps the text otherwise shows the paragraph whole first: its blocks would
        // wrap each on its own.
        static const int joinSlot = staticMetaObject.indexOfSlot("join()");
        for (const int signal : type.rewrapping)
            QMetaObject::connect(target, signal, this, joinSlot);
    }
    holdLayout();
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

void InlineTextShown::classBegin()
{
    m_building = true;
}

void InlineTextShown::componentComplete()
{
    m_building = false;
    show();
    if (!m_held)
        return;
    m_held = false;
    if (m_document && !givesWidth())
        m_document->setPageSize(m_heldPageSize);
}

QTextDocument *InlineTextShown::document()
{
    if (!m_document && m_target) {
        const auto *shown = m_target->property("textDocument").value<QQuickTextDocument *>();
        m_document = shown ? shown->textDocument() : nullptr;
    }
    return m_document;
}

void InlineTextShown::holdLayout()
{
    // The view is made with its document, which it lays out again for each of its font,
    // wrapping and text options set while it is made, for its base URL and the text it takes
    // when it completes (after this object), each at the width the document has then; it
    // gives the document its own width (less its padding) only after that. A document
    // without a page size is not laid out, so it is left without one while the view is made,
    // and the text is laid out once, at the view's width. It gets its page size back at once
    // if the view is not going to give it its width (see `givesWidth`).
    if (m_held || !m_building || !document())
        return;
    m_held = true;
    m_heldPageSize = m_document->pageSize();
    m_document->setPageSize(QSizeF(0, 0));
}

bool InlineTextShown::givesWidth() const
{
    // A completing view sets its document's width when it takes a text, if that width is
    // known and other than the one the document has without a page size.
    QObject *edit = m_target.data();
    if (!edit || m_target->width() <= 0 || !m_leftPadding.isValid() || !m_rightPadding.isValid()
        || m_text.read(edit).toString().isEmpty())
        return false;
    return m_target->width() - m_leftPadding.read(edit).toReal()
        - m_rightPadding.read(edit).toReal()
        > 0;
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
    m_settles = m_settles && laysOutByLines(tail);
    // The lines to settle are found in the layout the text had before it grew: text added
    // at the end changes none of the lines before the last one. They are settled in the
    // same edit as the new words, so the document lays the paragraph's end out once.
    const int settledEnd = settledLinesEnd(plain);
    // Inserted in an edit block of its own, as TextEdit's `insert` would, but without
    // placing the inserting cursor afterwards: that would shape the last line once more.
    // Nothing is kept to undo, as when the whole text is set.
    const bool undo = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.setPosition(int(m_shown.size()));
    cursor.insertText(tail.toString());
    if (settledEnd >= 0) {
        // The space that ends the last settled line becomes the break between the blocks.
        cursor.setPosition(settledEnd);
        cursor.setPosition(settledEnd + 1, QTextCursor::KeepAnchor);
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    m_shown = plain;
    if (settledEnd >= 0) {
        if (QTextLayout *growing = m_document->lastBlock().layout())
            growing->setCacheEnabled(true);
        if (!m_inBlocks) {
            m_inBlocks = true;
            m_target->installEventFilter(this);
        }
    }
    m_document->setUndoRedoEnabled(undo);
    if (m_inBlocks)
        m_joinLater.start();
    return true;
}

int InlineTextShown::settledLinesEnd(const QString &grown) const
{
    // With greedy wrapping, text added at a paragraph's end changes none of its lines but the
    // last ones, yet Qt shapes and lays out a changed block whole. So a long growing
    // paragraph's settled lines go into a block of their own, laid out once: the space that
    // ends the last settled line becomes the break between the blocks, which keeps every
    // position and the length; each block wraps as those lines did (left-aligned text that
    // lays out line by line), and the blocks stack to the same heights. Selection, copy,
    // typing and any change to the wrapping show the paragraph whole first (`join`).
    // Gives the position of that space in `grown`, the text once grown, or -1.
    if (!m_settles || !m_target || m_alignment.read(m_target.data()).toInt() != Qt::AlignLeft)
        return -1;
    const QTextBlock last = m_document->lastBlock();
    const QTextLayout *layout = last.layout();
    if (!layout
        || layout->lineCount() < (m_inBlocks ? kLinesBeforeSettlingAgain : kLinesBeforeSettling))
        return -1;
    // The latest line that ends in a space, the lines after it keeping a letter.
    const int start = last.position();
    for (int i = layout->lineCount() - 1 - kLinesLeftGrowing; i >= 0; --i) {
        const QTextLine line = layout->lineAt(i);
        const int end = start + line.textStart() + line.textLength() - 1;
        const QStringView text(grown);
        if (end <= start || end + 1 >= text.size() || text.at(end) != u' ')
            continue;
        if (!hasLeftToRightLetter(text.sliced(start, end - start))
            || !hasLeftToRightLetter(text.sliced(end + 1)))
            return -1;
        return end;
    }
    return -1;
}

void InlineTextShown::forgetBlocks()
{
    m_joinLater.stop();
    if (m_inBlocks && m_target)
        m_target->removeEventFilter(this);
    m_inBlocks = false;
}

void InlineTextShown::join()
{
    if (!m_inBlocks)
        return;
    forgetBlocks();
    if (m_target && m_text.isValid())
        m_text.write(m_target.data(), m_shown);
}

bool InlineTextShown::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever selects, copies or edits reads the text as one block.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
    case QEvent::DragEnter:
        join();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void InlineTextShown::showsLinks(bool links)
{
    // The view takes hover events only to find the link under the pointer: a text without one
    // takes none, and Qt's hover check, run on every frame in which the list has moved, passes
    // it by instead of mapping the pointer into it. (Its mouse cursor is its own either way.)
    if (m_target && m_target->acceptHoverEvents() != links)
        m_target->setAcceptHoverEvents(links);
}

void InlineTextShown::show()
{
    QObject *edit = m_target.data();
    if (m_building || !edit || !m_text.isValid() || !m_format.isValid())
        return;
    const QString plain = plainText(m_html);
    // Links come only as InlineMarkdown writes them; text that merely reads "<a" is escaped.
    showsLinks(plain.isNull() && m_html.contains(QLatin1String("<a href=")));
    // (TextEdit's formats are Qt's.)
    const int format = plain.isNull() ? Qt::RichText : Qt::PlainText;
    if (m_format.read(edit).toInt() != format) {
        // Emptied first, so that the old text is not converted to the new format.
        QMetaObject::invokeMethod(edit, "clear");
        forgetBlocks();
        m_shown = {};
        m_format.write(edit, format);
    }
    if (plain.isNull()) {
        forgetBlocks();
        m_shown = {};
        m_text.write(edit, m_html);
        return;
    }
    // A streamed paragraph grows at its end with every chunk: the new words are inserted
    // there, which spares the view rebuilding its whole document (and setting its whole
    // format again) before it lays the paragraph out.
    if (!appended(edit, plain)) {
        forgetBlocks();
        m_text.write(edit, plain);
        m_settles = laysOutByLines(plain);
    }
    m_shown = plain;
}

} // namespace kestrove::ui::transcript
