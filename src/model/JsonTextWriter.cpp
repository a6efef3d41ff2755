/*
 * Appends JSON keys and values to a byte array as they come, encoding text to UTF-8 on the way.
 * Each value first calls separate(), which adds a comma unless the value is the first in its
 * container or follows a key. Nothing checks the nesting, so the caller must pair begin and end
 * calls and follow every key with one value.
 */
#include "model/JsonTextWriter.h"

#include <QLocale>

#include <cmath>

namespace kestrove::model {

void JsonTextWriter::key(const char *name)
{
    separate();
    m_out += '"';
    m_out += name;
    m_out += "\":";
    // Tells the next separate() to skip the comma, as the value belongs right after the colon.
    m_afterKey = true;
}

void JsonTextWriter::string(const QString &text)
{
    separate();
    static const char hex[] = "0123456789abcdef";
    m_out += '"';
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    while (p < end) {
        // Runs of plain ASCII go in one append.
        const char16_t *run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = m_out.size();
            // Grown once for the whole run and then filled in place; the narrowing to char loses
            // nothing because each unit is below 0x80.
            m_out.resize(at + n);
            char *dst = m_out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p >= end)
            break;
        const char16_t c = *p++;
        // The `continue` in these cases goes on with the outer loop, so only characters without a
        // short escape get past the switch.
        switch (c) {
        case u'"':
            m_out += "\\\"";
            continue;
        case u'\\':
            m_out += "\\\\";
            continue;
        case u'\b':
            m_out += "\\b";
            continue;
        case u'\f':
            m_out += "\\f";
            continue;
        case u'\n':
            m_out += "\\n";
            continue;
        case u'\r':
            m_out += "\\r";
            continue;
        case u'\t':
            m_out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            m_out += "\\u00";
            m_out += hex[c >> 4];
            m_out += hex[c & 0xF];
            continue;
        }
        char32_t cp = c;
        // A valid pair is joined and its second half consumed here: D83D DE00 becomes U+1F600.
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            cp = QChar::surrogateToUcs4(c, *p++);
        else if (QChar::isSurrogate(c))
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        // The code point's size picks two, three or four UTF-8 bytes; U+2014 takes three, E2 80
        // 94.
        if (cp < 0x800) {
            m_out += char(0xC0 | (cp >> 6));
            m_out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            m_out += char(0xE0 | (cp >> 12));
            m_out += char(0x80 | ((cp >> 6) & 0x3F));
            m_out += char(0x80 | (cp & 0x3F));
        } else {
            m_out += char(0xF0 | (cp >> 18));
            m_out += char(0x80 | ((cp >> 12) & 0x3F));
            m_out += char(0x80 | ((cp >> 6) & 0x3F));
            m_out += char(0x80 | (cp & 0x3F));
        }
    }
    m_out += '"';
}

void JsonTextWriter::number(double value)
{
    separate();
    if (!std::isfinite(value)) {
        m_out += "null"; // as QJsonDocument writes it
        return;
    }
    // Shortest form that still reads back as the same double, so 0.1 stays "0.1".
    m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void JsonTextWriter::integer(qint64 value)
{
    separate();
    m_out += QByteArray::number(value);
}

void JsonTextWriter::boolean(bool value)
{
    separate();
    m_out += value ? "true" : "false";
}

} // namespace kestrove::model
