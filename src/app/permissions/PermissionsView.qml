// The Permissions screen: all six permissions with what each is used for, its
// state and one control to switch it on or to manage it. It asks nothing by
// itself; every question to the system starts from one of its buttons.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property PermissionsViewModel model
    readonly property real rowRadius: Theme.systemLook ? 10 : Math.min(20, Theme.cardRadius(10))

    // The rows' inset from the edges: their fill reaches a little past the
    // bottom line's text.
    readonly property real inset: Theme.spaceXL - Theme.spaceXXS
    // The restart notice's widest line, leaving its button room.
    readonly property real noticeWidth: Theme.popoverWidth - Theme.spaceL - Theme.spaceXS

    implicitWidth: Theme.sheetWidth
    // The whole screen when there is room; a smaller area scrolls the rows
    // and keeps the bottom line (and Done) in view.
    implicitHeight: scroller.contentHeight + scroller.anchors.bottomMargin + footer.implicitHeight
                    + footer.anchors.bottomMargin

    Component.onCompleted: model.shown()

    Flickable {
        id: scroller
        objectName: "permissionsScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.bottomMargin: Theme.spaceM
        contentWidth: width
        contentHeight: root.inset + column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "permissionsScrollBar"
            policy: scroller.contentHeight > scroller.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            x: root.inset
            y: root.inset
            width: scroller.width - 2 * root.inset
            spacing: Theme.spaceM

            Label {
                text: "Permissions"
                font: Theme.displayFont(20, Font.DemiBold)
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Only your notes are needed. The rest are optional: Kestrin asks the first time you use the "
                      + "feature, and if you say no, only that feature stays off. Each one is used only for what it "
                      + "says, and you can change them any time."
                font: Theme.font(12)
                color: Theme.textSecondary
            }

            // A positioner, not the layout, holds the repeated rows: a layout resized
            // before its next frame still holds rows the last change deleted.
            Column {
                Layout.fillWidth: true
                spacing: column.spacing
                Repeater {
                    model: root.model.rows
                    Rectangle {
                        id: row
                        required property var modelData
                        objectName: "permissionRow_" + modelData.kind
                        width: parent.width
                        implicitHeight: rowLayout.implicitHeight + 2 * Theme.spaceM
                        radius: root.rowRadius
                        color: modelData.focused ? Theme.cardFill : "transparent"

                        RowLayout {
                            id: rowLayout
                            x: Theme.spaceM
                            y: Theme.spaceM
                            width: parent.width - 2 * Theme.spaceM
                            spacing: Theme.spaceM

                            Item {
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: Theme.spaceXL
                                Layout.preferredHeight: Theme.points(16) + Theme.spaceXXS
                                Symbol {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: Theme.spaceXXS
                                    name: row.modelData.symbol
                                    color: Theme.textSecondary
                                    size: Theme.points(16)
                                }
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignTop
                                Layout.fillWidth: true
                                spacing: Theme.spaceXXS
                                RowLayout {
                                    spacing: Theme.spaceXS
                                    Label {
                                        textFormat: Text.PlainText
                                        text: row.modelData.title
                                        font: Theme.font(13, Font.DemiBold)
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: row.modelData.tag
                                        font: Theme.font(10.5)
                                        color: Theme.tertiaryText
                                    }
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    text: row.modelData.description
                                    font: Theme.font(12)
                                    color: Theme.textSecondary
                                }
                            }
                            Item {
                                Layout.preferredWidth: Theme.spaceS
                            }
                            Loader {
                                objectName: "permissionControl_" + row.modelData.kind
                                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                                readonly property var rowData: row.modelData
                                sourceComponent: {
                                    switch (row.modelData.control) {
                                    case "spinner": return spinner
                                    case "on": return onControl
                                    case "off": return offControl
                                    case "firstCapture": return firstCapture
                                    case "noInput": return noInputControl
                                    default: return buttonControl
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The bottom line: where a setting lives once a button asked for it, the
    // restart offer for Screen Recording, and Done.
    ColumnLayout {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spaceXL
        anchors.rightMargin: Theme.spaceXL
        anchors.bottomMargin: Theme.spaceXL
        spacing: Theme.spaceS

        Label {
            objectName: "settingsNotice"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: root.model.notice.length > 0
            wrapMode: Text.WordWrap
            text: root.model.notice
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Label {
                objectName: "restartNotice"
                visible: root.model.restartNotice
                Layout.fillWidth: true
                Layout.maximumWidth: root.noticeWidth
                wrapMode: Text.WordWrap
                text: "Switched on Screen Recording? It takes effect after Kestrin reopens."
                font: Theme.font(11)
                color: Theme.textSecondary
            }
            SecondaryButton {
                objectName: "reopenButton"
                visible: root.model.restartNotice
                text: "Reopen Kestrin"
                onClicked: root.model.reopen()
            }
            Item { Layout.fillWidth: true }
            PrimaryButton {
                id: done
                objectName: "doneButton"
                text: "Done"
                onClicked: root.model.close()
            }
        }
    }

    // Return closes the screen through "Done".
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: root.model.close()
    }

    Component {
        id: spinner
        Spinner {
            objectName: "permissionSpinner"
            running: true
        }
    }
    Component {
        id: onControl
        ColumnLayout {
            spacing: Theme.spaceXS
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spaceXS
                Symbol {
                    name: "checkmark.circle.fill"
                    color: "#34C759"
                    size: Theme.points(12)
                }
                Label {
                    text: "On"
                    font: Theme.font(12, Font.Medium)
                    color: Theme.textSecondary
                }
            }
            LinkButton {
                objectName: "permissionTurnOff"
                Layout.alignment: Qt.AlignRight
                // Kestrin needs the notes: that one is never offered off.
                visible: parent.parent.rowData.kind !== "notes"
                text: "Turn off…"
                onClicked: root.model.turnOff(parent.parent.rowData.kind)
            }
        }
    }
    Component {
        id: noInputControl
        Label {
            objectName: "permissionNoInput"
            text: "No input"
            font: Theme.font(12, Font.Medium)
            color: Theme.textSecondary
        }
    }
    Component {
        id: offControl
        ColumnLayout {
            spacing: Theme.spaceXS
            Label {
                Layout.alignment: Qt.AlignRight
                text: "Off"
                font: Theme.font(12, Font.Medium)
                color: Theme.textSecondary
            }
            LinkButton {
                Layout.alignment: Qt.AlignRight
                text: "Turn on…"
                onClicked: root.model.request(parent.parent.rowData.kind)
            }
        }
    }
    Component {
        id: firstCapture
        Label {
            width: Theme.labelWidth
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
            text: "Asked on first capture"
            font: Theme.font(11)
            color: Theme.tertiaryText
        }
    }
    Component {
        id: buttonControl
        SecondaryButton {
            readonly property var rowData: parent ? parent.rowData : undefined
            objectName: "permissionButton"
            text: !rowData ? "" : rowData.control === "allow" ? "Allow"
                : rowData.control === "openSettings" ? "Open Settings" : "Turn on"
            onClicked: root.model.request(rowData.kind)
        }
    }
}
