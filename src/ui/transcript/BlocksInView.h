#pragma once

#include "ItemChildren.h"

#include <QList>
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
// A streamed chunk grows the last slot of an answer of hundreds: so the offsets found are kept,
// and found again only from the first slot that changed (added, removed, grown or given other
// parts), the slots near the view are found by a binary search over them, and only the slots
// whose state changes are touched.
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
    // What the last pass found for one child of the column. `before` and `end` keep their order
    // along the column (a child that takes no part in the layout carries the previous end), so
    // that the slots near the view are found by a binary search.
    struct Found
    {
        qreal before = 0; // the column's offset at this child
        qreal end = 0; // where the child ends, or the previous child's end
        qreal after = 0; // the offset after it (with the spacing)
        qreal room = 0; // the room of the leading slots if the next one is the first shown
        int counted = 0; // slots with parts before this one
        bool hasParts = false;
        bool ordered = true; // offsets and ends never go back up to here
        bool shown = true; // the state set last
        bool visible = true;
    };

    // A slot grew, or changed its width or parts: what was found from it on is found again.
    void blockChanged(const QQuickItem *block);
    // Takes the column's children, and finds the slots again from the first one that moved.
    void takeBlocks();
    // Finds the offsets again from the slot at `first` on.
    void measureFrom(qsizetype first);
    // Forgets all that was found, so that the next pass visits every child.
    void forget();

    QPointer<QQuickItem> m_column;
    QPointer<QQuickItem> m_leading;
    qreal m_viewTop = -std::numeric_limits<qreal>::infinity();
    qreal m_viewBottom = std::numeric_limits<qreal>::infinity();
    int m_hidden = 0;
    QMetaObject::Connection m_positioned;
    QMetaObject::Connection m_children;
    // The column's children and what was found for each, valid before `m_dirty`.
    ItemChildren m_blocks;
    QList<Found> m_slots;
    qsizetype m_dirty = 0;
    qreal m_spacing = 0;
    // The last pass's slots near the view, [m_first, m_last), the first slot shown and the
    // slot that held the focus; `m_whole` when the next pass must look at every slot.
    qsizetype m_first = 0;
    qsizetype m_last = 0;
    qsizetype m_firstShown = 0;
    qsizetype m_focused = -1;
    bool m_whole = true;
};

} // namespace kestrove::ui::transcript
