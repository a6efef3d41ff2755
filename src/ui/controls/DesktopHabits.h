#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace kestrove::ui::controls {

// What the desktop's own windows do and Qt Quick's do not, kept for a window:
// - A tool tip gives way once the user acts: a key or a button pressed in the window hides
//   its tip until the pointer comes to rest on something again. So a tip never lies over
//   the text being typed, nor over the menu or popover a click opened.
// - Return or Enter presses the button that holds the keys, as Space does. Qt Quick's
//   buttons answer Space alone, so a user who tabbed to a button and pressed Return saw
//   nothing happen. Keys a field, list or shortcut takes are left to it: only a focused,
//   enabled button is pressed.
// - Shift+F10 is the Menu key of keyboards without one, so views answer the Menu key alone
//   to open a context menu.
// - Tab keeps what it reaches in sight: a control that lies outside the shown part of a
//   scrolling view (a settings page, an inspector tab) scrolls into view, just enough, in
//   every scrolling view it lies in.
// - The Up and Down arrows walk a list of buttons (the sidebars' rows, the settings
//   destinations), as in the desktop's own lists: a view marks the item that holds such a
//   list with `property bool arrowKeysMoveFocus: true`, and the arrows move the keys to the
//   previous or next button of the Tab order inside it (a field on the way is left to Tab),
//   stopping at its ends.
class DesktopHabits final : public QObject
{
public:
    // Watches the window's keys and presses for as long as the window lives.
    static void install(QQuickWindow *window);
    // Scrolls every scrolling view `item` lies in, just enough to show it with its outline.
    static void keepInView(QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void hideToolTip(QQuickWindow *window);
    bool pressButton(QQuickWindow *window, const QKeyEvent &key);
    static bool walkList(QQuickWindow *window, bool forward);
    // The engine's shared tip and its close(), looked up once: every keystroke passes
    // through here.
    QPointer<QObject> m_tip;
    QMetaMethod m_close;
    // The button a Return press went to: its release goes to the same one, so a press
    // never stays half done.
    QPointer<QQuickItem> m_pressed;
};

} // namespace kestrove::ui::controls
