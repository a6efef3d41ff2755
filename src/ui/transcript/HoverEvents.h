#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// Whether an item takes hover events (QQuickItem::acceptHoverEvents, which QML does not
// expose), set as `HoverEvents.accepted: false`. Qt's TextEdit takes them only to report the
// link under the pointer to whoever listens for it; a text that shows no link, or whose
// links nobody listens for, takes them for nothing, and Qt's hover check, run on every frame
// in which the list has moved, maps the pointer into each item that takes them. (A text's
// mouse cursor is its own either way.)
class HoverEvents : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("HoverEvents is only an attached property.")
    QML_ATTACHED(kestrove::ui::transcript::HoverEvents)
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY acceptedChanged FINAL)

public:
    using QObject::QObject;

    static HoverEvents *qmlAttachedProperties(QObject *object);

    bool accepted() const;
    void setAccepted(bool accepted);

Q_SIGNALS:
    void acceptedChanged();
};

} // namespace kestrove::ui::transcript
