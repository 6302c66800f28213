// The Models tab: the OpenRouter key and the two model ids.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property Store store
    property ModelsPaneModel model: ModelsPaneModel { store: root.store }
    readonly property real contentHeight: column.implicitHeight + Theme.spaceXL + Theme.spaceL

    objectName: "modelsPane"
    implicitWidth: Theme.paneWidth
    // A short tab keeps a panel's worth of height.
    implicitHeight: Math.max(Theme.panelWidth, contentHeight)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spaceL
        spacing: Theme.spaceL

        FormSection {
            title: "OpenRouter"
            footnote: root.model.footnoteKey
            RowLayout {
                Layout.fillWidth: true
                Label { text: "API key"; font: Theme.font(13); color: Theme.text; Layout.preferredWidth: Theme.labelWidth }
                FormField {
                    objectName: "keyField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: root.model.keyPlaceholder
                    text: root.model.key
                    onTextEdited: root.model.key = text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                SecondaryButton {
                    objectName: "saveKey"
                    text: "Save Key"
                    enabled: root.model.saveEnabled
                    onClicked: root.model.startSaveKey()
                }
                SecondaryButton {
                    objectName: "removeKey"
                    visible: root.model.hasKey
                    text: "Remove Key"
                    textColor: Theme.alertText
                    onClicked: root.model.removeKey()
                }
                Spinner {
                    objectName: "keySpinner"
                    visible: root.model.checking
                    running: visible
                }
                Label {
                    objectName: "keyMessage"
                    textFormat: Text.PlainText
                    visible: root.model.message.length > 0
                    Layout.fillWidth: true
                    text: root.model.message
                    font: Theme.font(12)
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillWidth: !root.model.message.length }
            }
        }

        FormSection {
            title: "Models"
            footnote: root.model.footnoteModels
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Answer model"; font: Theme.font(13); color: Theme.text; Layout.preferredWidth: Theme.labelWidth }
                FormField {
                    objectName: "answerModel"
                    Layout.fillWidth: true
                    text: root.model.model
                    onTextEdited: root.model.model = text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Voice model"; font: Theme.font(13); color: Theme.text; Layout.preferredWidth: Theme.labelWidth }
                FormField {
                    objectName: "voiceModel"
                    Layout.fillWidth: true
                    text: root.model.voiceModel
                    onTextEdited: root.model.voiceModel = text
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
