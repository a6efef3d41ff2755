/*
 * Cuts a unified diff into hunks: the text is first split into lines, then one walk over them
 * opens a hunk at each "@@" line and closes it at the next "@@", the next "diff --git " or the
 * end. The file path and the open header carry over from line to line, so a hunk gets the path of
 * the last file line above it. Non-empty text without a "@@" line comes back whole as one hunk.
 */
#include "safety/UnifiedDiffParser.h"

#include <QStringList>

#include <optional>

namespace kestrove::safety {

QList<model::DiffHunk> UnifiedDiffParser::parse(const QString &text)
{
    QList<model::DiffHunk> hunks;
    QString filePath = QStringLiteral("Changes");
    std::optional<QString> header;
    QStringList lines;

    // Does nothing while no hunk is open. It leaves `header` set, so the caller replaces or resets
    // it.
    const auto finish = [&] {
        if (!header)
            return;
        model::DiffHunk hunk;
        hunk.filePath = filePath;
        hunk.header = *header;
        hunk.body = lines.join(QLatin1Char('\n'));
        for (const QString &line : std::as_const(lines)) {
            if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QStringLiteral("+++")))
                ++hunk.additions;
            else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QStringLiteral("---")))
                ++hunk.deletions;
        }
        hunks.append(hunk);
        lines.clear();
    };

    // Every newline character separates lines; a carriage return too, so "\r\n" yields an empty
    // line between.
    QStringList split;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool newline = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085'
            || c == u'\u2028' || c == u'\u2029';
        if (newline) {
            split.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last newline counts as a line even when empty, so "+a\n" gives "+a" and
    // "".
    split.append(text.mid(start));

    for (const QString &line : std::as_const(split)) {
        if (line.startsWith(QStringLiteral("diff --git "))) {
            finish();
            // With no header open, the lines between here and the file's first "@@" are dropped
            // instead of joining the previous hunk.
            header.reset();
            const qsizetype at = line.indexOf(QStringLiteral(" b/"));
            if (at >= 0)
                filePath = line.mid(at + 3);
        } else if (line.startsWith(QStringLiteral("@@"))) {
            finish();
            header = line;
        } else if (header) {
            lines.append(line);
        }
    }
    finish();

    if (hunks.isEmpty() && !text.isEmpty()) {
        model::DiffHunk whole;
        whole.filePath = filePath;
        whole.header = QStringLiteral("Full diff");
        whole.body = text;
        hunks.append(whole);
    }
    return hunks;
}

} // namespace kestrove::safety
