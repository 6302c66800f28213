// A small label that explains a control once the pointer has rested on it:
// put it inside the control (`HoverHint { text: "Ask  ↩"; above: true }`).
// It shows 0.35 s after the pointer came in, centred under the control (or
// over it), an inverted label in the look's colours; it takes no clicks and
// changes nothing of the control's size or layout. The text is also the
// control's tooltip and accessible description.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property string text
    property bool above: false
    readonly property alias shown: model.shown
    readonly property Item control: parent

    objectName: "hoverHint"
    anchors.fill: parent
    z: 10

    HoverHintModel { id: model }

    HoverHandler {
        id: pointer
        onHoveredChanged: model.setHovering(hovered)
    }

    // The text may name a note or a folder: shown as written.
    PlainToolTip {
        visible: pointer.hovered && root.text.length > 0
        delay: 1500
        text: root.text
    }
    Accessible.description: root.text

    Rectangle {
        id: bubble
        objectName: "hoverHintBubble"
        readonly property real corner: Theme.cardRadius(6)
        x: Math.round((root.width - width) / 2)
        // A control's height and a little from the control's far edge, below or above.
        readonly property real reach: Theme.controlHeight + Theme.spaceXS + Theme.spaceXXS
        y: root.above ? root.height - reach - height : reach
        width: label.implicitWidth + 2 * Theme.spaceS
        height: label.implicitHeight + 2 * Theme.spaceXS
        radius: corner
        color: Theme.withAlpha(Theme.text, 0.92)
        opacity: model.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: model.shown ? 120 : 100; easing.type: Easing.OutQuad } }

        Label {
            id: label
            objectName: "hoverHintLabel"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.text
            font: Theme.font(11, Font.Medium)
            color: Theme.background
            wrapMode: Text.NoWrap
        }
    }
}
