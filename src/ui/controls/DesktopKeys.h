#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace kestrove::ui::controls {

// Two keys the desktop's own controls answer and Qt Quick's do not:
// - Return or Enter presses the button that holds the keys, as Space does. Qt Quick's
//   buttons answer Space alone, so a user who tabbed to a button and pressed Return saw
//   nothing happen. Keys a field, list or shortcut takes are left to it: only a focused,
//   enabled button is pressed.
// - Shift+F10 is the Menu key of keyboards without one, so views answer the Menu key alone
//   to open a context menu.
class DesktopKeys final : public QObject
{
public:
    // Watches the window's keys for as long as the window lives.
    static void install(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    bool pressButton(QQuickWindow *window, const QKeyEvent &key);
    // The button a Return press went to: its release goes to the same one, so a press
    // never stays half done.
    QPointer<QQuickItem> m_pressed;
};

} // namespace kestrove::ui::controls
