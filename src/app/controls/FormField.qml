// A one-line text field in the look: the text colour on the surface, a thin
// outline that turns to the accent while the field has the keyboard.
import QtQuick
import QtQuick.Controls
import Kestrin

TextField {
    id: root
    font: Theme.font(13)
    color: Theme.text
    placeholderTextColor: Theme.tertiaryText
    selectionColor: Theme.withAlpha(Theme.accent, 0.35)
    selectedTextColor: Theme.text
    leftPadding: Theme.spaceS
    rightPadding: Theme.spaceS
    topPadding: Theme.spaceXS
    bottomPadding: Theme.spaceXS
    selectByMouse: true
    background: Rectangle {
        // Half a popover wide, one control high.
        implicitWidth: Theme.popoverWidth / 2
        implicitHeight: Theme.controlHeight
        radius: Theme.cardRadius(6)
        color: Theme.surface
        border.width: 1
        border.color: Theme.withAlpha(Theme.text, 0.18)
        opacity: root.enabled ? 1.0 : 0.5
    }
    // A field shows that it holds the keyboard however it got it.
    FocusRing { shown: root.activeFocus; inset: 0; corner: Theme.cardRadius(6) }
}
