/*
 * Finds the list row under the pointer by reading the handler and the view through Qt's
 * meta-object system. Setting either one caches its property and method lookups, then searches
 * again. Each search goes from the handler's scene position to the delegate there, then to the row
 * it names, and signals only when the result differs from the last.
 */
#include "RowUnderPointer.h"

namespace kestrove::ui::transcript {

namespace {

QMetaProperty propertyOf(const QObject *object, const char *name)
{
    if (!object)
        return {};
    const QMetaObject *meta = object->metaObject();
    // An unknown name has index -1, which gives an invalid property rather than an error.
    return meta->property(meta->indexOfProperty(name));
}

} // namespace

void RowUnderPointer::setHandler(QObject *handler)
{
    if (m_handler == handler)
        return;
    disconnect(m_pointMoved);
    disconnect(m_hoveredChanged);
    m_handler = handler;
    m_hovered = propertyOf(handler, "hovered");
    m_point = propertyOf(handler, "point");
    // The handler's point is a gadget of Qt Quick's (QQuickHandlerPoint); its scene position
    // is looked up once here, not on each of Qt's per-frame hover checks.
    m_scenePosition = {};
    if (const QMetaObject *gadget = m_point.metaType().metaObject())
        m_scenePosition = gadget->property(gadget->indexOfProperty("scenePosition"));
    if (handler) {
        // HoverHandler's own signals; its class is Qt Quick's private one.
        m_pointMoved = connect(handler, SIGNAL(pointChanged()), this, SLOT(find()));
        // String-based connections find their target by name, so `find` must stay a declared slot.
        m_hoveredChanged = connect(handler, SIGNAL(hoveredChanged()), this, SLOT(find()));
    }
    Q_EMIT handlerChanged();
    find();
}

void RowUnderPointer::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    m_content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    m_itemAt = {};
    if (view) {
        const QMetaObject *meta = view->metaObject();
        m_itemAt = meta->method(meta->indexOfMethod("itemAt(qreal,qreal)"));
    }
    Q_EMIT viewChanged();
    find();
}

void RowUnderPointer::find()
{
    QQuickItem *found = nullptr;
    // When the pointer leaves, `found` stays null and so the current row is cleared.
    if (m_handler && m_scenePosition.isValid() && m_hovered.read(m_handler).toBool()) {
        const QVariant point = m_point.read(m_handler);
        // The gadget is read in place from the variant's storage, so `point` must outlive this
        // call.
        found = rowAt(m_scenePosition.readOnGadget(point.constData()).toPointF());
    }
    if (m_row == found)
        return;
    m_row = found;
    Q_EMIT rowChanged();
}

QQuickItem *RowUnderPointer::rowAt(const QPointF &scenePosition) const
{
    if (!m_view || !m_content || !m_itemAt.isValid())
        return nullptr;
    // `itemAt` expects content coordinates: in a list scrolled down by 500, a pointer 20 below its
    // top asks for y 520.
    const QPointF inContent = m_content->mapFromScene(scenePosition);
    QQuickItem *delegate = nullptr;
    // The call must be direct for the delegate to be returned here.
    if (!m_itemAt.invoke(m_view.data(), Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, delegate),
            Q_ARG(qreal, inContent.x()), Q_ARG(qreal, inContent.y()))
        || !delegate || !delegate->isVisible())
        return nullptr;
    auto *row = delegate->property("hoverRow").value<QQuickItem *>();
    // A row may be smaller than its delegate, so hitting the delegate is not enough.
    if (!row || !row->isVisible() || !row->contains(row->mapFromScene(scenePosition)))
        return nullptr;
    return row;
}

} // namespace kestrove::ui::transcript
