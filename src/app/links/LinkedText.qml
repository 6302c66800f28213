// A plain text with its web and mail addresses live. Fonts and colours come
// from the surrounding view; a click opens only web and mail addresses.
import QtQuick
import Kestrin
import QtQuick.Controls

Label {
    id: root
    property string plainText

    objectName: "linkedText"
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: Links.linkedText(plainText, Theme.version)
    onLinkActivated: (link) => Links.open(link)

    HoverHandler {
        cursorShape: root.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
