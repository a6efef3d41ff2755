#pragma once

#include "ItemChildren.h"

#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// Stacks its children top to bottom, `spacing` apart, as Qt Quick's Column does: a child that
// is hidden, or has no width or no height, takes no place and no spacing; a child's x is its
// own; the column's implicit size is the stack's. Column places every child again whenever one
// of them changes, and finds each child's last place by a search through all of them, so the
// frame after a streamed chunk grew the last block of an answer of hundreds cost time in the
// square of the blocks. Here the places before the first child that changed (added, removed,
// shown, hidden, resized) are kept, and only those from it on are found again.
class BlockColumn : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged FINAL)

public:
    explicit BlockColumn(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();
    // The children were placed again (as a positioner announces each layout it finishes).
    void positioningComplete();

protected:
    void componentComplete() override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void childChanged(const QQuickItem *child);
    // Places the children again from the first one that changed, if any did.
    void place();
    void changedFrom(qsizetype index);
    // Takes the children as they stand now; those from the first one that differs are placed
    // again. False when they stand as they did.
    bool takeChildren();

    qreal m_spacing = 0;
    // The children as last placed; and, for each, where the next child placed goes, where the
    // last child placed up to it ends and the widest of those (the stack's size so far). Valid
    // before `m_dirty`.
    ItemChildren m_children;
    QList<qreal> m_after;
    QList<qreal> m_end;
    QList<qreal> m_widest;
    qsizetype m_dirty = 0;
    bool m_childrenChanged = true;
    // Whether the children were placed once (an empty column too).
    bool m_placed = false;
};

} // namespace kestrove::ui::transcript
