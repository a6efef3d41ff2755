#pragma once

#include "ui/common/ActivityRow.h"
#include "ui/controls/KeyedRowList.h"

#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::sidebar {

// The activity inbox's rows. The elapsed times move on every few seconds while the inbox is
// shown, so a refresh changes the rows whose text changed and never rebuilds the list.
// Besides one role per field, the role "modelData" gives the whole row.
class ActivityListModel : public controls::KeyedRowList<ActivityRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar presenters own the activity rows.")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        RunIdRole = Qt::UserRole + 1,
        ThreadTitleRole,
        DetailRole,
        QuietRole,
        SymbolRole,
        RowRole,
    };
    Q_ENUM(Role)

    using KeyedRowList::KeyedRowList;

    int count() const { return int(m_rows.size()); }
    void setRows(QList<ActivityRow> rows);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
};

} // namespace kestrove::ui::sidebar
