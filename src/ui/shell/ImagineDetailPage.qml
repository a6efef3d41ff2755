import QtQuick
import Kestrove.Imagine
import Kestrove.Shell

// The Imagine section's detail, loaded by URL so that its types load the first time it shows.
ImagineView {
    installCard: Component { InstallView {} }
}
