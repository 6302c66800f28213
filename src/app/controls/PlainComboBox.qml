// A combo box whose choices are shown as written: folder names come from
// outside and are never read as markup. The field itself is a text field,
// which is always plain.
import QtQuick
import QtQuick.Controls
import Kestrin

ComboBox {
    id: control

    FocusRing { corner: Theme.iconButtonRadius }

    delegate: ItemDelegate {
        // A list of rows (a RowList) gives its roles and no modelData; a
        // JavaScript array gives modelData.
        required property var model
        required property int index
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? model.modelData[control.textRole]
                                                               : model[control.textRole])
                               : model.modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        contentItem: Label {
            objectName: "plainComboBoxChoice"
            text: parent.text
            textFormat: Text.PlainText
            font: parent.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: parent.highlighted ? control.palette.highlightedText : control.palette.text
        }
    }
}
