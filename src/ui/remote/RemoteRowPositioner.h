#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// Brings a row of a list view into view as the window lays out its next frame rather than
// at once. A snapshot that lists thousands of rows and selects one of them is then applied
// in one turn of the main loop and the list's delegates are built in the next, once, at the
// size the layout gives the list: no frame shows the list anywhere else, and no turn does
// both.
class RemoteRowPositioner : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged FINAL)
public:
    explicit RemoteRowPositioner(QQuickItem *parent = nullptr);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // `row` of the view is brought into view (as ListView.Contain does) before the next
    // frame; a later call before then takes its place.
    Q_INVOKABLE void bringIntoView(int row);
    // The row waiting for the next frame, or -1.
    int pendingRow() const { return m_row; }

Q_SIGNALS:
    void viewChanged();

protected:
    void updatePolish() override;

private:
    QPointer<QQuickItem> m_view;
    QMetaObject::Connection m_sized;
    int m_row = -1;
};

} // namespace kestrove::ui::remote
