// An answer's text as formatted blocks: headings, bullet and numbered items,
// paragraphs, code boxes, rules and gaps, with emphasis, live links and
// citations as small raised links; a click on citation n reports n.
import QtQuick
import Kestrin
import QtQuick.Controls

Column {
    id: root
    property string text
    property real size: 15.5
    // The body size the theme draws `size` at.
    readonly property real sz: Theme.points(size)
    signal noteClicked(int number)
    // A quote's bar, one per level.
    readonly property real quoteBarWidth: Theme.spaceXXS + 1

    objectName: "richText"
    spacing: sz * 0.6

    function activate(link) {
        const n = RichTextFormat.citation(link)
        if (n !== -1 || link.toLowerCase().startsWith("note:")) {
            if (n !== -1) root.noteClicked(n)
            return
        }
        RichTextFormat.openAddress(link)
    }

    Repeater {
        model: RichTextFormat.blocks(root.text, root.size, Theme.version)
        delegate: Loader {
            required property var modelData
            required property int index
            width: root.width
            sourceComponent: modelData.kind === "heading" ? heading
                           : modelData.kind === "bullet" ? bullet
                           : modelData.kind === "para" ? para
                           : modelData.kind === "code" ? code
                           : modelData.kind === "quote" ? quote
                           : modelData.kind === "rule" ? rule : gap
            property var block: modelData
        }
    }

    component Inline: TextEdit {
        id: inline
        // The window's shortcuts work from the text.
        ReadOnlyShortcuts { target: inline }
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        color: Theme.text
        selectionColor: Theme.withAlpha(Theme.accent, 0.35)
        selectedTextColor: Theme.text
        font: Theme.font(root.size)
        onLinkActivated: (link) => root.activate(link)
        HoverHandler {
            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }

    Component {
        id: heading
        Item {
            readonly property var block: parent ? parent.block : ({})
            width: parent ? parent.width : 0
            implicitHeight: root.sz * 0.5 + headingText.implicitHeight
            Inline {
                id: headingText
                objectName: "richHeading"
                y: root.sz * 0.5
                width: parent.width
                text: block.html
                font: Theme.displayFont(root.size + (block.level === 1 ? 4.5 : block.level === 2 ? 2.5 : 1), Font.DemiBold)
            }
        }
    }
    Component {
        id: bullet
        Item {
            readonly property var block: parent ? parent.block : ({})
            width: parent ? parent.width : 0
            implicitHeight: Math.max(marker.implicitHeight, itemText.implicitHeight)
            readonly property real indent: root.sz * block.level * 1.2
            Label {
                id: marker
                objectName: "richBulletMarker"
                x: parent.indent
                width: Math.max(root.sz * 0.7, implicitWidth)
                text: block.marker
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                font: Theme.font(root.size)
                color: Theme.accentText
            }
            Inline {
                id: itemText
                objectName: "richBullet"
                x: marker.x + marker.width + root.sz * 0.6
                width: parent.width - x
                text: block.html
            }
        }
    }
    Component {
        id: para
        Inline {
            readonly property var block: parent ? parent.block : ({})
            objectName: "richParagraph"
            width: parent ? parent.width : 0
            text: block.html
        }
    }
    Component {
        id: quote
        Item {
            readonly property var block: parent ? parent.block : ({})
            objectName: "richQuote"
            width: parent ? parent.width : 0
            implicitHeight: quoteText.implicitHeight
            // One bar per level of quoting.
            Repeater {
                model: parent.block.level || 1
                Rectangle {
                    required property int index
                    x: index * root.sz * 0.8
                    width: root.quoteBarWidth
                    height: parent.height
                    radius: 1.5
                    color: Theme.separator
                }
            }
            Inline {
                id: quoteText
                objectName: "richQuoteText"
                x: (parent.block.level || 1) * root.sz * 0.8
                width: parent.width - x
                text: parent.block.html
                color: Theme.textSecondary
            }
        }
    }
    Component {
        id: code
        Rectangle {
            readonly property var block: parent ? parent.block : ({})
            objectName: "richCode"
            width: parent ? parent.width : 0
            implicitHeight: codeText.implicitHeight + 2 * (Theme.spaceS + Theme.spaceXXS)
            radius: Theme.cardRadius(8)
            color: Theme.cardFill
            TextEdit {
                id: codeText
                objectName: "richCodeText"
                ReadOnlyShortcuts { target: codeText }
                x: Theme.spaceS + Theme.spaceXXS
                y: Theme.spaceS + Theme.spaceXXS
                width: parent.width - 2 * (Theme.spaceS + Theme.spaceXXS)
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: block.text
                color: Theme.text
                font.family: "monospace"
                font.pixelSize: Theme.points(12)
            }
        }
    }
    Component {
        id: rule
        Item {
            readonly property var block: parent ? parent.block : ({})
            objectName: "richRule"
            width: parent ? parent.width : 0
            implicitHeight: 1 + root.sz * 0.7
            Rectangle {
                y: root.sz * 0.35
                width: parent.width
                height: 1
                color: Theme.separator
            }
        }
    }
    Component {
        id: gap
        Item {
            readonly property var block: parent ? parent.block : ({})
            objectName: "richGap"
            width: parent ? parent.width : 0
            implicitHeight: root.sz * 0.25
        }
    }
}
