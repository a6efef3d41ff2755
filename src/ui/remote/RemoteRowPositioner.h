#pragma once

#include "ui/remote/RemoteSidebarListModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// Brings the selected task's row of the sidebar's list into view as the window lays out its
// next frame rather than at once. A snapshot that lists thousands of rows and selects one of
// them is then applied in one turn of the main loop and the list's delegates are built as
// the frame is laid out, once, at the size the layout gives the list: no frame shows the
// list anywhere else. The row is looked up then, so rows that came or left in between do
// not move the list to another row.
class RemoteRowPositioner : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged FINAL)
    Q_PROPERTY(kestrove::ui::remote::RemoteSidebarListModel *rows READ rows WRITE setRows NOTIFY
            rowsChanged FINAL)
public:
    explicit RemoteRowPositioner(QQuickItem *parent = nullptr);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    RemoteSidebarListModel *rows() const { return m_rows; }
    void setRows(RemoteSidebarListModel *rows);
    // The selected task's row is brought into view (as ListView.Contain does) before the
    // next frame.
    Q_INVOKABLE void bringSelectedIntoView();
    bool pending() const { return m_pending; }

Q_SIGNALS:
    void viewChanged();
    void rowsChanged();

protected:
    void updatePolish() override;

private:
    QPointer<QQuickItem> m_view;
    QPointer<RemoteSidebarListModel> m_rows;
    QMetaObject::Connection m_sized;
    bool m_pending = false;
};

} // namespace kestrove::ui::remote
