import QtQuick
import Kestrove.Controls
import Kestrove.Imagine

// "Format": image or video, as two segments; the chosen one in the accent colour.
KestroveSegmentedControl {
    id: picker
    objectName: "imagineKindPicker"
    required property ImagineSectionPresenter presenter
    Accessible.name: "Format"
    model: picker.presenter.kinds
    currentValue: picker.presenter.kind
    segmentObjectName: "imagineKind_"
    onActivated: (value) => picker.presenter.kind = value
}
