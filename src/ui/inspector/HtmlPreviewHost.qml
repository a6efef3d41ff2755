import QtQuick
import Kestrove.WebPreview

// The web preview, from its own module: the engine's library loads with the first page.
HtmlPreview {}
