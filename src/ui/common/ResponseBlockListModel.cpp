/*
 * Turns an answer's text into list rows and keeps row changes few as the text grows. `setText`
 * gives the text to `m_stream`, compares the blocks it returns with `m_blocks`, and converts the
 * new or different ones with `documentBlock` into `m_shown`, from which `data` answers. `m_blocks`
 * and `m_shown` must keep the same length and order, row for row. Tables take a longer way,
 * through `blockMap`, `tableColumnWidths` and `DocumentBlock::fromMap`.
 */
#include "ui/common/ResponseBlockListModel.h"

#include "ui/common/InlineMarkdown.h"

#include <QGuiApplication>
#include <QHash>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace kestrove::ui::transcript {

using model::ResponseBlock;

namespace {

// The view tells block kinds apart by these strings, in the map and in DocumentBlock alike. A
// value outside the enum falls through to "paragraph".
QString typeName(ResponseBlock::Type type)
{
    switch (type) {
    case ResponseBlock::Type::heading:
        return QStringLiteral("heading");
    case ResponseBlock::Type::bullet:
        return QStringLiteral("bullet");
    case ResponseBlock::Type::numbered:
        return QStringLiteral("numbered");
    case ResponseBlock::Type::checklist:
        return QStringLiteral("checklist");
    case ResponseBlock::Type::code:
        return QStringLiteral("code");
    case ResponseBlock::Type::table:
        return QStringLiteral("table");
    case ResponseBlock::Type::paragraph:
        return QStringLiteral("paragraph");
    case ResponseBlock::Type::quote:
        return QStringLiteral("quote");
    case ResponseBlock::Type::divider:
        return QStringLiteral("divider");
    }
    return QStringLiteral("paragraph");
}

} // namespace

QList<qreal> ResponseBlockListModel::tableColumnWidths(
    const QStringList &headers, const QVariantList &rows)
{
    // `inset` is both sides together, 10 each.
    constexpr qreal inset = 20, narrowest = 120, widest = 220;
    QFont body = QGuiApplication::font();
    body.setPixelSize(11);
    QFont header = body;
    header.setWeight(QFont::DemiBold);
    // An answer with a table is parsed again for every streamed chunk: the cells measured
    // before are looked up, not laid out again. (Main thread only, as the model's data.)
    static QHash<QString, qreal> measured;
    // Keeps the cache from growing without end. It is emptied only between calls, so one large
    // table may take it past this size.
    if (measured.size() > 4096)
        measured.clear();
    QTextDocument document;
    // A text document has a margin of its own by default, which would be counted into each width
    // on top of `inset`.
    document.setDocumentMargin(0);
    const auto lineWidth = [&](const QString &html, const QFont &font) {
        // The same text is wider in the header's weight, so the first character of the key keeps
        // header and body measurements apart.
        const QString key = (font.weight() == QFont::DemiBold ? u'h' : u'b') + html;
        if (const auto found = measured.constFind(key); found != measured.cend())
            return *found;
        document.setDefaultFont(font);
        // No text width is set on the document, so a cell is laid out without wrapping and
        // `idealWidth` gives its full line.
        document.setHtml(html);
        return *measured.insert(key, document.idealWidth());
    };
    QList<qreal> widths;
    widths.reserve(headers.size());
    // The headers decide how many columns there are: cells beyond them are not measured, a row
    // with fewer cells is skipped for the columns it lacks, and no headers give an empty list.
    for (qsizetype column = 0; column < headers.size(); ++column) {
        qreal width = lineWidth(headers.at(column), header);
        for (const QVariant &row : rows) {
            const QStringList cells = row.toStringList();
            if (column < cells.size())
                width = std::max(width, lineWidth(cells.at(column), body));
        }
        // The inset is added before the limits apply. A widest cell of 150.3 gives 151 + 20 = 171;
        // one of 90 gives 110 and is raised to 120; one of 240 gives 260 and is cut to 220.
        widths.append(std::clamp(std::ceil(width) + inset, narrowest, widest));
    }
    return widths;
}

DocumentBlock DocumentBlock::fromMap(const QVariantMap &map)
{
    // A key the map lacks gives an invalid QVariant, which converts to an empty string, 0, false
    // or an empty list. That is how a kind without a value gets its default, and also why a
    // misspelt key goes unnoticed.
    DocumentBlock block;
    block.type = map.value(QStringLiteral("type")).toString();
    block.level = map.value(QStringLiteral("level")).toInt();
    block.indent = map.value(QStringLiteral("indent")).toInt();
    block.quoteLevel = map.value(QStringLiteral("quoteLevel")).toInt();
    block.checked = map.value(QStringLiteral("checked")).toBool();
    block.html = map.value(QStringLiteral("html")).toString();
    block.label = map.value(QStringLiteral("label")).toString();
    block.code = map.value(QStringLiteral("code")).toString();
    block.language = map.value(QStringLiteral("language")).toString();
    block.headers = map.value(QStringLiteral("headers")).toStringList();
    block.rows = map.value(QStringLiteral("rows")).toList();
    // The map holds the widths as a list of QVariant, so each one is converted singly to qreal.
    for (const QVariant &width : map.value(QStringLiteral("columnWidths")).toList())
        block.columnWidths.append(width.toReal());
    return block;
}

// One block as the document view binds it.
QVariantMap ResponseBlockListModel::blockMap(const ResponseBlock &block)
{
    // The keys here must match those `DocumentBlock::fromMap` reads. `id` and `depth` are in the
    // map only; DocumentBlock has no field for them.
    QVariantMap map;
    map.insert(QStringLiteral("id"), block.id.toString(QUuid::WithoutBraces));
    map.insert(QStringLiteral("type"), typeName(block.kind.type));
    map.insert(QStringLiteral("level"), block.kind.level);
    map.insert(QStringLiteral("depth"), block.kind.depth);
    map.insert(QStringLiteral("indent"), block.kind.indent);
    map.insert(QStringLiteral("quoteLevel"), block.kind.quoteLevel);
    map.insert(QStringLiteral("checked"), block.kind.checked);
    switch (block.kind.type) {
    case ResponseBlock::Type::code:
        map.insert(QStringLiteral("code"), block.text);
        // A block with no language is labelled "CODE"; one with "cpp" gives "CPP".
        map.insert(QStringLiteral("language"),
            block.kind.language.value_or(QStringLiteral("code")).toUpper());
        break;
    case ResponseBlock::Type::table: {
        const model::ResponseTable &table = block.kind.table;
        QStringList headers;
        for (const model::ResponseRuns &cell : table.headerRuns)
            headers.append(InlineMarkdown::toRichText(cell));
        QVariantList rows;
        for (const QList<model::ResponseRuns> &row : table.rowRuns) {
            QStringList cells;
            for (const model::ResponseRuns &cell : row)
                cells.append(InlineMarkdown::toRichText(cell));
            // Each row goes in as one QVariant holding a QStringList, the form `tableColumnWidths`
            // unpacks again.
            rows.append(cells);
        }
        map.insert(QStringLiteral("headers"), headers);
        map.insert(QStringLiteral("rows"), rows);
        QVariantList widths;
        // Measured from the converted cells, so the widths belong to the very rich text the view
        // draws.
        for (const qreal width : tableColumnWidths(headers, rows))
            widths.append(width);
        map.insert(QStringLiteral("columnWidths"), widths);
        break;
    }
    case ResponseBlock::Type::numbered:
        // Number 3 gives the label "3."; the label stays apart from the item's text in `html`.
        map.insert(QStringLiteral("label"), QString::number(block.kind.number) + u'.');
        map.insert(QStringLiteral("html"), InlineMarkdown::toRichText(block.runs));
        break;
    default:
        map.insert(QStringLiteral("html"), InlineMarkdown::toRichText(block.runs));
        break;
    }
    return map;
}

// Made from the block itself rather than read back from its map: a streamed chunk changes
// its last block, and the map's keys and values were made and looked up again for each one.
DocumentBlock ResponseBlockListModel::documentBlock(const ResponseBlock &block)
{
    if (block.kind.type == ResponseBlock::Type::table)
        return DocumentBlock::fromMap(blockMap(block)); // its cells and widths, as the map has them
    // From here on the fields are filled as `blockMap` and `fromMap` would fill them. A change to
    // a kind's values in `blockMap` has to be made here too, or the two forms of a block differ.
    DocumentBlock shown;
    shown.type = typeName(block.kind.type);
    shown.level = block.kind.level;
    shown.indent = block.kind.indent;
    shown.quoteLevel = block.kind.quoteLevel;
    shown.checked = block.kind.checked;
    switch (block.kind.type) {
    case ResponseBlock::Type::code:
        shown.code = block.text;
        shown.language = block.kind.language.value_or(QStringLiteral("code")).toUpper();
        break;
    case ResponseBlock::Type::numbered:
        shown.label = QString::number(block.kind.number) + u'.';
        shown.html = InlineMarkdown::toRichText(block.runs);
        break;
    default:
        shown.html = InlineMarkdown::toRichText(block.runs);
        break;
    }
    return shown;
}

ResponseBlockListModel::ResponseBlockListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ResponseBlockListModel::~ResponseBlockListModel() = default;

bool ResponseBlockListModel::setText(const QString &text)
{
    // `m_text` starts out empty, so without `m_read` a first call with an empty text would look
    // like a repeat and return false.
    if (m_read && text == m_text)
        return false;
    m_read = true;
    m_text = text;
    const QList<ResponseBlock> &blocks = m_stream.update(text);
    // The blocks before the place the reading began are this model's own; after it, a block
    // equal to the row's keeps the row, its converted map and its identifier.
    const qsizetype common = std::min(m_blocks.size(), blocks.size());
    // Rows before `keptBlocks` need no comparison. The value is capped at `common` because the old
    // or the new list may be shorter than that.
    qsizetype row = std::min(m_stream.keptBlocks(), common);
    while (row < common) {
        if (m_blocks.at(row) == blocks.at(row)) {
            ++row;
            continue;
        }
        // Neighbouring changed rows are gathered into one signal. With five rows on both sides,
        // three kept and only the last one different, row 3 is passed over, `first` is 4, the
        // inner loop ends at 5 and rows 4 to 4 are announced.
        const qsizetype first = row;
        for (; row < common && !(m_blocks.at(row) == blocks.at(row)); ++row) {
            m_blocks[row] = blocks.at(row);
            m_shown[row] = documentBlock(blocks.at(row));
        }
        Q_EMIT dataChanged(index(int(first)), index(int(row - 1)), { BlockRole });
    }
    // The shared rows are settled by now, so any difference in length lies at the end, from
    // `common` on. Rows are only removed or appended there, and `countChanged` is sent only when
    // the count really changed.
    if (blocks.size() < m_blocks.size()) {
        beginRemoveRows({}, int(common), int(m_blocks.size() - 1));
        m_blocks.remove(common, m_blocks.size() - common);
        m_shown.remove(common, m_shown.size() - common);
        endRemoveRows();
        Q_EMIT countChanged();
    } else if (blocks.size() > m_blocks.size()) {
        beginInsertRows({}, int(common), int(blocks.size() - 1));
        // Not reserved to the exact size: a streamed answer gains its blocks one at a time,
        // and a list reserved to each new size would copy all its blocks for every one.
        for (qsizetype added = common; added < blocks.size(); ++added) {
            m_blocks.append(blocks.at(added));
            m_shown.append(documentBlock(blocks.at(added)));
        }
        endInsertRows();
        Q_EMIT countChanged();
    }
    // True says that the text was read, not that a row changed: a new text may give blocks equal
    // to the old ones.
    return true;
}

int ResponseBlockListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ResponseBlockListModel::data(const QModelIndex &index, int role) const
{
    // `checkIndex` also refuses an index of another model or a row past the end, so `at` below
    // stays in range.
    if (role != BlockRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return QVariant::fromValue(m_shown.at(index.row()));
}

QHash<int, QByteArray> ResponseBlockListModel::roleNames() const
{
    // The single role carries the whole block as one value, so a change to any field of a block is
    // announced as a change of `block`.
    return { { BlockRole, "block" } };
}

} // namespace kestrove::ui::transcript
