import QtQuick
import Kestrove.Transcript

// The agent's plan above the composer, loaded by URL the first time there is a plan, so
// that its types load then rather than with the conversation pane.
PlanStrip {
    header: TranscriptState.planHeader
    entries: TranscriptState.planEntries
}
