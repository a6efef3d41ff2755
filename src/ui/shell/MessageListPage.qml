import QtQuick
import Kestrove.Transcript

// The transcript's list, loaded by URL so that its row types load the first time a
// conversation has something to show.
MessageList {}
