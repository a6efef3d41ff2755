import QtQuick
import QtWebEngine
import Kestrove.WebPreview

// An HTML file drawn as a browser draws it, offline and without running its scripts, as a
// quick look does: the page reaches its own folder and nothing else, keeps nothing on
// disk, opens no windows and cannot navigate away. Remote addresses are let through to the
// profile's gate (instead of the engine's own silent refusal) so that each one is counted
// and the user is told.
Item {
    id: preview
    objectName: "htmlPreview"
    property url file
    readonly property int blockedRequests: guard.blockedRequests
    property bool loaded: false
    // 1: the page did not load; 2: the engine's renderer ended.
    signal failed(int cause, string detail)
    // How many requests the page was kept from making, each time one more is refused.
    signal blocked(int count)

    Connections {
        target: guard
        function onBlockedRequestsChanged() { preview.blocked(guard.blockedRequests) }
    }

    OfflineWebProfile {
        id: guard
        file: preview.file
    }

    WebEngineView {
        id: view
        objectName: "htmlView"
        anchors.fill: parent
        profile: guard.profile
        settings.javascriptEnabled: false
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessRemoteUrls: true
        settings.localContentCanAccessFileUrls: true
        settings.pluginsEnabled: false
        settings.dnsPrefetchEnabled: false
        settings.hyperlinkAuditingEnabled: false
        url: preview.file
        onNavigationRequested: request => {
            if (request.isMainFrame && request.url.toString() !== preview.file.toString())
                request.reject()
        }
        onLoadingChanged: info => {
            if (info.status === WebEngineView.LoadSucceededStatus)
                preview.loaded = true
            else if (info.status === WebEngineView.LoadFailedStatus
                     && info.url.toString() === preview.file.toString())
                preview.failed(1, info.errorString)
        }
        onRenderProcessTerminated: (status, exitCode) => {
            if (status !== WebEngineView.NormalTerminationStatus)
                preview.failed(2, String(exitCode))
        }
    }
}
