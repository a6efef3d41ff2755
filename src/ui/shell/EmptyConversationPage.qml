import QtQuick
import Kestrove.Transcript

// The greeting of an empty conversation, loaded by URL like the list it stands in for.
EmptyConversationView {}
