#pragma once

#include "model/ResponseBlock.h"
#include "model/ResponseStream.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// One block as the document view draws it, read from the block's map: every kind's values,
// each with its empty default where the block's kind has none.
struct DocumentBlock
{
    Q_GADGET
    QML_VALUE_TYPE(documentBlock)
    Q_PROPERTY(QString type MEMBER type FINAL)
    Q_PROPERTY(int level MEMBER level FINAL)
    Q_PROPERTY(int indent MEMBER indent FINAL)
    Q_PROPERTY(int quoteLevel MEMBER quoteLevel FINAL)
    Q_PROPERTY(bool checked MEMBER checked FINAL)
    Q_PROPERTY(QString html MEMBER html FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString code MEMBER code FINAL)
    Q_PROPERTY(QString language MEMBER language FINAL)
    Q_PROPERTY(QList<QString> headers MEMBER headers FINAL)
    Q_PROPERTY(QVariantList rows MEMBER rows FINAL)
    Q_PROPERTY(QList<qreal> columnWidths MEMBER columnWidths FINAL)
public:
    QString type;
    int level = 0;
    int indent = 0;
    int quoteLevel = 0;
    bool checked = false;
    QString html;
    QString label;
    QString code;
    QString language;
    QStringList headers;
    QVariantList rows;
    QList<qreal> columnWidths;

    static DocumentBlock fromMap(const QVariantMap &map);
    bool operator==(const DocumentBlock &) const = default;
};

// The blocks of one answer (or one Markdown file) as the document view draws them: one row
// per block, its `block` role the block the view binds (a DocumentBlock read from its map).
// Text that grew from the last one is read again only from its last blocks that can still
// change, and only the rows whose block changed are announced: a streamed chunk that
// lengthens the last paragraph is one `dataChanged` on the last row, a new block one
// inserted row. Nothing resets it, so the views of the other blocks stay as they are.
class ResponseBlockListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the transcript's rows and the inspector's preview")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
public:
    enum Role {
        BlockRole = Qt::UserRole + 1,
    };

    explicit ResponseBlockListModel(QObject *parent = nullptr);
    ~ResponseBlockListModel() override;

    // Shows the blocks of `text`. False when it is the text already shown (nothing read).
    bool setText(const QString &text);
    const QString &text() const { return m_text; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's block as the view binds it.
    QVariantMap block(qsizetype row) const { return blockMap(m_blocks.at(row)); }

    // One block as the document view binds it.
    static QVariantMap blockMap(const model::ResponseBlock &block);
    // The same block as the view reads it: `DocumentBlock::fromMap(blockMap(block))`.
    static DocumentBlock documentBlock(const model::ResponseBlock &block);
    // A table's column widths: each column as wide as its widest cell laid out on one line,
    // with 10 points either side, within 120 to 220 points; a longer cell wraps. The cells
    // are the rich text the view draws, 11 points, the header's semibold.
    static QList<qreal> tableColumnWidths(const QStringList &headers, const QVariantList &rows);

Q_SIGNALS:
    void countChanged();

private:
    model::ResponseStream m_stream;
    QString m_text;
    bool m_read = false;
    QList<model::ResponseBlock> m_blocks;
    // Each row's block as its `block` role gives it.
    QList<DocumentBlock> m_shown;
};

} // namespace kestrove::ui::transcript
