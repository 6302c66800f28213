// Shown over the whole window while a drag the window takes hovers over it:
// a dashed box inset 14 points with what dropping does. It takes no input,
// so the drop reaches the window beneath.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Kestrin

Item {
    id: root
    objectName: "dropOverlay"
    enabled: false

    Item {
        id: box
        objectName: "dropOverlayBox"
        anchors.fill: parent
        anchors.margins: Theme.spaceM
        readonly property real corner: Theme.cardRadius(16)

        Rectangle {
            anchors.fill: parent
            radius: box.corner
            color: Theme.withAlpha(Theme.background, 0.75)
        }
        // The dashed border, 2 points wide inside the box's edge: 8 drawn, 6 left out.
        Shape {
            anchors.fill: parent
            ShapePath {
                id: edge
                readonly property real w: box.width
                readonly property real h: box.height
                readonly property real r: Math.max(0, Math.min(box.corner, w / 2, h / 2) - 1)
                strokeWidth: 2
                strokeColor: Theme.systemLook ? Theme.withAlpha(Theme.accent, 0.55) : Theme.accent
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: [4, 3] // in stroke widths
                dashOffset: 0
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 10
                startX: 1 + r
                startY: 1
                PathLine { x: edge.w - 1 - edge.r; y: 1 }
                PathArc { x: edge.w - 1; y: 1 + edge.r; radiusX: edge.r; radiusY: edge.r }
                PathLine { x: edge.w - 1; y: edge.h - 1 - edge.r }
                PathArc { x: edge.w - 1 - edge.r; y: edge.h - 1; radiusX: edge.r; radiusY: edge.r }
                PathLine { x: 1 + edge.r; y: edge.h - 1 }
                PathArc { x: 1; y: edge.h - 1 - edge.r; radiusX: edge.r; radiusY: edge.r }
                PathLine { x: 1; y: 1 + edge.r }
                PathArc { x: 1 + edge.r; y: 1; radiusX: edge.r; radiusY: edge.r }
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: Theme.spaceXS
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "square.and.arrow.down"
                size: Theme.points(28)
                color: Theme.text
            }
            Label {
                objectName: "dropOverlayTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drop to make a note"
                font: Theme.displayFont(17, Font.DemiBold)
                color: Theme.text
            }
            Label {
                objectName: "dropOverlayHint"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "A link, text, PDF, document or image. The AI turns it into a note you can review."
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
    }
}
