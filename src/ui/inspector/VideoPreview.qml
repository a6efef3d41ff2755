import QtQuick
import QtMultimedia
import Kestrove.Controls

// A video, its first frame shown and played or paused by a click, without sound until it
// plays.
Item {
    id: video
    objectName: "videoPreview"
    property url source
    readonly property alias mediaStatus: player.mediaStatus
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property alias errorString: player.errorString

    MediaPlayer {
        id: player
        source: video.source
        videoOutput: output
        audioOutput: AudioOutput {}
        // Paused at the start, so the first frame shows.
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.LoadedMedia && playbackState === MediaPlayer.StoppedState) pause()
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        anchors.bottomMargin: controls.height
    }
    MouseArea {
        anchors.fill: output
        onClicked: video.playing ? player.pause() : player.play()
    }
    Row {
        id: controls
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: KestroveTheme.spacingS
        IconButton {
            objectName: "videoPlayPause"
            symbol: video.playing ? "pause.fill" : "play.fill"
            help: video.playing ? "Pause" : "Play"
            implicitWidth: 28
            implicitHeight: 28
            onClicked: video.playing ? player.pause() : player.play()
        }
    }
    Text {
        visible: player.error !== MediaPlayer.NoError
        anchors.centerIn: output
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "This video cannot be played here: " + player.errorString
        textFormat: Text.PlainText
        color: KestroveTheme.muted
        font.pixelSize: KestroveTheme.fontCaption
    }
}
