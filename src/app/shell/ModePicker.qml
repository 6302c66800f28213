// The segmented control of the four modes besides Home; in Home no segment is selected.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property MainWindowModel model

    // 340 points, or wider when large text needs it: every label keeps its
    // own segment, however large the text.
    readonly property real minimumSegmentWidth: 3 * Theme.spaceXL + Theme.spaceM
    readonly property real segmentWidth: Math.max(minimumSegmentWidth, widest.implicitWidth + Theme.spaceL + Theme.spaceXS)
    implicitWidth: Theme.spaceXS + 4 * segmentWidth
    // One line of label, however many labels are measured below.
    implicitHeight: Math.max(Theme.controlHeight, Math.ceil(lineMetrics.height) + Theme.spaceS + Theme.spaceXXS)
    objectName: "modePicker"
    // Every label in this one face, selected or not: a heavier weight for the
    // selected one can land on another face (a font without a semibold falls
    // to its bold), which reads as a larger label. The fill marks selection.
    readonly property font labelFont: Theme.font(12, Font.Medium)

    FontMetrics {
        id: lineMetrics
        font: root.labelFont
    }
    // The labels, measured, never shown.
    Column {
        id: widest
        visible: false
        Repeater {
            model: root.model.pickerModes
            Label {
                required property string modelData
                textFormat: Text.PlainText
                text: modelData
                font: root.labelFont
            }
        }
    }
    radius: Math.min(Theme.cardRadius(7), height / 2)
    color: Theme.withAlpha(Theme.text, Theme.systemLook ? 0.07 : 0.06)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Mode"

    Row {
        anchors.fill: parent
        anchors.margins: Theme.spaceXXS
        Repeater {
            model: root.model.pickerModes
            delegate: AbstractButton {
                id: segment
                required property string modelData
                required property int index
                readonly property bool selected: root.model.pickerIndex === index
                objectName: "modeSegment"
                // The tour's search step points here.
                TourAnchor { step: segment.modelData === "Search" ? 3 : -1 }
                width: (root.width - Theme.spaceXS) / 4
                height: parent.height
                hoverEnabled: true
                Accessible.name: modelData
                onClicked: root.model.pickMode(index)
                Keys.onReturnPressed: root.model.pickMode(index)
                Keys.onEnterPressed: root.model.pickMode(index)
                FocusRing { corner: Math.min(Theme.cardRadius(6), segment.height / 2) }
                contentItem: Label {
                    objectName: "modeSegmentLabel"
                    textFormat: Text.PlainText
                    text: segment.modelData
                    elide: Text.ElideRight
                    font: root.labelFont
                    color: segment.selected ? Theme.text : Theme.withAlpha(Theme.text, 0.75)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    objectName: "modeSegmentFill"
                    radius: Math.min(Theme.cardRadius(6), height / 2)
                    // A dark surface is about as dark as the track: the
                    // selected segment is lifted with the text colour instead.
                    color: segment.selected ? (Theme.dark ? Theme.withAlpha(Theme.text, 0.2) : Theme.surface)
                         : segment.hovered ? Theme.withAlpha(Theme.text, 0.05) : "transparent"
                    border.width: segment.selected && !Theme.systemLook ? 1 : 0
                    border.color: Theme.separator
                }
            }
        }
    }
}
