#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace kestrove::ui::controls {

// A tool tip gives way once the user acts: a key or a button pressed in the window hides its
// tip until the pointer comes to rest on something again, as the desktop's tips do. So a tip
// never lies over the text being typed, nor over the menu or popover a click opened.
class ToolTipsGiveWay final : public QObject
{
public:
    // Watches the window's keys and presses for as long as the window lives.
    static void install(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    // The engine's shared tip, looked up once: every keystroke passes through here.
    QObject *sharedTip(QQuickWindow *window);
    QPointer<QObject> m_tip;
};

} // namespace kestrove::ui::controls
