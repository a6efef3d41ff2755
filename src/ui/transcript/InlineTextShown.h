#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QTextDocument>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// Shows a block's inline rich text (from InlineMarkdown) in `target`, a TextEdit. Rich text
// that is only escaped text in its whitespace-keeping span (no styles, links, breaks or
// entities) is shown as that text, in plain format: it draws the same and costs far less to
// show again, and a streamed paragraph is shown again with every chunk. Done here rather
// than in script, where every chunk's strings were more for the collector to sweep, and
// the format is set before the text: a text set before its format changes is read in the
// old format. It also gives `target` its mouse cursor: the pointing hand over a link, the
// text beam elsewhere (set on the item, without a hover handler per text, which Qt's hover
// check would visit on every frame), and lets it take hover events only while it shows a
// link, the one thing it takes them for.
//
// A long plain paragraph that streams is kept, while it grows, in blocks of its settled
// lines and a last block that grows (see `settledLinesEnd`), and shown whole again before
// anything but drawing needs it, or once it has stopped growing for a moment.
class InlineTextShown : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged FINAL)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged FINAL)

public:
    explicit InlineTextShown(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    const QString &html() const { return m_html; }
    void setHtml(const QString &html);

    // The text of `html` when it can be shown as plain text, else null.
    static QString plainText(const QString &html);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void targetChanged();
    void htmlChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void showLinkCursor(const QString &link);
    // Shows the paragraph kept in blocks as one block again.
    void join();

private:
    void show();
    // Lets the view take hover events only while its text shows a link.
    void showsLinks(bool links);
    // Shows `plain` by inserting what it adds to the plain text shown, when it only adds.
    bool appended(QObject *edit, const QString &plain);
    // Where the settled lines of a long growing paragraph end, to be moved into a block of
    // their own as it grows to `grown`; -1 while none are to be.
    int settledLinesEnd(const QString &grown) const;
    // Forgets the blocks: the whole text was just set.
    void forgetBlocks();
    // Leaves the view's document unlaid out until the view gives it its width.
    void holdLayout();
    // Whether the view, as it completes, gives its document its width.
    bool givesWidth() const;
    QTextDocument *document();

    QPointer<QQuickItem> m_target;
    QString m_html;
    // Made by QML and not complete yet: nothing is shown until then.
    bool m_building = false;
    // The plain text last shown in `target` (empty after rich text).
    QString m_shown;
    // Its document, once a text grew at its end.
    QPointer<QTextDocument> m_document;
    // Whether the view's document is left without a page size while the view is made, and the
    // page size it had.
    bool m_held = false;
    QSizeF m_heldPageSize;
    QMetaProperty m_text;
    QMetaProperty m_format;
    QMetaProperty m_length;
    QMetaProperty m_selectionStart;
    QMetaProperty m_selectionEnd;
    QMetaProperty m_cursorPosition;
    QMetaProperty m_alignment;
    QMetaProperty m_leftPadding;
    QMetaProperty m_rightPadding;
    // Whether the paragraph is kept in blocks (spaces at line ends turned into breaks).
    bool m_inBlocks = false;
    // Whether all of `m_shown` lays out line by line as it does whole (see `settledLinesEnd`).
    bool m_settles = false;
    // Joins the blocks once the paragraph has stopped growing for a moment.
    QTimer m_joinLater;
};

} // namespace kestrove::ui::transcript
