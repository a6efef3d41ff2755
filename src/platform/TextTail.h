#pragma once

#include <QString>

namespace kestrove::platform {

// The last part of a text that keeps growing, such as a runtime's standard error: only
// the newest `limit` characters are kept, so a chatty child costs bounded memory. Cutting
// happens in steps of at least `limit`, so appending stays cheap however small the pieces.
class TextTail
{
public:
    static constexpr qsizetype kRuntimeErrorLimit = 64 * 1024;

    explicit TextTail(qsizetype limit = kRuntimeErrorLimit);

    void append(const QString &text);
    void clear() { m_text.clear(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    // At most the last `limit` characters, never starting inside a surrogate pair.
    QString text() const;

private:
    qsizetype m_limit;
    QString m_text;
};

} // namespace kestrove::platform
