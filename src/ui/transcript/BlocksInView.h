#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <limits>

namespace kestrove::ui::transcript {

// Keeps the blocks of a long answer that lie far outside the part of the list in view out of
// the scene graph: the renderer walks every node it holds on every frame, and a long answer
// holds hundreds of texts. Each child of `column` (a block's slot, which the column places)
// stays visible, so the column lays the answer out as before; the slot's own children are
// hidden while the slot is more than `margin` beyond the view, and shown again as it nears.
// A slot that holds the window's active focus (a text being selected or copied) stays shown.
// The hidden slots before the first one shown (all of a streaming answer but its end) leave
// the scene graph whole: the renderer walks every node on each frame the list moves, an
// empty slot included. They are hidden themselves, and `leading`, an empty item placed first
// in the column, takes the room the column gave them, so every slot shown stays in place.
class BlocksInView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *column READ column WRITE setColumn NOTIFY columnChanged FINAL)
    Q_PROPERTY(QQuickItem *leading READ leading WRITE setLeading NOTIFY leadingChanged FINAL)
    Q_PROPERTY(qreal viewTop READ viewTop WRITE setViewTop NOTIFY viewChanged FINAL)
    Q_PROPERTY(qreal viewBottom READ viewBottom WRITE setViewBottom NOTIFY viewChanged FINAL)
    // How many slots are hidden now (a measure of the work saved).
    Q_PROPERTY(int hidden READ hidden NOTIFY hiddenChanged FINAL)

public:
    // Slots this far beyond the view are shown too.
    static constexpr qreal margin = 300;

    using QObject::QObject;

    QQuickItem *column() const { return m_column; }
    void setColumn(QQuickItem *column);
    QQuickItem *leading() const { return m_leading; }
    void setLeading(QQuickItem *leading);
    qreal viewTop() const { return m_viewTop; }
    void setViewTop(qreal top);
    qreal viewBottom() const { return m_viewBottom; }
    void setViewBottom(qreal bottom);
    int hidden() const { return m_hidden; }

public Q_SLOTS:
    // Shows the slots near the view and hides the others.
    void update();

Q_SIGNALS:
    void columnChanged();
    void leadingChanged();
    void viewChanged();
    void hiddenChanged();

private:
    QPointer<QQuickItem> m_column;
    QPointer<QQuickItem> m_leading;
    qreal m_viewTop = -std::numeric_limits<qreal>::infinity();
    qreal m_viewBottom = std::numeric_limits<qreal>::infinity();
    int m_hidden = 0;
    QMetaObject::Connection m_positioned;
    QMetaObject::Connection m_children;
};

} // namespace kestrove::ui::transcript
