#pragma once

#include "model/ResponseBlock.h"
#include "model/ResponseStream.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// The blocks of one answer (or one Markdown file) as the document view draws them: one row
// per block, its `block` role the map the view binds. Text that grew from the last one is
// read again only from its last blocks that can still change, and only the rows whose
// block changed are announced: a streamed chunk that lengthens the last paragraph is one
// `dataChanged` on the last row, a new block one inserted row. Nothing resets it, so the
// views of the other blocks stay as they are.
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
    const QVariantMap &block(qsizetype row) const { return m_maps.at(row); }

    // One block as the document view binds it.
    static QVariantMap blockMap(const model::ResponseBlock &block);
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
    QList<QVariantMap> m_maps;
};

} // namespace kestrove::ui::transcript
