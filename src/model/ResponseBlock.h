#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// A pipe table of an answer: one header cell per column, and body rows with exactly as
// many cells as there are headers.
struct ResponseTable
{
    QStringList headers;
    QList<QStringList> rows;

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
    QString text;

    ResponseBlock(Kind kind, QString text);

    bool operator==(const ResponseBlock &other) const
    {
        return kind == other.kind && text == other.text;
    }
};

} // namespace kestrove::model
