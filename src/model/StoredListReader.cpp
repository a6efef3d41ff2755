#include "model/StoredListReader.h"

#include "model/DateCoding.h"
#include "model/StoredKeys.h"
#include "model/Uuid.h"
#include "platform/MainThread.h"
#include "platform/MappedFile.h"

#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrove::model::storedlist {

namespace {

using Pos = const char *;

constexpr int kMaxDepth = 512; // deeper nesting fails the list rather than the stack

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline Pos skipSpace(Pos p, Pos end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// The first quote or backslash at or after `p`, or `end`. Strings are what the records
// are mostly made of, and most are short: sixteen bytes are looked at a time, inline,
// rather than calling memchr() once for the quote and once more for a backslash.
inline Pos quoteOrBackslash(Pos p, Pos end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// The byte after the closing quote of a string whose text starts at `text`, or null;
// `escaped` (when given) tells whether the text holds a backslash. Only the quotes and
// escapes are looked for; the text itself is checked when it is decoded.
inline Pos stringEnd(Pos text, Pos end, bool *escaped = nullptr)
{
    Pos p = text;
    bool anyEscape = false;
    for (;;) {
        p = quoteOrBackslash(p, end);
        if (p >= end)
            return nullptr;
        if (*p == '"') {
            if (escaped)
                *escaped = anyEscape;
            return p + 1;
        }
        // A backslash: the byte after it, a quote or not, belongs to the text.
        anyEscape = true;
        p += 2;
        if (p > end)
            return nullptr;
    }
}

// The "entries" arrays the index beside the list names, while decode() runs on this
// thread: offsets from `base`, sorted, each ending inside the file.
struct KnownSpans
{
    Pos base = nullptr;
    const std::vector<EntriesSpan> *spans = nullptr;
};
thread_local KnownSpans t_known;

// The byte after the array at `p` when the index names it and it ends with its "]" there.
Pos knownEnd(Pos p)
{
    if (!t_known.spans)
        return nullptr;
    const qint64 offset = p - t_known.base;
    const auto &spans = *t_known.spans;
    const auto it = std::lower_bound(spans.begin(), spans.end(), offset,
        [](const EntriesSpan &span, qint64 at) { return span.first < at; });
    if (it == spans.end() || it->first != offset)
        return nullptr;
    const Pos after = t_known.base + it->second;
    return after[-1] == ']' ? after : nullptr;
}

struct Span
{
    Pos begin = nullptr;
    Pos end = nullptr;
    bool present() const { return begin != nullptr; }
};

// What checking a workspace's text found, kept while its records are read, so that they
// are not parsed over again (each thread would be scanned once for the list of threads,
// once more for its own fields, and its runs once more for theirs): where each object and
// array met ends, in the order of their beginnings (the order the check meets them in;
// an end not yet known is null), and each object's keys and values.
struct CheckedEnds
{
    struct Member
    {
        Pos keyBegin;
        Pos keyEnd;
        Span value;
    };
    struct Container
    {
        Pos begin;
        Pos end;
        int firstMember;
        int memberCount; // -1 for an array, or an object with an escaped key
    };
    std::vector<Container> spans;
    std::vector<Member> members;

    void clear()
    {
        spans.clear();
        members.clear();
    }

    const Container *find(Pos begin) const
    {
        const auto it = std::lower_bound(spans.begin(), spans.end(), begin,
            [](const Container &span, Pos at) { return span.begin < at; });
        return it != spans.end() && it->begin == begin && it->end ? &*it : nullptr;
    }
    Pos endOf(Pos begin) const
    {
        const Container *found = find(begin);
        return found ? found->end : nullptr;
    }
};
thread_local CheckedEnds *t_checked = nullptr;

// The byte after the array or object at `p`, matched by its brackets alone. This is the
// scan over the stored transcripts at start-up, so it does no more than that.
Pos bracketsEnd(Pos p, Pos end)
{
    if (t_checked) {
        if (const Pos known = t_checked->endOf(p); known && known <= end)
            return known;
    }
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = stringEnd(p + 1, end);
            if (!p)
                return nullptr;
            continue;
        }
        // A transcript the index names, inside a thread being passed over, is stepped over.
        if (c == '[' && t_known.spans) {
            if (const Pos known = knownEnd(p); known && known <= end) {
                if (depth == 0)
                    return known;
                p = known;
                continue;
            }
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                return p + 1;
        }
        ++p;
    }
    return nullptr;
}

// The byte after the value at `p`, in text already known to be well-formed JSON.
Pos valueEnd(Pos p, Pos end)
{
    if (p >= end)
        return end;
    if (*p == '[' || *p == '{')
        return bracketsEnd(p, end);
    if (*p == '"')
        return stringEnd(p + 1, end);
    while (p < end && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p))
        ++p;
    return p;
}

// The UUID written in its usual form at `text` (36 bytes: hex digits in groups of 8, 4, 4,
// 4 and 12 between dashes), as QUuid::fromString() reads it; none for any other text,
// which is then left to QUuid::fromString(). Every thread and run has one.
std::optional<QUuid> canonicalUuid(Pos text)
{
    static constexpr auto kHex = [] {
        std::array<signed char, 256> table {};
        table.fill(-1);
        for (int c = '0'; c <= '9'; ++c)
            table[size_t(c)] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            table[size_t(c)] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            table[size_t(c)] = static_cast<signed char>(c - 'a' + 10);
        return table;
    }();
    const auto hex = [](char c) { return int(kHex[static_cast<unsigned char>(c)]); };
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Where each byte's two digits start; a byte not a hex digit makes `bad` negative.
    static constexpr int kAt[16] = { 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34 };
    uchar bytes[16];
    int bad = 0;
    for (int i = 0; i < 16; ++i) {
        const int high = hex(text[kAt[i]]);
        const int low = hex(text[kAt[i] + 1]);
        bad |= high | low;
        bytes[i] = uchar(high << 4 | low);
    }
    if (bad < 0)
        return std::nullopt;
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
        ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
        bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

// The number the eight decimal digits at `p` make, when they are all digits (a date holds
// eight or more: read together, not one at a time).
inline bool eightDigits(Pos p, quint64 &value)
{
    quint64 bytes = qFromLittleEndian<quint64>(p); // the first digit in the lowest byte
    constexpr quint64 highNibbles = 0xF0F0F0F0F0F0F0F0;
    constexpr quint64 zeros = 0x3030303030303030;
    // Every byte 0x30 to 0x39: its high nibble 3, and still 3 after adding 6.
    if ((bytes & highNibbles) != zeros || ((bytes + 0x0606060606060606) & highNibbles) != zeros)
        return false;
    // Pairs of digits, then fours, then the eight, each step multiplying and adding in place.
    bytes = ((bytes & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    bytes = ((bytes & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    bytes = ((bytes & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
    value = bytes;
    return true;
}

// The number written as a plain decimal ("-" and digits, then "." and digits, nothing more)
// that fills `s`, when its digits make a whole number a double holds exactly: that number
// divided by a power of ten a double also holds exactly is then the double nearest to the
// text, the one std::from_chars() reads, at a fraction of its cost. Dates are stored so,
// four in every thread. None for any other text (left to Parser::number()).
std::optional<double> plainDecimal(Span s)
{
    static constexpr double kPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    constexpr quint64 kExactLimit = quint64(1) << 53;
    Pos p = s.begin;
    const bool negative = p < s.end && *p == '-';
    if (negative)
        ++p;
    const Pos digits = p;
    quint64 whole = 0;
    int count = 0;
    const auto wholeDigits = [&] {
        quint64 eight = 0;
        while (s.end - p >= 8 && count <= 19 - 8 && eightDigits(p, eight)) {
            whole = whole * 100000000 + eight;
            p += 8;
            count += 8;
        }
        while (p < s.end && *p >= '0' && *p <= '9' && count < 19) {
            whole = whole * 10 + quint64(*p - '0');
            ++p;
            ++count;
        }
    };
    wholeDigits();
    // JSON allows no leading zero; such text is left to the full parse, which rejects it.
    if (p == digits || (*digits == '0' && p - digits > 1))
        return std::nullopt;
    int fraction = 0;
    if (p < s.end && *p == '.') {
        ++p;
        const Pos fractionBegin = p;
        wholeDigits();
        fraction = int(p - fractionBegin);
        if (fraction == 0)
            return std::nullopt;
    }
    if (p != s.end || whole > kExactLimit)
        return std::nullopt;
    if (fraction == 0) // as Parser::number() converts a whole number: from its integer
        return double(negative ? -qint64(whole) : qint64(whole));
    const double value = double(whole) / kPowersOfTen[fraction];
    return negative ? -value : value;
}

// A parsed JSON number: whole numbers within 64 bits are kept exactly, as Qt's parser does.
struct Number
{
    bool isInteger = false;
    qint64 integer = 0;
    double value = 0;
};

// Strict JSON over a byte range. Every failure sets a short reason and returns false.
class Parser
{
public:
    Parser(Pos begin, Pos end)
        : p(begin)
        , m_end(end)
    {
    }

    Pos p;
    const char *problem = nullptr;

    Pos end() const { return m_end; }
    bool fail(const char *reason)
    {
        if (!problem)
            problem = reason;
        return false;
    }
    void space() { p = skipSpace(p, m_end); }
    bool atEnd() const { return p >= m_end; }

    // A whole value, checked; `p` ends after it.
    bool skipValue(int depth = 0)
    {
        if (depth > kMaxDepth)
            return fail("nested too deeply");
        space();
        if (atEnd())
            return fail("unexpected end of text");
        switch (*p) {
        case '"': {
            QString ignored;
            return string(ignored);
        }
        case '{': {
            ++p;
            space();
            if (p < m_end && *p == '}') {
                ++p;
                return true;
            }
            for (;;) {
                space();
                if (atEnd() || *p != '"')
                    return fail("expected a key");
                QString key;
                if (!string(key))
                    return false;
                space();
                if (atEnd() || *p != ':')
                    return fail("expected \":\"");
                ++p;
                if (!skipValue(depth + 1))
                    return false;
                space();
                if (atEnd())
                    return fail("unexpected end of text");
                if (*p == ',') {
                    ++p;
                    continue;
                }
                if (*p == '}') {
                    ++p;
                    return true;
                }
                return fail("expected \",\" or \"}\"");
            }
        }
        case '[': {
            ++p;
            space();
            if (p < m_end && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                if (!skipValue(depth + 1))
                    return false;
                space();
                if (atEnd())
                    return fail("unexpected end of text");
                if (*p == ',') {
                    ++p;
                    continue;
                }
                if (*p == ']') {
                    ++p;
                    return true;
                }
                return fail("expected \",\" or \"]\"");
            }
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return checkNumber();
        }
    }

    // A number checked as number() does, without converting it when it cannot fail to
    // convert: without an exponent and with fewer digits than a double's range allows.
    // Anything else is left to number(), so that it fails the same way, at the same place.
    bool checkNumber()
    {
        Pos q = p;
        if (q < m_end && *q == '-')
            ++q;
        if (q >= m_end || !(*q >= '0' && *q <= '9'))
            return fullNumber();
        if (*q == '0')
            ++q;
        else
            while (q < m_end && *q >= '0' && *q <= '9')
                ++q;
        if (q < m_end && *q == '.') {
            ++q;
            while (q < m_end && *q >= '0' && *q <= '9')
                ++q;
        }
        if ((q < m_end && (*q == 'e' || *q == 'E')) || q - p >= 300)
            return fullNumber();
        p = q;
        return true;
    }

    bool fullNumber()
    {
        Number ignored;
        return number(ignored);
    }

    // Inline, compared as the few bytes they are: there is a boolean in every record.
    template <std::size_t N> bool literal(const char (&word)[N])
    {
        constexpr std::size_t size = N - 1;
        if (size_t(m_end - p) < size || std::memcmp(p, word, size) != 0)
            return fail("not a JSON value");
        p += size;
        return true;
    }

    // The raw text of a string at `p` (after its opening quote, before its closing one)
    // and whether it holds escapes; nothing is decoded.
    bool rawString(Pos &textBegin, Pos &textEnd, bool &escaped)
    {
        if (atEnd() || *p != '"')
            return fail("expected text");
        textBegin = p + 1;
        const Pos after = stringEnd(textBegin, m_end, &escaped);
        if (!after)
            return fail("unterminated text");
        textEnd = after - 1;
        p = after;
        return true;
    }

    bool string(QString &out)
    {
        Pos b = nullptr;
        Pos e = nullptr;
        bool escaped = false;
        if (!rawString(b, e, escaped))
            return false;
        if (!escaped) {
            out = QString::fromUtf8(b, e - b);
            return true;
        }
        return unescape(b, e, out);
    }

    bool unescape(Pos b, Pos e, QString &out)
    {
        out.clear();
        out.reserve(e - b);
        while (b < e) {
            const void *found = std::memchr(b, '\\', size_t(e - b));
            const Pos slash = found ? static_cast<Pos>(found) : e;
            if (slash > b)
                out += QString::fromUtf8(b, slash - b);
            if (slash == e)
                break;
            b = slash + 1;
            if (b >= e)
                return fail("bad escape in text");
            const char c = *b++;
            switch (c) {
            case '"':
                out += QLatin1Char('"');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            case '/':
                out += QLatin1Char('/');
                break;
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u': {
                if (e - b < 4)
                    return fail("bad escape in text");
                unsigned value = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = *b++;
                    value <<= 4;
                    if (h >= '0' && h <= '9')
                        value |= unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        value |= unsigned(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F')
                        value |= unsigned(h - 'A' + 10);
                    else
                        return fail("bad escape in text");
                }
                out += QChar(char16_t(value));
                break;
            }
            default:
                // Qt's parser takes an unknown escape as the character itself; lists it
                // accepted must keep loading.
                out += QChar(char16_t(static_cast<unsigned char>(c)));
                break;
            }
        }
        return true;
    }

    bool number(Number &out)
    {
        const Pos start = p;
        Pos q = p;
        if (q < m_end && *q == '-')
            ++q;
        if (q >= m_end || !(*q >= '0' && *q <= '9'))
            return fail("not a JSON value");
        if (*q == '0')
            ++q;
        else
            while (q < m_end && *q >= '0' && *q <= '9')
                ++q;
        bool whole = true;
        Pos digitsEnd = nullptr;
        if (q < m_end && *q == '.') {
            // As in Qt's parser, the fraction's digits may be missing ("2." is 2).
            whole = false;
            digitsEnd = q;
            ++q;
            if (q < m_end && *q >= '0' && *q <= '9')
                digitsEnd = nullptr;
            while (q < m_end && *q >= '0' && *q <= '9')
                ++q;
        }
        if (q < m_end && (*q == 'e' || *q == 'E')) {
            whole = false;
            digitsEnd = nullptr;
            ++q;
            if (q < m_end && (*q == '+' || *q == '-'))
                ++q;
            if (q >= m_end || !(*q >= '0' && *q <= '9'))
                return fail("bad number");
            while (q < m_end && *q >= '0' && *q <= '9')
                ++q;
        }
        p = q;
        if (whole) {
            qint64 n = 0;
            const auto [at, ec] = std::from_chars(start, q, n);
            if (ec == std::errc() && at == q) {
                out.isInteger = true;
                out.integer = n;
                out.value = double(n);
                return true;
            }
        }
        double d = 0;
        const auto [at, ec] = std::from_chars(start, q, d);
        const bool bareDot = digitsEnd && at == digitsEnd && q == digitsEnd + 1;
        if (ec != std::errc() || (at != q && !bareDot) || !std::isfinite(d))
            return fail("bad number");
        out.isInteger = false;
        out.value = d;
        return true;
    }

private:
    Pos m_end;
};

// The raw values of an enumeration as UTF-8, built once, so stored texts are compared
// as bytes.
template <typename E> const std::vector<std::pair<QByteArray, E>> &rawTable()
{
    static const std::vector<std::pair<QByteArray, E>> table = [] {
        std::vector<std::pair<QByteArray, E>> rows;
        for (const E value : allCases<E>())
            rows.emplace_back(rawValue(value).toUtf8(), value);
        return rows;
    }();
    return table;
}

// One stored record. Its object is read once into a table of value spans, one per
// known key (the last of repeated keys wins, as in Qt's parser); the accessors then
// decode and check each value the way JsonReader does, with its error texts.
class Record
{
public:
    // `value` is known to be well-formed unless `validate`; then the record's text is
    // checked as it is read, and `value` may run past its end (see after()).
    template <std::size_t N>
    Record(const char *name, const std::array<std::string_view, N> &keys, Span value,
        bool validate = false)
        : m_name(name)
        , m_keys(keys.data())
        , m_keyCount(int(N))
    {
        static_assert(N <= kMaxKeys);
        read(value, validate);
    }

    // Where the record's object ended.
    Pos after() const { return m_after; }
    // The text itself was malformed (only when validating).
    bool malformed() const { return m_malformed; }

    bool ok() const { return !m_failed; }
    bool finish(QString *error) const
    {
        if (m_failed && error)
            *error = m_error;
        return !m_failed;
    }

    void fail(int key, const QString &problem)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_error
            = QStringLiteral("%1.%2: %3")
                  .arg(QLatin1String(m_name),
                      QLatin1String(m_keys[key].data(), qsizetype(m_keys[key].size())), problem);
    }
    void wrongType(int key, const char *expected)
    {
        fail(key, QStringLiteral("expected %1").arg(QLatin1String(expected)));
    }

    // The span under `key`, or none when absent or null (failing when `required`).
    Span present(int key, bool required)
    {
        if (m_failed)
            return {};
        const Span s = m_fields[key];
        if (!s.present() || *s.begin == 'n') {
            if (required)
                fail(key, QStringLiteral("missing"));
            return {};
        }
        return s;
    }

    QString string(int key) { return optionalStringImpl(key, true).value_or(QString()); }
    std::optional<QString> optionalString(int key) { return optionalStringImpl(key, false); }

    bool booleanOr(int key, bool fallback)
    {
        const Span s = present(key, false);
        if (!s.present())
            return fallback;
        if (*s.begin == 't')
            return true;
        if (*s.begin == 'f')
            return false;
        wrongType(key, "a boolean");
        return fallback;
    }

    qint64 integer(int key)
    {
        if (!present(key, true).present())
            return 0;
        return optionalInteger(key).value_or(0);
    }
    std::optional<qint64> optionalInteger(int key)
    {
        const Span s = present(key, false);
        if (!s.present())
            return std::nullopt;
        Number n;
        if (!numberAt(s, n)) {
            wrongType(key, "a whole number");
            return std::nullopt;
        }
        if (n.isInteger)
            return n.integer;
        // A number written with a fraction or exponent that is still whole.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (n.value >= -limit && n.value < limit && std::trunc(n.value) == n.value)
            return qint64(n.value);
        wrongType(key, "a whole number");
        return std::nullopt;
    }

    QUuid uuid(int key)
    {
        if (!present(key, true).present())
            return {};
        return optionalUuid(key).value_or(QUuid());
    }
    std::optional<QUuid> optionalUuid(int key)
    {
        const Span s = present(key, false);
        if (!s.present())
            return std::nullopt;
        // The usual UUID, its value's whole text: no escape can be in it.
        if (s.end - s.begin == 38 && *s.begin == '"') {
            if (std::optional<QUuid> id = canonicalUuid(s.begin + 1))
                return id;
        }
        Parser parser(s.begin, s.end);
        Pos b = nullptr;
        Pos e = nullptr;
        bool escaped = false;
        if (*s.begin != '"' || !parser.rawString(b, e, escaped)) {
            wrongType(key, "a UUID text");
            return std::nullopt;
        }
        std::optional<QUuid> id;
        if (!escaped) {
            if (e - b == 36)
                id = canonicalUuid(b);
            if (!id && e - b == 36) {
                const QUuid parsed = QUuid::fromString(QLatin1StringView(b, 36));
                if (!parsed.isNull()
                    || std::memcmp(b, "00000000-0000-0000-0000-000000000000", 36) == 0)
                    id = parsed;
            }
            if (!id)
                fail(key, QStringLiteral("not a UUID: \"%1\"").arg(QString::fromUtf8(b, e - b)));
            return id;
        }
        QString text;
        parser.unescape(b, e, text);
        id = parseUuid(text);
        if (!id)
            fail(key, QStringLiteral("not a UUID: \"%1\"").arg(text));
        return id;
    }

    QDateTime date(int key)
    {
        if (!present(key, true).present())
            return {};
        return optionalDate(key).value_or(QDateTime());
    }
    std::optional<QDateTime> optionalDate(int key)
    {
        const Span s = present(key, false);
        if (!s.present())
            return std::nullopt;
        if (const std::optional<double> seconds = plainDecimal(s))
            return fromReferenceSeconds(*seconds);
        Number n;
        if (!numberAt(s, n)) {
            wrongType(key, "a date number");
            return std::nullopt;
        }
        return fromReferenceSeconds(n.value);
    }

    std::optional<QMap<QString, QString>> optionalStringMap(int key)
    {
        const Span s = present(key, false);
        if (!s.present())
            return std::nullopt;
        if (*s.begin != '{') {
            wrongType(key, "an object of texts");
            return std::nullopt;
        }
        Parser parser(s.begin + 1, s.end);
        QMap<QString, QString> map;
        parser.space();
        if (parser.p < s.end && *parser.p == '}')
            return map;
        for (;;) {
            parser.space();
            QString name;
            QString value;
            parser.string(name);
            parser.space();
            ++parser.p; // ':' (checked when the record was read)
            parser.space();
            if (parser.p >= s.end || *parser.p != '"') {
                wrongType(key, "an object of texts");
                return std::nullopt;
            }
            if (!parser.string(value)) {
                wrongType(key, "an object of texts");
                return std::nullopt;
            }
            map.insert(name, value);
            parser.space();
            if (parser.p < s.end && *parser.p == ',') {
                ++parser.p;
                continue;
            }
            return map;
        }
    }

    template <typename E> E enumeration(int key)
    {
        return optionalEnumerationImpl<E>(key, true).value_or(E {});
    }
    template <typename E> std::optional<E> optionalEnumeration(int key)
    {
        return optionalEnumerationImpl<E>(key, false);
    }
    template <typename E> E enumerationOr(int key, E fallback)
    {
        return optionalEnumerationImpl<E>(key, false).value_or(fallback);
    }

    template <typename T, typename Decode> std::optional<T> optionalRecord(int key, Decode decode)
    {
        const Span s = present(key, false);
        if (!s.present())
            return std::nullopt;
        QString error;
        auto value = decode(s, &error);
        if (!value)
            fail(key, error);
        return value;
    }

    template <typename T, typename Decode> QList<T> list(int key, bool required, Decode decode)
    {
        const Span s = present(key, required);
        if (!s.present())
            return {};
        if (*s.begin != '[') {
            wrongType(key, "array");
            return {};
        }
        // The elements are found first so the list is allocated once: growing a list of
        // thousands of threads moves every one of them at each step. (Most lists are a
        // thread's few runs: their places are kept without an allocation of their own.)
        QVarLengthArray<Span, 16> elements;
        eachElement(s, [&](Span element, qsizetype) {
            elements.push_back(element);
            return true;
        });
        QString error;
        QList<T> items;
        items.reserve(qsizetype(elements.size()));
        for (qsizetype index = 0; index < elements.size(); ++index) {
            auto item = decode(elements[index], &error);
            if (!item) {
                fail(key, QStringLiteral("[%1] %2").arg(qsizetype(index)).arg(error));
                return {};
            }
            items.append(std::move(*item));
        }
        return items;
    }

    // The span of an array under `key` as it is, checked to be an array (its elements
    // are not looked at).
    Span arraySpan(int key, bool required)
    {
        const Span s = present(key, required);
        if (s.present() && *s.begin != '[') {
            wrongType(key, "array");
            return {};
        }
        return s;
    }

    // Calls `each(span, index)` for each element of the array at `s` (already checked
    // to be valid JSON); stops when it returns false.
    template <typename Each> static bool eachElement(Span s, Each each)
    {
        Parser parser(s.begin + 1, s.end);
        parser.space();
        if (parser.p < s.end && *parser.p == ']')
            return true;
        qsizetype index = 0;
        for (;;) {
            parser.space();
            const Pos start = parser.p;
            parser.p = valueEnd(start, s.end);
            if (!each(Span { start, parser.p }, index++))
                return false;
            parser.space();
            if (parser.p < s.end && *parser.p == ',') {
                ++parser.p;
                continue;
            }
            return true;
        }
    }

private:
    static constexpr int kMaxKeys = 24;

    void read(Span value, bool validate);
    void malformedText(const Parser &parser);

    int keyIndex(std::string_view key)
    {
        // Records are written with their keys in the table's order, some left out: the
        // search starts after the key found last, and mostly ends at once. Most keys
        // differ in length or first letter: those are told apart without comparing bytes.
        int i = m_nextKey;
        for (int tried = 0; tried < m_keyCount; ++tried, ++i) {
            if (i == m_keyCount)
                i = 0;
            const std::string_view name = m_keys[i];
            if (name.size() == key.size()
                && (key.empty()
                    || (name[0] == key[0]
                        && std::memcmp(name.data() + 1, key.data() + 1, key.size() - 1) == 0))) {
                m_nextKey = i + 1;
                return i;
            }
        }
        return -1;
    }

    bool numberAt(Span s, Number &n) const
    {
        if (*s.begin != '-' && !(*s.begin >= '0' && *s.begin <= '9'))
            return false;
        Parser parser(s.begin, s.end);
        return parser.number(n);
    }

    std::optional<QString> optionalStringImpl(int key, bool required)
    {
        const Span s = present(key, required);
        if (!s.present())
            return std::nullopt;
        if (*s.begin != '"') {
            wrongType(key, "text");
            return std::nullopt;
        }
        // The span is the whole text, quotes included (found when the record was read):
        // its end is not looked for again, and a text without a backslash has no escape.
        const Pos b = s.begin + 1;
        const Pos e = s.end - 1;
        if (!std::memchr(b, '\\', size_t(e - b)))
            return QString::fromUtf8(b, e - b);
        Parser parser(s.begin, s.end);
        QString text;
        parser.unescape(b, e, text);
        return text;
    }

    template <typename E> std::optional<E> optionalEnumerationImpl(int key, bool required)
    {
        const Span s = present(key, required);
        if (!s.present())
            return std::nullopt;
        if (*s.begin != '"') {
            wrongType(key, "text");
            return std::nullopt;
        }
        Parser parser(s.begin, s.end);
        Pos b = nullptr;
        Pos e = nullptr;
        bool escaped = false;
        parser.rawString(b, e, escaped);
        QByteArray unescaped;
        if (escaped) {
            QString text;
            parser.unescape(b, e, text);
            unescaped = text.toUtf8();
            b = unescaped.constData();
            e = b + unescaped.size();
        }
        const std::string_view text(b, size_t(e - b));
        for (const auto &row : rawTable<E>()) {
            if (std::string_view(row.first.constData(), size_t(row.first.size())) == text)
                return row.second;
        }
        fail(key, QStringLiteral("unknown value \"%1\"").arg(QString::fromUtf8(b, e - b)));
        return std::nullopt;
    }

    const char *m_name;
    const std::string_view *m_keys;
    int m_keyCount;
    int m_nextKey = 0;
    std::array<Span, kMaxKeys> m_fields {};
    bool m_failed = false;
    bool m_malformed = false;
    Pos m_after = nullptr;
    QString m_error;
};

bool checkText(Parser &parser, int depth, bool entriesArray);

// A text's quotes and escapes checked, nothing decoded but its escapes; its contents lie
// from `b` to `e`, `escaped` when they hold an escape.
inline bool checkString(Parser &parser, Pos &b, Pos &e, bool &escaped)
{
    if (!parser.rawString(b, e, escaped))
        return false;
    if (escaped) {
        QString ignored;
        return parser.unescape(b, e, ignored);
    }
    return true;
}

inline bool checkString(Parser &parser)
{
    Pos b = nullptr;
    Pos e = nullptr;
    bool escaped = false;
    return checkString(parser, b, e, escaped);
}

// Checks the text of the value at the parser (see checkText()), keeping where each object
// and array ends while a list is read. Inlined into the check's own recursion, which
// meets every value of the records.
Q_ALWAYS_INLINE bool checkValue(Parser &parser, int depth, bool entriesArray)
{
    parser.space();
    // Texts, numbers and literals, most of the values, are checked here as checkText()
    // would check them, without a call into its recursion.
    if (!parser.atEnd() && depth <= kMaxDepth && *parser.p != '{' && *parser.p != '[') {
        if (*parser.p == '"')
            return checkString(parser);
        return parser.skipValue(depth);
    }
    CheckedEnds *checked = t_checked;
    if (!checked || parser.atEnd() || (*parser.p != '{' && *parser.p != '['))
        return checkText(parser, depth, entriesArray);
    const size_t slot = checked->spans.size();
    checked->spans.push_back({ parser.p, nullptr, 0, -1 });
    if (!checkText(parser, depth, entriesArray))
        return false;
    checked->spans[slot].end = parser.p;
    return true;
}

void Record::malformedText(const Parser &parser)
{
    m_failed = true;
    m_malformed = true;
    m_error = QStringLiteral("%1: %2").arg(
        QLatin1String(m_name), QLatin1String(parser.problem ? parser.problem : "malformed"));
    m_after = parser.p;
}

void Record::read(Span value, bool validate)
{
    if (!value.present() || value.begin >= value.end || *value.begin != '{') {
        m_failed = true;
        m_error = QStringLiteral("%1: expected an object").arg(QLatin1String(m_name));
        return;
    }
    // An object the check of its workspace has just been through: its keys and values are
    // taken from what the check kept.
    if (!validate && t_checked) {
        const CheckedEnds::Container *checked = t_checked->find(value.begin);
        if (checked && checked->memberCount >= 0 && checked->end <= value.end) {
            const auto *member = t_checked->members.data() + checked->firstMember;
            for (int i = 0; i < checked->memberCount; ++i, ++member) {
                const int index = keyIndex(
                    std::string_view(member->keyBegin, size_t(member->keyEnd - member->keyBegin)));
                if (index >= 0)
                    m_fields[index] = member->value;
            }
            m_after = checked->end;
            return;
        }
    }
    Parser parser(value.begin + 1, value.end);
    parser.space();
    if (!parser.atEnd() && *parser.p == '}') {
        m_after = parser.p + 1;
        return;
    }
    for (;;) {
        parser.space();
        Pos b = nullptr;
        Pos e = nullptr;
        bool escaped = false;
        if (!parser.rawString(b, e, escaped))
            return malformedText(parser);
        int index = -1;
        bool isEntries = false;
        if (!escaped) {
            const std::string_view key(b, size_t(e - b));
            index = keyIndex(key);
            isEntries = key == ChatThreadKeys::entries;
        } else {
            QString key;
            if (!parser.unescape(b, e, key))
                return malformedText(parser);
            const QByteArray utf8 = key.toUtf8();
            index = keyIndex(std::string_view(utf8.constData(), size_t(utf8.size())));
        }
        parser.space();
        if (parser.atEnd() || *parser.p != ':') {
            parser.fail("expected \":\"");
            return malformedText(parser);
        }
        ++parser.p;
        parser.space();
        const Pos start = parser.p;
        if (validate) {
            if (!checkValue(parser, 1, isEntries))
                return malformedText(parser);
        } else {
            parser.p = valueEnd(start, value.end);
        }
        if (index >= 0)
            m_fields[index] = Span { start, parser.p };
        parser.space();
        if (!parser.atEnd() && *parser.p == ',') {
            ++parser.p;
            continue;
        }
        if (!parser.atEnd() && *parser.p == '}') {
            m_after = parser.p + 1;
            return;
        }
        parser.fail("expected \",\" or \"}\"");
        return malformedText(parser);
    }
}

// The records, read in the order and with the rules of their fromJson().

std::optional<ChatAttachment> attachment(Span value, QString *error)
{
    using I = ChatAttachmentKeys::Index;
    Record r("ChatAttachment", ChatAttachmentKeys::names, value);
    ChatAttachment a;
    a.id = r.uuid(I::id);
    a.displayName = r.string(I::displayName);
    a.path = r.string(I::path);
    a.kind = r.enumeration<ChatAttachmentKind>(I::kind);
    a.contentType = r.optionalString(I::contentType);
    a.byteCount = r.optionalInteger(I::byteCount);
    if (!r.finish(error))
        return std::nullopt;
    return a;
}

std::optional<ChatEntry> entry(Span value, QString *error)
{
    using I = ChatEntryKeys::Index;
    Record r("ChatEntry", ChatEntryKeys::names, value);
    ChatEntry e;
    e.id = r.string(I::id);
    e.kind = r.enumeration<ChatEntryKind>(I::kind);
    e.text = r.string(I::text);
    e.title = r.optionalString(I::title);
    e.status = r.optionalString(I::status);
    e.provider = r.optionalEnumeration<AgentProvider>(I::provider);
    e.attachments = r.list<ChatAttachment>(I::attachments, false, attachment);
    e.createdAt = r.date(I::createdAt);
    if (!r.finish(error))
        return std::nullopt;
    return e;
}

std::optional<QueuedPrompt> queuedPrompt(Span value, QString *error)
{
    using I = QueuedPromptKeys::Index;
    Record r("QueuedPrompt", QueuedPromptKeys::names, value);
    QueuedPrompt p;
    p.id = r.uuid(I::id);
    p.text = r.string(I::text);
    p.attachments = r.list<ChatAttachment>(I::attachments, false, attachment);
    p.createdAt = r.date(I::createdAt);
    if (!r.finish(error))
        return std::nullopt;
    return p;
}

std::optional<RunRecord> runRecord(Span value, QString *error)
{
    using I = RunRecordKeys::Index;
    Record r("RunRecord", RunRecordKeys::names, value);
    RunRecord run;
    run.id = r.uuid(I::id);
    run.prompt = r.string(I::prompt);
    run.provider = r.optionalEnumeration<AgentProvider>(I::provider);
    run.modelID = r.optionalString(I::modelID);
    run.effort = r.optionalString(I::effort);
    run.status = r.enumeration<RunRecordStatus>(I::status);
    run.statusMessage = r.optionalString(I::statusMessage);
    run.routingReason = r.optionalString(I::routingReason);
    run.startedAt = r.date(I::startedAt);
    run.updatedAt = r.date(I::updatedAt);
    run.lastActivityAt = r.optionalDate(I::lastActivityAt);
    run.completedAt = r.optionalDate(I::completedAt);
    if (!r.finish(error))
        return std::nullopt;
    return run;
}

std::optional<WorkspaceCheckpoint> checkpoint(Span value, QString *error)
{
    using I = WorkspaceCheckpointKeys::Index;
    Record r("WorkspaceCheckpoint", WorkspaceCheckpointKeys::names, value);
    WorkspaceCheckpoint c;
    c.id = r.uuid(I::id);
    c.label = r.string(I::label);
    c.kind = r.enumeration<WorkspaceCheckpointKind>(I::kind);
    c.createdAt = r.date(I::createdAt);
    c.baseRevision = r.optionalString(I::baseRevision);
    c.archivePath = r.string(I::archivePath);
    c.conversationEntryCount = r.integer(I::conversationEntryCount);
    c.sourceMessageID = r.optionalString(I::sourceMessageID);
    c.changedFileCount = r.integer(I::changedFileCount);
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

std::optional<ImportedSessionReference> importedSession(Span value, QString *error)
{
    using I = ImportedSessionReferenceKeys::Index;
    Record r("ImportedSessionReference", ImportedSessionReferenceKeys::names, value);
    ImportedSessionReference ref;
    ref.provider = r.enumeration<AgentProvider>(I::provider);
    ref.sessionID = r.string(I::sessionID);
    ref.sourceLabel = r.string(I::sourceLabel);
    ref.activity = r.enumeration<ExternalSessionActivity>(I::activity);
    ref.importedAt = r.date(I::importedAt);
    ref.lastSeenAt = r.date(I::lastSeenAt);
    if (!r.finish(error))
        return std::nullopt;
    return ref;
}

// The list's records read apart from the list (see decodeRecords()): where each array
// left out of them stands, and the span of the list file it stands for.
struct ElidedArrays
{
    Pos base = nullptr;
    const std::vector<EntriesSpan> *spans = nullptr;
    std::vector<qint64> at; // the offset of each one's "[" in the records
    std::vector<qint64> leftOut; // the bytes left out before each one's "]"

    ElidedArrays(QByteArrayView records, const std::vector<EntriesSpan> &inFile)
        : base(records.data())
        , spans(&inFile)
    {
        at.reserve(inFile.size());
        leftOut.reserve(inFile.size());
        qint64 before = 0;
        for (const auto &[begin, end] : inFile) {
            at.push_back(begin - before);
            before += end - begin - 2;
            leftOut.push_back(before);
        }
    }

    // The span in the list of the array written "[]" at `s`; none when none stands there.
    Span inFile(Span s, Pos file) const
    {
        const qint64 offset = s.begin - base;
        const auto it = std::lower_bound(at.begin(), at.end(), offset);
        if (it == at.end() || *it != offset || s.end - s.begin != 2)
            return {};
        const EntriesSpan &span = (*spans)[size_t(it - at.begin())];
        return { file + span.first, file + span.second };
    }

    // The offset in the list of the byte at `p` in the records.
    qint64 offsetInFile(Pos p) const
    {
        const qint64 offset = p - base;
        const auto passed = std::lower_bound(at.begin(), at.end(), offset) - at.begin();
        return offset + (passed > 0 ? leftOut[size_t(passed - 1)] : 0);
    }
};

struct LoadContext
{
    std::shared_ptr<const platform::MappedFile> file;
    std::shared_ptr<StoredListState> state;
    std::vector<EntriesSpan> *found = nullptr;
    const ElidedArrays *elided = nullptr;

    qint64 offsetOf(Pos p) const
    {
        return elided ? elided->offsetInFile(p) : qint64(p - file->data());
    }
};

std::optional<ChatThread> thread(Span value, QString *error, const LoadContext &context)
{
    using I = ChatThreadKeys::Index;
    // The transcript is only bracket-matched here: its records are checked when read.
    Record r("ChatThread", ChatThreadKeys::names, value);
    ChatThread t;
    t.id = r.uuid(I::id);
    t.title = r.string(I::title);
    t.sessionId = r.optionalString(I::sessionId);
    t.providerSessionIDs = r.optionalStringMap(I::providerSessionIDs);
    t.providerModelIDs = r.optionalStringMap(I::providerModelIDs);
    t.providerEfforts = r.optionalStringMap(I::providerEfforts);
    t.lastProvider = r.optionalEnumeration<AgentProvider>(I::lastProvider);
    t.importedSession
        = r.optionalRecord<ImportedSessionReference>(I::importedSession, importedSession);
    t.draftText = r.optionalString(I::draftText);
    t.draftAttachments = r.list<ChatAttachment>(I::draftAttachments, false, attachment);
    t.workspaceMode
        = r.enumerationOr<TaskWorkspaceMode>(I::workspaceMode, TaskWorkspaceMode::shared);
    t.isolatedWorkspacePath = r.optionalString(I::isolatedWorkspacePath);
    t.checkpoints = r.list<WorkspaceCheckpoint>(I::checkpoints, false, checkpoint);
    t.preferredProvider = r.optionalEnumeration<AgentProvider>(I::preferredProvider);
    t.nextMessageProvider = r.optionalEnumeration<AgentProvider>(I::nextMessageProvider);
    t.comparisonGroupID = r.optionalUuid(I::comparisonGroupID);
    Span stored = r.arraySpan(I::entries, true);
    if (stored.present() && context.elided) {
        stored = context.elided->inFile(stored, context.file->data());
        if (!stored.present())
            r.fail(I::entries, QStringLiteral("not where the index says"));
    }
    if (stored.present() && context.found)
        context.found->emplace_back(
            stored.begin - context.file->data(), stored.end - context.file->data());
    if (stored.present())
        t.entries = ChatEntryList::fromStored(
            std::make_shared<StoredEntries>(context.file, stored.begin, stored.end, context.state));
    t.queuedPrompts = r.list<QueuedPrompt>(I::queuedPrompts, false, queuedPrompt);
    t.runs = r.list<RunRecord>(I::runs, false, runRecord);
    t.createdAt = r.date(I::createdAt);
    t.updatedAt = r.date(I::updatedAt);
    t.isPinned = r.booleanOr(I::isPinned, false);
    t.isArchived = r.booleanOr(I::isArchived, false);
    if (!r.finish(error))
        return std::nullopt;
    return t;
}

// `value` runs to the end of the list; `after` gets the end of the workspace's object.
std::optional<Workspace> workspace(
    Span value, QString *error, const LoadContext &context, Pos *after, bool *malformed)
{
    using I = WorkspaceKeys::Index;
    Record r("Workspace", WorkspaceKeys::names, value, true);
    *after = r.after();
    *malformed = r.malformed();
    Workspace w;
    w.id = r.uuid(I::id);
    w.name = r.string(I::name);
    w.path = r.string(I::path);
    w.threads = r.list<ChatThread>(
        I::threads, true, [&](Span s, QString *e) { return thread(s, e, context); });
    w.isPinned = r.booleanOr(I::isPinned, false);
    if (!r.finish(error))
        return std::nullopt;
    return w;
}

// Checks the JSON text of a value at `p` as Qt's parser would, except that the elements
// of arrays under a key "entries" are only bracket-matched; `p` ends after the value.
// The records are then read from spans known to be well-formed.
bool checkText(Parser &parser, int depth, bool entriesArray)
{
    parser.space();
    if (entriesArray && parser.p < parser.end() && *parser.p == '[') {
        const Pos after = bracketsEnd(parser.p, parser.end());
        if (!after)
            return parser.fail("unterminated array");
        parser.p = after;
        return true;
    }
    if (depth > kMaxDepth)
        return parser.fail("nested too deeply");
    if (parser.atEnd())
        return parser.fail("unexpected end of text");
    if (*parser.p == '{') {
        // The object's keys and values, kept for its record when it is read (see
        // CheckedEnds); the checkValue() that met it has just made its place.
        CheckedEnds *checked = t_checked;
        const size_t slot = checked ? checked->spans.size() - 1 : 0;
        if (checked && (checked->spans.empty() || checked->spans[slot].begin != parser.p))
            checked = nullptr;
        QVarLengthArray<CheckedEnds::Member, 16> members;
        bool anyEscaped = false;
        const auto keep = [&] {
            if (!checked || anyEscaped)
                return;
            CheckedEnds::Container &container = checked->spans[slot];
            container.firstMember = int(checked->members.size());
            container.memberCount = int(members.size());
            checked->members.insert(checked->members.end(), members.begin(), members.end());
        };
        ++parser.p;
        parser.space();
        if (!parser.atEnd() && *parser.p == '}') {
            ++parser.p;
            keep();
            return true;
        }
        for (;;) {
            parser.space();
            Pos b = nullptr;
            Pos e = nullptr;
            bool escaped = false;
            if (!checkString(parser, b, e, escaped))
                return false;
            anyEscaped = anyEscaped || escaped;
            const bool isEntries
                = !escaped && std::string_view(b, size_t(e - b)) == ChatThreadKeys::entries;
            parser.space();
            if (parser.atEnd() || *parser.p != ':')
                return parser.fail("expected \":\"");
            ++parser.p;
            parser.space();
            const Pos valueBegin = parser.p;
            if (!checkValue(parser, depth + 1, isEntries))
                return false;
            if (checked && !anyEscaped)
                members.push_back({ b, e, Span { valueBegin, parser.p } });
            parser.space();
            if (parser.atEnd())
                return parser.fail("unexpected end of text");
            if (*parser.p == ',') {
                ++parser.p;
                continue;
            }
            if (*parser.p == '}') {
                ++parser.p;
                keep();
                return true;
            }
            return parser.fail("expected \",\" or \"}\"");
        }
    }
    if (*parser.p == '[') {
        ++parser.p;
        parser.space();
        if (!parser.atEnd() && *parser.p == ']') {
            ++parser.p;
            return true;
        }
        for (;;) {
            if (!checkValue(parser, depth + 1, false))
                return false;
            parser.space();
            if (parser.atEnd())
                return parser.fail("unexpected end of text");
            if (*parser.p == ',') {
                ++parser.p;
                continue;
            }
            if (*parser.p == ']') {
                ++parser.p;
                return true;
            }
            return parser.fail("expected \",\" or \"]\"");
        }
    }
    if (*parser.p == '"')
        return checkString(parser);
    return parser.skipValue(depth);
}

} // namespace

namespace {

// The list in the text from `begin` to `end`: the list file's own bytes, or its records
// (then `context.elided` says where its transcripts lie in the file).
std::optional<QList<Workspace>> decodeList(
    Pos begin, Pos end, const LoadContext &context, QString *error)
{
    const std::shared_ptr<const platform::MappedFile> &file = context.file;
    if (context.found)
        context.found->clear();
    Parser parser(begin, end);
    parser.space();
    if (parser.atEnd() || *parser.p != '[') {
        if (error)
            *error = QStringLiteral("expected an array of workspaces");
        return std::nullopt;
    }
    QList<Workspace> workspaces;
    CheckedEnds checked;
    CheckedEnds *const outer = std::exchange(t_checked, &checked);
    const auto restore = qScopeGuard([outer] { t_checked = outer; });
    ++parser.p;
    parser.space();
    if (!parser.atEnd() && *parser.p == ']') {
        ++parser.p;
    } else {
        Pos released = begin;
        for (;;) {
            parser.space();
            const Pos start = parser.p;
            checked.clear(); // what a workspace's check kept serves its own records only
            QString itemError;
            Pos after = nullptr;
            bool malformed = false;
            auto item = workspace(Span { start, end }, &itemError, context, &after, &malformed);
            if (malformed) {
                if (after)
                    parser.p = after;
                parser.fail("malformed workspace");
                if (error)
                    *error = QStringLiteral("[%1] %2 at offset %3")
                                 .arg(workspaces.size())
                                 .arg(itemError)
                                 .arg(context.offsetOf(parser.p));
                return std::nullopt;
            }
            if (!after) {
                if (error)
                    *error = QStringLiteral("[%1] %2").arg(workspaces.size()).arg(itemError);
                return std::nullopt;
            }
            parser.p = after;
            if (!item) {
                if (error)
                    *error = QStringLiteral("[%1] %2").arg(workspaces.size()).arg(itemError);
                return std::nullopt;
            }
            workspaces.append(std::move(*item));
            // The transcripts just passed over are not needed again before they are
            // opened: let their pages go instead of holding the whole file resident.
            if (!context.elided && parser.p - released > (32 << 20)) {
                file->release(released, parser.p);
                released = parser.p;
            }
            parser.space();
            if (parser.atEnd()) {
                parser.fail("unexpected end of text");
                break;
            }
            if (*parser.p == ',') {
                ++parser.p;
                continue;
            }
            if (*parser.p == ']') {
                ++parser.p;
                break;
            }
            parser.fail("expected \",\" or \"]\"");
            break;
        }
        if (!context.elided)
            file->release(released, parser.p);
    }
    parser.space();
    if (!parser.problem && !parser.atEnd())
        parser.fail("garbage after the list");
    if (parser.problem) {
        if (error)
            *error = QStringLiteral("%1 at offset %2")
                         .arg(QLatin1String(parser.problem))
                         .arg(context.offsetOf(parser.p));
        return std::nullopt;
    }
    return workspaces;
}

} // namespace

std::optional<QList<Workspace>> decode(const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QString *error,
    const std::vector<EntriesSpan> *known, std::vector<EntriesSpan> *found)
{
    const Pos begin = file ? file->data() : nullptr;
    const Pos end = begin ? begin + file->size() : nullptr;
    // The index is trusted only within the file: a span past its end is never followed.
    const bool usable
        = known && begin && std::all_of(known->begin(), known->end(), [&](const EntriesSpan &s) {
              return s.first >= 0 && s.first < s.second && s.second <= file->size();
          });
    t_known = usable ? KnownSpans { begin, known } : KnownSpans {};
    const auto forget = qScopeGuard([] { t_known = {}; });
    return decodeList(begin, end, LoadContext { file, state, found }, error);
}

std::optional<QList<Workspace>> decodeRecords(
    const std::shared_ptr<const platform::MappedFile> &file,
    const std::shared_ptr<StoredListState> &state, QByteArrayView records,
    const std::vector<EntriesSpan> &spans, QString *error, std::vector<EntriesSpan> *found)
{
    const bool usable = file && std::all_of(spans.begin(), spans.end(), [&](const EntriesSpan &s) {
        return s.first >= 0 && s.second - s.first >= 2 && s.second <= file->size();
    });
    if (!usable || records.isEmpty()) {
        if (error)
            *error = QStringLiteral("the records do not fit the list");
        return std::nullopt;
    }
    const ElidedArrays elided(records, spans);
    t_known = {};
    std::vector<EntriesSpan> used;
    auto list = decodeList(records.data(), records.data() + records.size(),
        LoadContext { file, state, found ? found : &used, &elided }, error);
    // Records that leave out a transcript are not this list's, though they read.
    if (list && (found ? found : &used)->size() != spans.size()) {
        if (error)
            *error = QStringLiteral("the records do not hold every transcript");
        return std::nullopt;
    }
    return list;
}

std::optional<QList<ChatEntry>> decodeEntries(const char *begin, const char *end, QString *error)
{
    Parser parser(begin, end);
    if (!checkValue(parser, 0, false) || (parser.space(), !parser.atEnd())) {
        if (error)
            *error = QStringLiteral("ChatThread.entries: %1")
                         .arg(QLatin1String(
                             parser.problem ? parser.problem : "garbage after the array"));
        return std::nullopt;
    }
    if (begin == end || *begin != '[') {
        if (error)
            *error = QStringLiteral("ChatThread.entries: expected array");
        return std::nullopt;
    }
    QList<ChatEntry> entries;
    QString failure;
    Record::eachElement(Span { begin, end }, [&](Span element, qsizetype index) {
        QString entryError;
        auto item = entry(element, &entryError);
        if (!item) {
            failure = QStringLiteral("ChatThread.entries: [%1] %2").arg(index).arg(entryError);
            return false;
        }
        entries.append(std::move(*item));
        return true;
    });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return entries;
}

qsizetype countEntries(const char *begin, const char *end)
{
    if (begin == end || *begin != '[' || bracketsEnd(begin, end) != end)
        return -1;
    qsizetype count = 0;
    Record::eachElement(Span { begin, end }, [&](Span, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

namespace {

// The opening quote of the string whose closing quote is at `close`, scanning backwards:
// a quote inside a string is escaped, that is, preceded by an odd run of backslashes.
Pos stringStartBackwards(Pos begin, Pos close)
{
    Pos p = close;
    while (p > begin) {
        const void *found = memrchr(begin, '"', size_t(p - begin));
        if (!found)
            return nullptr;
        const Pos quote = static_cast<Pos>(found);
        Pos run = quote;
        while (run > begin && run[-1] == '\\')
            --run;
        if (((quote - run) & 1) == 0)
            return quote;
        p = quote;
    }
    return nullptr;
}

} // namespace

std::optional<QList<ChatEntry>> decodeLastEntries(
    const char *begin, const char *end, qsizetype count, QString *error)
{
    if (end - begin < 2 || *begin != '[' || end[-1] != ']') {
        if (error)
            *error = QStringLiteral("ChatThread.entries: expected array");
        return std::nullopt;
    }
    // From the closing bracket backwards to the comma before the count-th element from
    // the end, counting only commas between the array's own elements. Outside strings a
    // JSON text has no backslash, so every quote met there closes a string.
    if (count <= 0)
        return QList<ChatEntry>();
    Pos start = begin + 1;
    qsizetype elements = 0;
    int depth = 0;
    for (Pos p = end - 2; p > begin; --p) {
        const char c = *p;
        if (c == '"') {
            p = stringStartBackwards(begin + 1, p);
            if (!p) {
                if (error)
                    *error = QStringLiteral("ChatThread.entries: unterminated string");
                return std::nullopt;
            }
            continue;
        }
        if (c == ']' || c == '}') {
            ++depth;
        } else if (c == '[' || c == '{') {
            --depth;
        } else if (c == ',' && depth == 0 && ++elements == count) {
            start = p + 1;
            break;
        }
    }
    QByteArray array;
    array.reserve(end - start + 1);
    array.append('[');
    array.append(start, end - start);
    return decodeEntries(array.constData(), array.constData() + array.size(), error);
}

std::optional<QList<ChatEntry>> lastEntries(const StoredEntries &stored, qsizetype count)
{
    if (stored.isDecoded()) {
        if (!stored.error().isEmpty())
            return std::nullopt;
        const QList<ChatEntry> &entries = stored.entries();
        return entries.last(std::clamp<qsizetype>(count, 0, entries.size()));
    }
    const StoredBytes held = stored.bytes();
    return decodeLastEntries(held.bytes.data(), held.bytes.data() + held.bytes.size(), count);
}

QThreadPool &readingPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool; // lives as long as the process, as Qt's global one
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return made;
    }();
    return *pool;
}

void decodeInBackground(const ChatEntryList &entries, QObject *context, std::function<void()> ready)
{
    QPointer<QObject> guard(context);
    readingPool().start([entries, guard, ready = std::move(ready)] {
        (void)entries.decodeError();
        platform::postToMain([guard, ready] {
            if (guard)
                ready();
        });
    });
}

} // namespace kestrove::model::storedlist
