// The About panel: name, icon, version and the maker's credits.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

ThemedWindow {
    id: window
    required property KestrinApp app
    title: "About Kestrin"
    // A little less tall than wide.
    readonly property real fixedHeight: Theme.popoverWidth - Theme.spaceL - Theme.spaceXS
    readonly property size fixedSize: Qt.size(Theme.popoverWidth, fixedHeight)
    readonly property real appIconSize: 4 * Theme.spaceXL
    width: fixedSize.width
    height: fixedSize.height
    minimumWidth: fixedSize.width
    maximumWidth: fixedSize.width
    minimumHeight: fixedSize.height
    maximumHeight: fixedSize.height
    flags: Qt.Dialog

    // Closed from the keyboard like the other windows.
    Shortcut {
        objectName: "aboutCloseShortcut"
        sequences: ["Escape", StandardKey.Close]
        onActivated: window.close()
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: Theme.spaceS
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: window.appIconSize
            Layout.preferredHeight: window.appIconSize
            source: "qrc:/qt/qml/Kestrin/symbols/app.icon.svg"
            sourceSize: Qt.size(192, 192)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Kestrin"
            font: Theme.displayFont(17, Font.Bold)
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "Version " + window.app.version
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.StyledText
            linkColor: Theme.link
            font.pixelSize: 11
            text: "<a href=\"https://" + window.app.makerDomain + "\">" + window.app.makerDomain + "</a>"
                  + "  ·  "
                  + "<a href=\"mailto:" + window.app.makerEmail + "\">" + window.app.makerEmail + "</a>"
            onLinkActivated: (link) => Links.open(link)
        }
    }
}
