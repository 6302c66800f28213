// The blurred shadow of its parent's rounded rectangle, drawn behind it: the
// shape moved `offsetY` down and blurred by `blur` in `color`. The parent
// draws its own opaque shape over it. The blur is costly, so it is drawn only
// while the shadow shows: a hidden card (the tour's, at start) costs nothing.
import QtQuick

Canvas {
    id: root
    property real radius: 12
    property real blur: 18
    property real offsetY: 6
    property color color: Qt.rgba(0, 0, 0, 0.25)
    readonly property real shapeWidth: parent ? parent.width : 0
    readonly property real shapeHeight: parent ? parent.height : 0

    // Room for the blur on every side.
    x: -blur
    y: -blur
    z: -1
    width: shapeWidth + 2 * blur
    height: shapeHeight + 2 * blur + offsetY
    enabled: false

    // What changed while hidden is drawn when it shows.
    property bool stale: true
    function repaint() {
        stale = true
        if (visible)
            requestPaint()
    }
    onShapeWidthChanged: repaint()
    onShapeHeightChanged: repaint()
    onRadiusChanged: repaint()
    onColorChanged: repaint()
    onVisibleChanged: if (visible && stale) requestPaint()

    onPaint: {
        if (!visible)
            return
        stale = false
        const ctx = getContext("2d")
        ctx.reset()
        if (shapeWidth <= 0 || shapeHeight <= 0)
            return
        const r = Math.min(radius, shapeWidth / 2, shapeHeight / 2)
        ctx.shadowColor = root.color
        ctx.shadowBlur = blur
        ctx.shadowOffsetX = 0
        ctx.shadowOffsetY = offsetY
        ctx.fillStyle = root.color
        ctx.beginPath()
        ctx.roundedRect(blur, blur, shapeWidth, shapeHeight, r, r)
        ctx.fill()
    }
}
