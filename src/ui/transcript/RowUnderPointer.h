#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// The row of a list under the pointer, for a list that watches the pointer with one
// HoverHandler over the whole list rather than one on each row: Qt's hover check, run on every
// frame in which an item changed, maps the pointer into every item that watches it, rows in
// view and the items between them and the list included. The row is found again each time
// the handler hears of the pointer (a move, or Qt's check after the list moved under a still
// pointer), from where the rows stand then, as each row's own handler would have found itself
// under the pointer or not. Each of the list's delegates names its row, if it has one, in its
// `hoverRow` property; the row counts while it is visible and the pointer is within its bounds.
class RowUnderPointer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The list's HoverHandler.
    Q_PROPERTY(QObject *handler READ handler WRITE setHandler NOTIFY handlerChanged FINAL)
    // The list (a ListView).
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged FINAL)
    // The row under the pointer, or none.
    Q_PROPERTY(QQuickItem *row READ row NOTIFY rowChanged FINAL)

public:
    using QObject::QObject;

    QObject *handler() const { return m_handler; }
    void setHandler(QObject *handler);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QQuickItem *row() const { return m_row; }

Q_SIGNALS:
    void handlerChanged();
    void viewChanged();
    void rowChanged();

private Q_SLOTS:
    void find();

private:
    QQuickItem *rowAt(const QPointF &scenePosition) const;

    QPointer<QObject> m_handler;
    QPointer<QQuickItem> m_view;
    QPointer<QQuickItem> m_content;
    QPointer<QQuickItem> m_row;
    QMetaObject::Connection m_pointMoved;
    QMetaObject::Connection m_hoveredChanged;
    QMetaProperty m_hovered;
    QMetaProperty m_point;
    QMetaProperty m_scenePosition;
    QMetaMethod m_itemAt;
};

} // namespace kestrove::ui::transcript
