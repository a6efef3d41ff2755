#pragma once

#include <QByteArray>
#include <QString>

namespace kestrove::model {

// Writes compact JSON text straight into a byte array, without building a QJsonObject
// tree first. Used where large documents are written often (the workspace list); the
// output reads back with QJsonDocument exactly as the tree form would.
class JsonTextWriter
{
public:
    explicit JsonTextWriter(qsizetype reserve = 0) { m_out.reserve(reserve); }
    // Writes into `buffer`, emptied first; its allocation is kept (for a caller that
    // writes documents of much the same size again and again).
    explicit JsonTextWriter(QByteArray &&buffer, qsizetype reserve)
        : m_out(std::move(buffer))
    {
        m_out.resize(0);
        m_out.reserve(reserve);
    }

    void beginObject()
    {
        separate();
        m_out += '{';
        m_first = true;
    }
    void endObject()
    {
        m_out += '}';
        m_first = false;
    }
    void beginArray()
    {
        separate();
        m_out += '[';
        m_first = true;
    }
    void endArray()
    {
        m_out += ']';
        m_first = false;
    }

    // The next value belongs to `name` (an ASCII key that needs no escaping).
    void key(const char *name);
    // A key from outside (escaped like any text).
    void textKey(const QString &name)
    {
        string(name);
        m_out += ':';
        m_afterKey = true;
    }
    void string(const QString &text);
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);
    // A value that is already JSON text, copied as it is.
    void raw(QByteArrayView json)
    {
        separate();
        m_out.append(json);
    }

    QByteArray take() { return std::move(m_out); }
    qsizetype size() const { return m_out.size(); }
    // What is written so far, for a caller that writes the text out in pieces; clear()
    // then empties the buffer and keeps its allocation for the next piece.
    QByteArrayView view() const { return m_out; }
    void clear() { m_out.resize(0); }

private:
    void separate()
    {
        if (m_afterKey)
            m_afterKey = false;
        else if (!m_first)
            m_out += ',';
        m_first = false;
    }

    QByteArray m_out;
    bool m_first = true;
    bool m_afterKey = false;
};

} // namespace kestrove::model
