// A tool tip whose text is shown as written (reminder titles and other text
// from outside are never read as markup). Put it inside the item it explains
// and bind `visible`.
import QtQuick
import QtQuick.Controls

ToolTip {
    id: tip

    contentItem: Label {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
