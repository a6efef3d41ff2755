#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::inspector {

// A list of rows for the views: each row a map of role name to value, identified by the
// value under `keyRole`. `setRows` turns the old list into the new one by removing,
// moving, inserting and changing single rows, so a view keeps its delegates (and their
// scroll position and expansion state) across a change; it never resets.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector's presenter.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
public:
    RowListModel(QStringList roles, QString keyRole, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<QVariantMap> &rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    // The row at `row` (an empty map outside the list), for views and tests.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    QString keyOf(const QVariantMap &row) const { return row.value(m_keyRole).toString(); }

    QStringList m_roles;
    QString m_keyRole;
    QList<QVariantMap> m_rows;
};

} // namespace kestrove::ui::inspector
