/*
 * Lowercases text for the palette's search in two ways: whole strings through a cache, and piece
 * by piece without accents, with a map back to the source. cached() stamps what it hands out with
 * the current pass, and sweep() closes that pass and may evict unstamped entries. So sweep()
 * belongs after a search, not in the middle of one.
 */
#include "ui/palette/SearchFolding.h"

namespace kestrove::ui::palette {

SearchFolding::SearchFolding(const QLocale &locale)
    : m_locale(locale)
{
    // Turkic locales fold the ASCII "I" to a dotless i: no shortcut for them.
    const auto language = m_locale.language();
    m_asciiFastPath = language != QLocale::Turkish && language != QLocale::Azerbaijani;
}

QLocale SearchFolding::searchLocale()
{
    const QLocale system;
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

QString SearchFolding::fold(const QString &text) const
{
    return m_locale.toLower(text);
}

// The result refers into the hash, so a later insertion or sweep() can invalidate it; copy the
// string to keep it.
const QString &SearchFolding::cached(const QString &text)
{
    static const QString empty;
    if (text.isEmpty())
        return empty;
    auto found = m_entries.find(text.constData());
    if (found == m_entries.end() || found->original.size() != text.size()
        || found->original.constData() != text.constData()) {
        // Pass 0 differs from m_pass, which starts at 1 and grows, so the new entry is counted as
        // used just below.
        found = m_entries.insert(text.constData(), Entry { text, fold(text), 0 });
    }
    if (found->pass != m_pass) {
        found->pass = m_pass;
        ++m_used;
    }
    return found->folded;
}

void SearchFolding::sweep()
{
    // With 100 entries used in this pass, nothing is dropped until the cache holds more than 4296.
    if (m_entries.size() > 2 * m_used + 4096) {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->pass != m_pass)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    ++m_pass;
    m_used = 0;
}

QString SearchFolding::foldWithoutDiacritics(const QString &text, QList<qsizetype> *positions) const
{
    QString folded;
    folded.reserve(text.size());
    if (positions) {
        positions->clear();
        positions->reserve(text.size() + 1);
    }
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (m_asciiFastPath && c.unicode() < 0x80) {
            folded.append(c.toLower());
            if (positions)
                positions->append(i);
            ++i;
            continue;
        }
        // A surrogate pair is taken whole, since half of one cannot be decomposed or lowercased.
        const qsizetype width = (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString decomposed
            = text.mid(i, width).normalized(QString::NormalizationForm_D);
        QString kept;
        for (qsizetype k = 0; k < decomposed.size(); ++k) {
            const QChar d = decomposed.at(k);
            if (d.isMark())
                continue;
            kept.append(d);
        }
        const QString lowered = m_locale.toLower(kept);
        // Each folded unit maps to the start of its source character, and a dropped mark leaves a
        // gap: "e", U+0301, "a" gives "ea" with positions 0, 2, 3.
        for (qsizetype k = 0; k < lowered.size(); ++k) {
            folded.append(lowered.at(k));
            if (positions)
                positions->append(i);
        }
        i += width;
    }
    if (positions)
        positions->append(text.size());
    return folded;
}

} // namespace kestrove::ui::palette
