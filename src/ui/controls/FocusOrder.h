#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// Tab goes through a parent's children in the order of its list of children, which is the
// order they were made in, not the order they are drawn in. A view that lays its children
// out in another order puts them back in the drawn order here.
class FocusOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Stacks each item right after the one before it among their parent's children; an item
    // of another parent, or no item, is passed over.
    Q_INVOKABLE static void arrange(const QVariantList &items);
    // The same for a container's items (a Container's `contentChildren`), in its order.
    Q_INVOKABLE static void arrangeContent(QObject *container);
};

} // namespace kestrove::ui::controls
