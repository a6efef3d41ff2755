#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// A list the settings pages show: rows of named values, each row known by a key. Setting
// new rows removes, inserts and changes only what differs, so a view keeps its delegates
// and a change that shows nothing new signals nothing.
class SettingsListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings pages' presenters.")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    struct Row
    {
        QString key;
        QVariantList values; // in the order of the role names
        bool operator==(const Row &) const = default;
    };

    explicit SettingsListModel(QList<QByteArray> roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    // A row's value by role name, for tests and the presenters.
    QVariant value(int row, const QByteArray &role) const;
    void setRows(QList<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<Row> m_rows;
};

} // namespace kestrove::ui::settings
