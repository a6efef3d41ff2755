#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QTextDocument;

namespace kestrove::ui::transcript {

// Shows a block's rich text in its text edit. A streamed chunk mostly lengthens the block's
// last plain run: the characters it adds are appended to the document the edit already
// holds, where setting the edit's text would write the whole document out as HTML to compare
// it, then read and lay out the whole block again. Any other change is set as the text.
class StreamedRichText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Shows `html` in `edit`, a TextEdit of rich text that shows `shown`.
    Q_INVOKABLE static void show(QQuickItem *edit, const QString &shown, const QString &html);
    // The plain characters `html` adds at the end of `shown`'s last plain run, when that is
    // all that differs (both one pre-wrapped span, as the inline Markdown writes them); none
    // when anything else changed, or when the document may be long enough for the edit to
    // draw only its part in view, which it decides as its text is set.
    static std::optional<QString> appendedText(const QString &shown, const QString &html);
    // Adds `text` at the end of `document` in the format of its last character, outside its
    // undo history, as setting the whole text would have read it.
    static void append(QTextDocument &document, const QString &text);
};

} // namespace kestrove::ui::transcript
