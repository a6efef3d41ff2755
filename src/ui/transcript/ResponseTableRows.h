#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// The body rows of a table block, one row per table row, its `cells` role the row's cells
// as rich text. A table streamed in grows a cell or gains a row with each chunk: only the
// rows that changed are announced (a changed row, rows added or taken away at the end), so
// the views of the other rows stay as they are rather than all being built again, as a
// repeater given a new list of rows would build them.
class ResponseTableRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by a table block's slot")

public:
    enum Role { CellsRole = Qt::UserRole + 1 };

    explicit ResponseTableRows(QObject *parent = nullptr);

    // Takes the block's rows (each a list of cells), announcing what differs from the last.
    void setRows(const QVariantList &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<QStringList> m_rows;
};

} // namespace kestrove::ui::transcript
