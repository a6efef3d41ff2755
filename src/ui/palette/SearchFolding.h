#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

namespace kestrove::ui::palette {

// Case folding for the palette's search, under the user's locale (English under the C
// locale, which folds nothing). Folding a long transcript on every keystroke would cost
// more than the search itself, so folded texts are kept until the text changes: an entry
// is keyed by the text's storage and holds a reference to it, so the owner's next edit
// detaches into new storage and the stale entry is never matched again.
class SearchFolding
{
public:
    explicit SearchFolding(const QLocale &locale = searchLocale());

    static QLocale searchLocale();

    // Letter case folded, accents kept: the containment test.
    QString fold(const QString &text) const;
    // The folded form of `text`, from the cache when the text is unchanged.
    const QString &cached(const QString &text);
    // Drops what the last pass did not use, once the cache has grown well beyond it.
    void sweep();
    qsizetype size() const { return m_entries.size(); }

    // Letter case and diacritics folded, with the position in `text` of every folded unit
    // (one past the end included): the excerpt's search.
    QString foldWithoutDiacritics(const QString &text, QList<qsizetype> *positions) const;

private:
    struct Entry
    {
        QString original;
        QString folded;
        quint64 pass = 0;
    };

    QLocale m_locale;
    bool m_asciiFastPath = true;
    QHash<const QChar *, Entry> m_entries;
    quint64 m_pass = 1;
    qsizetype m_used = 0;
};

} // namespace kestrove::ui::palette
