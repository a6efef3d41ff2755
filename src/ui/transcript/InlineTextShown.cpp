#include "InlineTextShown.h"

#include <QMetaProperty>

namespace kestrove::ui::transcript {

void InlineTextShown::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    m_target = target;
    if (target) {
        const QMetaObject *type = target->metaObject();
        m_text = type->property(type->indexOfProperty("text"));
        m_format = type->property(type->indexOfProperty("textFormat"));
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
        m_format.write(edit, format);
    }
    m_text.write(edit, plain.isNull() ? m_html : plain);
}

} // namespace kestrove::ui::transcript
