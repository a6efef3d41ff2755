/*
 * Builds answer blocks in two steps: a factory makes a Kind, setting only its type's parameters
 * over the defaults, and the constructor joins it with text and a fresh id. The factories leave
 * `indent` and `quoteLevel` at 0; the Markdown reader fills them in just before it constructs the
 * block.
 */
#include "model/ResponseBlock.h"

#include "model/Uuid.h"

namespace kestrove::model {

ResponseBlock::Kind ResponseBlock::Kind::heading(int level)
{
    Kind kind;
    kind.type = Type::heading;
    kind.level = level;
    return kind;
}

// Takes the depth as given: the Markdown reader has already capped it at 6.
ResponseBlock::Kind ResponseBlock::Kind::bullet(int depth)
{
    Kind kind;
    kind.type = Type::bullet;
    kind.depth = depth;
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::numbered(qint64 number, int depth)
{
    Kind kind;
    kind.type = Type::numbered;
    kind.number = number;
    kind.depth = depth;
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::checklist(bool checked, int depth)
{
    Kind kind;
    kind.type = Type::checklist;
    kind.checked = checked;
    kind.depth = depth;
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::code(std::optional<QString> language)
{
    Kind kind;
    kind.type = Type::code;
    kind.language = std::move(language);
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::makeTable(ResponseTable table)
{
    Kind kind;
    kind.type = Type::table;
    kind.table = std::move(table);
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::paragraph()
{
    // A default Kind is already a paragraph.
    return Kind();
}

ResponseBlock::Kind ResponseBlock::Kind::quote()
{
    Kind kind;
    kind.type = Type::quote;
    return kind;
}

ResponseBlock::Kind ResponseBlock::Kind::divider()
{
    Kind kind;
    kind.type = Type::divider;
    return kind;
}

// Copies of a block keep its id; only building one anew draws another.
ResponseBlock::ResponseBlock(Kind kind, QString text, ResponseRuns runs)
    : id(newUuid())
    , kind(std::move(kind))
    , text(std::move(text))
    , runs(std::move(runs))
{
}

} // namespace kestrove::model
