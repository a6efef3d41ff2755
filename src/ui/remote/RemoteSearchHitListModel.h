#pragma once

#include "ui/remote/RemoteRowList.h"

#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// One search hit as the results list shows it.
struct RemoteSearchHitRow
{
    QString id; // the task's id, "-", the entry's id or "task"
    QString workspaceID;
    QString threadID;
    QString entryID; // empty for a task hit
    QString title;
    QString projectLine; // "· " and the project's name
    QString snippet;
    QString time;
    QString icon;
    QString tooltip;
    bool isMessage = false;
    QString key() const { return id; }
    bool operator==(const RemoteSearchHitRow &) const = default;
};

class RemoteSearchHitListModel : public RemoteRowList<RemoteSearchHitRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote sidebar presenter")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        HitIdRole = Qt::UserRole + 1,
        WorkspaceIdRole,
        ThreadIdRole,
        EntryIdRole,
        TitleRole,
        ProjectLineRole,
        SnippetRole,
        TimeRole,
        IconRole,
        TooltipRole,
        IsMessageRole,
    };

    using RemoteRowList::RemoteRowList;

    int count() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void update(QList<RemoteSearchHitRow> rows);

Q_SIGNALS:
    void countChanged();
};

} // namespace kestrove::ui::remote
