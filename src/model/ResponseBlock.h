#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// A piece of an answer's running text in one style: the inline Markdown (emphasis, strong,
// code spans, strike-through, links) as the parser read it, so that views only draw it.
struct ResponseRun
{
    enum Style {
        emphasis = 0x1,
        strong = 0x2,
        code = 0x4,
        strikethrough = 0x8,
    };

    QString text;
    int styles = 0; // Style flags
    QString link; // the address of the link the text stands in; empty outside links

    bool operator==(const ResponseRun &) const = default;
};

using ResponseRuns = QList<ResponseRun>;

// A pipe table of an answer: one header cell per column, and body rows with exactly as
// many cells as there are headers.
struct ResponseTable
{
    QStringList headers;
    QList<QStringList> rows;
    // The same cells as styled runs.
    QList<ResponseRuns> headerRuns;
    QList<QList<ResponseRuns>> rowRuns;

    bool operator==(const ResponseTable &) const = default;
};

// One block of a parsed answer. Views key lists of blocks by `id`, which is new on every
// parse; equality compares only what the block is and says.
struct ResponseBlock
{
    enum class Type {
        heading,
        bullet,
        numbered,
        checklist,
        code,
        table,
        paragraph,
        quote,
        divider
    };

    // What the block is, with the parameters of its type; parameters a type does not use
    // keep their defaults, so plain member equality compares exactly the used ones.
    struct Kind
    {
        Type type = Type::paragraph;
        int level = 0; // heading: 1 to 6
        int depth = 0; // bullet, numbered, checklist: 0 to 6
        qint64 number = 0; // numbered: as written
        bool checked = false; // checklist
        std::optional<QString> language; // code
        ResponseTable table; // table
        // Where the block stands: inside how many list items (an item counts those around
        // it, so it equals its depth) and how many quotes, up to 6 each.
        int indent = 0;
        int quoteLevel = 0;

        static Kind heading(int level);
        static Kind bullet(int depth);
        static Kind numbered(qint64 number, int depth);
        static Kind checklist(bool checked, int depth);
        static Kind code(std::optional<QString> language);
        static Kind makeTable(ResponseTable table);
        static Kind paragraph();
        static Kind quote();
        static Kind divider();

        bool operator==(const Kind &) const = default;
    };

    QUuid id;
    Kind kind;
    QString text; // as shown, without inline markup
    ResponseRuns runs; // the same text in its styles

    ResponseBlock(Kind kind, QString text, ResponseRuns runs = {});

    bool operator==(const ResponseBlock &other) const
    {
        return kind == other.kind && text == other.text && runs == other.runs;
    }
};

} // namespace kestrove::model

// Lists of blocks and runs grow by moving their bytes.
Q_DECLARE_TYPEINFO(kestrove::model::ResponseRun, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kestrove::model::ResponseBlock, Q_RELOCATABLE_TYPE);
