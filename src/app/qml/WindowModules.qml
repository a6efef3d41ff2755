import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Shell
import Kestrove.Sidebar
import Kestrove.Transcript
import Kestrove.Composer

// The modules the window's views import before its first frame, imported by KestroveApp
// before the views load; nothing is made of it. A module the first frame's views come to
// import belongs here too: one left out makes the views' loading thread wait for the main
// thread when it reaches it. The controls' helpers (QtQuick.Controls.impl) are imported by
// the Basic style's own controls and by the shell's icons, not by any view directly.
QtObject {}
