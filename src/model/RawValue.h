#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrove::model {

// Every closed vocabulary converts to its stored text and back. Each enumeration
// overloads `QString rawValue(E)` and specialises the two templates below next to its
// declaration. Reading is an exact, case-sensitive comparison: any other text gives no
// value and the caller applies its own default.
template <typename E> std::optional<E> fromRawValue(const QString &text);

// The cases in declaration order (the order of every menu and per-case loop).
template <typename E> QList<E> allCases();

namespace rawvalue_detail {

template <typename E> struct RawValueRow
{
    E value;
    const char *text;
};

template <typename E, std::size_t N> QString rawValueIn(const RawValueRow<E> (&rows)[N], E value)
{
    for (const auto &row : rows) {
        if (row.value == value)
            return QString::fromLatin1(row.text);
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> fromRawValueIn(const RawValueRow<E> (&rows)[N], const QString &text)
{
    for (const auto &row : rows) {
        if (text == QLatin1String(row.text))
            return row.value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N> QList<E> allCasesIn(const RawValueRow<E> (&rows)[N])
{
    QList<E> cases;
    cases.reserve(qsizetype(N));
    for (const auto &row : rows)
        cases.append(row.value);
    return cases;
}

} // namespace rawvalue_detail

// Declares the conversions of enumeration `E` (use in the header, at namespace scope
// of kestrove::model).
#define KESTROVE_DECLARE_RAW_VALUES(E)                                                             \
    QString rawValue(E value);                                                                     \
    template <> std::optional<E> fromRawValue<E>(const QString &text);                             \
    template <> QList<E> allCases<E>();

// Defines them from a table `const rawvalue_detail::RawValueRow<E> rows[]` (use in the .cpp, at
// namespace scope of kestrove::model).
#define KESTROVE_DEFINE_RAW_VALUES(E, rows)                                                        \
    QString rawValue(E value)                                                                      \
    {                                                                                              \
        return rawvalue_detail::rawValueIn(rows, value);                                           \
    }                                                                                              \
    template <> std::optional<E> fromRawValue<E>(const QString &text)                              \
    {                                                                                              \
        return rawvalue_detail::fromRawValueIn(rows, text);                                        \
    }                                                                                              \
    template <> QList<E> allCases<E>()                                                             \
    {                                                                                              \
        return rawvalue_detail::allCasesIn(rows);                                                  \
    }

} // namespace kestrove::model
