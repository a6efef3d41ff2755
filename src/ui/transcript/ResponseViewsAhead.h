#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>

namespace kestrove::ui::transcript {

class ResponseBlockSlot;

// The view of an answer's next paragraph, built ahead while the answer streams. Making a block's
// view (a TextEdit, which sets up and lays out its own empty document first) was most of the
// chunk that opens a new block. So once a paragraph was added to an answer in view, a view
// from the same component is built after the next frame, while nothing else is to be done, and
// the next slot that builds that component takes it instead of making one.
//
// A view built ahead is in no scene (nothing drawn, no layout pass) and is no object child of
// the answer's items: it is given a slot of its own to read until a slot takes it. It is kept
// here, one per answer's column, and deleted with the column, or once the answer has not
// added a paragraph for a while.
class ResponseViewsAhead : public QObject
{
    Q_OBJECT

public:
    // How long a view built ahead is kept without a paragraph added.
    static constexpr int keptMs = 60000;

    ~ResponseViewsAhead() override;

    // The views built ahead for `column`, made there when `make` is set; null otherwise.
    static ResponseViewsAhead *of(QQuickItem *column, bool make);

    // The view built ahead from `component`, if there is one: from now on the caller's.
    QQuickItem *take(QQmlComponent *component);
    // Has a view from `component` built after the window's next frame, for a slot placed as
    // `slot` is (a slot that has just built its view from it).
    void prepareAfterFrame(QQmlComponent *component, const ResponseBlockSlot *slot);

    // The view built ahead and not taken yet, if any.
    QQuickItem *prepared() const { return m_prepared; }

private:
    explicit ResponseViewsAhead(QQuickItem *column);
    void prepare();
    void drop();

    QQuickItem *m_column = nullptr;
    QPointer<QQmlComponent> m_component;
    qreal m_width = 0;
    qreal m_viewX = 0;
    // Owned here; neither is an object child of anything.
    QPointer<QQuickItem> m_prepared;
    QPointer<QQmlComponent> m_preparedFrom;
    ResponseBlockSlot *m_standIn = nullptr;
    QMetaObject::Connection m_frame;
    QTimer m_dropLater;
};

} // namespace kestrove::ui::transcript
