#include "ui/common/SidebarNameOrder.h"

#include <QLocale>

#include <array>

namespace kestrove::ui::sidebar {

namespace {

// The punctuation a plain key takes, in the collator's order: all of it before the digits,
// the digits before the letters, a space before all.
constexpr char kPunctuation[] = " _-,;:!?.()[]{}@*/&#%+<=>|~$";
constexpr char kFirstDigitRun = 0x20; // a digit run: this plus its length, then its digits
constexpr char kFirstLetter = 0x60;
// A longer digit run is left to the collator, which splits runs past some length.
constexpr qsizetype kLongestDigitRun = 20;

// Each ASCII character's byte in a plain key: 0 for a character without one, and for the
// digits, which are keyed by their runs.
constexpr std::array<char, 128> kPlainBytes = [] {
    std::array<char, 128> bytes {};
    for (std::size_t i = 0; i + 1 < sizeof kPunctuation; ++i)
        bytes[std::size_t(kPunctuation[i])] = char(1 + i);
    for (char c = 'a'; c <= 'z'; ++c) {
        bytes[std::size_t(c)] = char(kFirstLetter + (c - 'a'));
        bytes[std::size_t(c - 'a' + 'A')] = char(kFirstLetter + (c - 'a'));
    }
    return bytes;
}();

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

SidebarNameOrder::SidebarNameOrder()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    m_collator = QCollator(locale);
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // English orders ASCII as the collator's root order does; other languages may not
    // (Czech "ch", Danish "aa", Lithuanian "y").
    m_plain = locale.language() == QLocale::English;
}

std::optional<QByteArray> SidebarNameOrder::plainKey(QStringView name, char group) const
{
    std::string key;
    if (!appendPlainKey(name, group, key))
        return std::nullopt;
    return QByteArray(key.data(), qsizetype(key.size()));
}

bool SidebarNameOrder::appendPlainKey(QStringView name, char group, std::string &keys) const
{
    if (!m_plain)
        return false;
    const qsizetype size = name.size();
    const char16_t *text = name.utf16();
    // At most a byte for each character and one for each digit run, after the group's.
    const std::size_t start = keys.size();
    keys.resize(start + 1 + 2 * std::size_t(size));
    char *out = keys.data() + start;
    *out++ = group;
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text[i];
        if (isDigit(c)) {
            // By value: leading zeros count for nothing, a longer run is a larger number.
            qsizetype end = i;
            while (end < size && isDigit(text[end]))
                ++end;
            qsizetype first = i;
            while (first < end - 1 && text[first] == u'0')
                ++first;
            if (end - first > kLongestDigitRun) {
                keys.resize(start);
                return false;
            }
            *out++ = char(kFirstDigitRun + (end - first));
            for (qsizetype k = first; k < end; ++k)
                *out++ = char(text[k]);
            i = end;
            continue;
        }
        const char byte = c < 0x80 ? kPlainBytes[c] : 0;
        if (byte == 0) {
            keys.resize(start);
            return false;
        }
        *out++ = byte;
        ++i;
    }
    keys.resize(std::size_t(out - keys.data()));
    return true;
}

} // namespace kestrove::ui::sidebar
