// One note of the index with everything a person can do to it here: read,
// copy, open it in the notes store, edit (and rewrite with AI), add text at
// its end, expand its links, restore its previous version and tag it. Every
// change goes through the store; the model follows the store's copy.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    property Store store
    property string noteId
    // The back button's title; empty for none.
    property string backTitle
    signal back()
    // A link in the note's text named another note of the index.
    signal openNote(string id)
    readonly property alias model: detail

    objectName: "noteDetail"
    color: Theme.paneBackground

    FontMetrics {
        id: bodyMetrics
        font: Theme.font(14)
    }

    NoteDetailModel {
        id: detail
        store: root.store
        noteId: root.noteId
        backTitle: root.backTitle
        onBackRequested: root.back()
        onNoteLinkOpened: (id) => root.openNote(id)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The action bar, hidden while editing.
        RowLayout {
            objectName: "noteActionBar"
            visible: !detail.editing
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceM
            Layout.rightMargin: Theme.spaceM
            Layout.topMargin: Theme.spaceS
            Layout.bottomMargin: Theme.spaceXS
            spacing: Theme.spaceXXS

            AbstractButton {
                id: backButton
                objectName: "noteBackButton"
                visible: detail.backTitle.length > 0
                hoverEnabled: true
                Accessible.name: detail.backTitle
                contentItem: Row {
                    spacing: Theme.spaceXXS
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        color: Theme.accentText
                        size: Theme.points(12)
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: detail.backTitle
                        font: Theme.font(13, Font.Medium)
                        color: Theme.accentText
                    }
                }
                background: null
                onClicked: detail.goBack()
            }
            Item { Layout.fillWidth: true }
            Spinner {
                objectName: "noteBusy"
                visible: detail.busy
                running: detail.busy
            }
            Item { visible: detail.busy; implicitWidth: Theme.spaceXS + Theme.spaceXXS }
            IconButton {
                objectName: "noteEditButton"
                symbol: "pencil"
                help: "Edit"
                enabled: !detail.busy
                onClicked: detail.beginEditing()
            }
            IconButton {
                objectName: "noteOpenButton"
                visible: detail.canOpenInNotes
                symbol: "arrow.up.forward.app"
                help: "Open in the notes store"
                enabled: !detail.busy
                onClicked: detail.openInNotes()
            }
            IconButton {
                objectName: "noteLinksButton"
                visible: detail.hasFetchableLinks
                symbol: "link.badge.plus"
                help: "Expand links: read what this note's links are about and add a short summary"
                enabled: !detail.busy && !detail.hasLinkDraft
                onClicked: detail.expandLinks()
            }
            AbstractButton {
                id: moreButton
                objectName: "noteMoreButton"
                implicitWidth: Theme.iconButtonWidth
                implicitHeight: Theme.controlHeight
                hoverEnabled: true
                Accessible.name: "More"
                ToolTip.visible: hovered && !moreMenu.visible
                ToolTip.text: "More"
                ToolTip.delay: 600
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: "ellipsis.circle"
                        color: Theme.withAlpha(Theme.text, 0.8)
                        size: Theme.points(15)
                    }
                }
                background: null
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                Menu {
                    id: moreMenu
                    objectName: "noteMoreMenu"
                    MenuItem {
                        objectName: "noteCopyItem"
                        text: "Copy Text"
                        icon.source: "image://symbol/doc.on.doc?color=" + encodeURIComponent(String(Theme.text))
                        onTriggered: detail.copyText()
                    }
                    MenuItem {
                        objectName: "noteRestoreItem"
                        visible: detail.backup
                        height: visible ? implicitHeight : 0
                        text: "Restore Previous Version…"
                        icon.source: "image://symbol/arrow.uturn.backward?color=" + encodeURIComponent(String(Theme.text))
                        onTriggered: detail.askRestore()
                    }
                }
            }
        }

        ScrollView {
            id: scroll
            objectName: "noteScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            // The note's text at a readable measure (about 80 characters of
            // body text a line), centred in a wider pane.
            Column {
                id: content
                objectName: "noteContent"
                readonly property real measure: Math.round(bodyMetrics.averageCharacterWidth * 80)
                width: Math.min(measure, scroll.availableWidth - 2 * (Theme.spaceL + Theme.spaceXS))
                x: Math.round((scroll.availableWidth - width) / 2)
                topPadding: Theme.spaceM
                bottomPadding: Theme.spaceM
                spacing: Theme.spaceL

                // The header: title, folder and date, then the link card and the tags.
                Column {
                    width: parent.width
                    spacing: Theme.spaceS
                    Label {
                        objectName: "noteTitle"
                        width: parent.width
                        text: detail.title
                        font: Theme.displayFont(20, Font.Bold)
                        color: Theme.text
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Item {
                        id: info
                        objectName: "noteInfo"
                        width: parent.width
                        height: infoRow.implicitHeight
                        Row {
                            id: infoRow
                            spacing: Theme.spaceXS
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder"
                                color: Theme.tertiaryText
                                size: Theme.points(12)
                            }
                            Label {
                                objectName: "noteInfoText"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, info.width - (Theme.spaceL + Theme.spaceXS))
                                text: detail.info
                                font: Theme.font(12)
                                color: Theme.textSecondary
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                        }
                        HoverHint { text: detail.infoHelp }
                    }
                    // The tags the note's file gives itself, as its editor shows them.
                    Flow {
                        objectName: "noteFrontMatterTags"
                        visible: !detail.editing && detail.frontMatterTags.length > 0
                        width: parent.width
                        spacing: Theme.spaceXS
                        Repeater {
                            model: detail.frontMatterTags
                            Rectangle {
                                required property string modelData
                                objectName: "noteFrontMatterTag"
                                readonly property string tag: modelData
                                implicitWidth: tagLabel.implicitWidth + 2 * Theme.spaceS
                                implicitHeight: tagLabel.implicitHeight + Theme.spaceXS
                                radius: Math.min(Theme.capsuleRadius, height / 2)
                                color: Theme.withAlpha(Theme.accent, 0.12)
                                Label {
                                    id: tagLabel
                                    anchors.centerIn: parent
                                    text: "#" + parent.tag
                                    textFormat: Text.PlainText
                                    font: Theme.font(12)
                                    color: Theme.accentText
                                }
                            }
                        }
                    }
                    Column {
                        visible: !detail.editing
                        width: parent.width
                        spacing: Theme.spaceS
                        LinkDraftCard {
                            visible: detail.hasLinkDraft
                            width: parent.width
                            model: detail
                        }
                        NoteTags {
                            width: parent.width
                            model: detail
                        }
                    }
                }

                // The editor while editing.
                NoteEditor {
                    visible: detail.editing
                    width: parent.width
                    model: detail
                }

                // The text, the links and the add area otherwise.
                Label {
                    objectName: "noteNoText"
                    visible: !detail.editing && detail.displayText.length === 0 && !detail.hasBodyHtml
                    text: "No text"
                    font: Theme.font(14)
                    color: Theme.tertiaryText
                }
                // The note as its HTML draws it once read, its indexed text until then.
                TextEdit {
                    id: noteText
                    objectName: "noteText"
                    visible: !detail.editing && (detail.displayText.length > 0 || detail.hasBodyHtml)
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    font: Theme.font(14)
                    color: Theme.text
                    selectionColor: Theme.selectionFill
                    selectedTextColor: Theme.text
                    // The plain text, for tests and assistive tools.
                    property string plainText: detail.displayText
                    // Whether the text is drawn from the note's HTML.
                    readonly property bool formatted: detail.hasBodyHtml
                    text: formatted ? folded(detail.richBody(width, Theme.version), flipped)
                                    : "<div style=\"line-height: 130%\">" + Links.linkedText(detail.displayText, Theme.version) + "</div>"
                    // The callouts a click or a key opened or shut, by number.
                    property var flipped: ({})
                    // The rich text with each foldable callout's parts for its state.
                    function folded(rich, flips) {
                        const marked = /<!--(open|shut) (\d+)([+-])-->([\s\S]*?)<!--\/\1 \2\3-->/g
                        let t = rich
                        for (;;) {
                            const next = t.replace(marked, (all, state, n, start, inner) =>
                                ((start === "+") !== (flips[n] === true)) === (state === "open") ? inner : "")
                            if (next === t)
                                return t
                            t = next
                        }
                    }
                    function activate(link) {
                        if (link.startsWith("kestrin-callout:")) {
                            const n = String(parseInt(link.slice(16)))
                            const next = Object.assign({}, flipped)
                            next[n] = !(flipped[n] === true)
                            flipped = next
                        } else if (!scrollToHeading(link)) {
                            detail.openLink(link)
                        }
                    }
                    // A link to a heading of this note ("kestrin-note:Note%23Heading")
                    // scrolls to it and puts the cursor there; false for any other.
                    function scrollToHeading(link) {
                        const scheme = "kestrin-note:"
                        if (!link.startsWith(scheme))
                            return false
                        let target = ""
                        try { target = decodeURIComponent(link.slice(scheme.length)) } catch (e) { return false }
                        const hash = target.indexOf("#")
                        const name = target.slice(0, Math.max(0, hash)).replace(/\.md$/i, "").trim().toLowerCase()
                        if (hash <= 0 || name !== detail.title.trim().toLowerCase())
                            return false
                        // "#A#B" names B under A.
                        const heading = target.slice(hash + 1).split("#").pop().trim()
                        const plain = getText(0, length)
                        let at = 0
                        for (const line of plain.split(/[\n\u2029]/)) {
                            if (line.trim() === heading && heading.length > 0) {
                                // Tables hold places the plain text leaves out.
                                let pos = at
                                while (pos < at + 2000 && pos < length && getText(pos, pos + line.length) !== line)
                                    ++pos
                                if (pos >= at + 2000 || pos >= length)
                                    return false
                                const r = positionToRectangle(pos)
                                const flick = scroll.contentItem
                                flick.contentY = Math.max(0, Math.min(noteText.y + r.y - Theme.spaceS,
                                                                      flick.contentHeight - flick.height))
                                cursorPosition = pos
                                return true
                            }
                            at += line.length + 1
                        }
                        return false
                    }
                    onLinkActivated: (link) => activate(link)
                    // The keyboard: the arrows move through the text, and
                    // Return or Space follows the link at the cursor (a
                    // callout's title folds it).
                    selectByKeyboard: true
                    Keys.onPressed: (event) => {
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
                            return
                        const r = cursorRectangle
                        const link = linkAt(r.x + 1, r.y + r.height / 2)
                        if (link.length > 0) {
                            activate(link)
                            event.accepted = true
                        }
                    }
                    // The window's shortcuts (Ctrl+F, Ctrl+2 ...) work from the text.
                    ReadOnlyShortcuts { target: noteText }
                    HoverHandler {
                        cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }

                    // A code block keeps its lines whole, as its editor shows
                    // them: the text holds them unbroken (running past the
                    // pane, where it is cut), and a strip drawn over them in
                    // their box scrolls sideways to every line's end.
                    clip: true
                    property var codeStrips: []
                    function placeCodeStrips() {
                        codeStrips = formatted ? CodeStrips.blocks(textDocument) : []
                    }
                    onContentHeightChanged: Qt.callLater(placeCodeStrips)
                    onWidthChanged: Qt.callLater(placeCodeStrips)
                    onTextChanged: Qt.callLater(placeCodeStrips)
                    Repeater {
                        model: noteText.codeStrips
                        Flickable {
                            id: strip
                            required property var modelData
                            objectName: "noteCodeStrip"
                            x: modelData.x + modelData.codeX
                            y: modelData.y + modelData.codeY
                            // To the box's right edge, or the text's where the box runs past it.
                            width: Math.max(0, Math.min(modelData.x + modelData.width, noteText.width) - x)
                            height: modelData.codeHeight + stripBar.height
                            contentWidth: stripText.implicitWidth + modelData.codeX
                            contentHeight: modelData.codeHeight
                            flickableDirection: Flickable.HorizontalFlick
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            // The language the box names, for tests and assistive tools.
                            readonly property string language: modelData.language
                            readonly property string code: modelData.text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: modelData.language.length > 0 ? modelData.language + " code" : "Code"
                            Rectangle {
                                // Hides the unbroken lines of the text beneath.
                                width: Math.max(strip.width, strip.contentWidth)
                                height: strip.height
                                color: strip.modelData.fill
                            }
                            TextEdit {
                                id: stripText
                                objectName: "noteCodeText"
                                ReadOnlyShortcuts { target: stripText }
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.RichText
                                wrapMode: TextEdit.NoWrap
                                color: Theme.text
                                selectionColor: Theme.selectionFill
                                selectedTextColor: Theme.text
                                text: strip.modelData.html
                            }
                            ScrollBar.horizontal: ScrollBar {
                                id: stripBar
                                objectName: "noteCodeScrollBar"
                                // In the box's padding under the lines.
                                height: Math.min(implicitHeight, Math.max(Theme.spaceXS,
                                    strip.modelData.height - strip.modelData.codeY - strip.modelData.codeHeight))
                                policy: strip.contentWidth > strip.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            }
                        }
                    }
                }
                LinkStrip {
                    visible: !detail.editing && shown
                    width: parent.width
                    urls: detail.links
                    vertical: true
                }
                Pill {
                    objectName: "noteAddPill"
                    visible: !detail.editing && !detail.adding
                    title: "Add to note"
                    symbol: "plus"
                    onClicked: {
                        detail.openAddField()
                        addField.forceActiveFocus()
                    }
                }
                Column {
                    objectName: "noteAddArea"
                    visible: !detail.editing && detail.adding
                    width: parent.width
                    spacing: Theme.spaceS
                    TextArea {
                        id: addField
                        objectName: "noteAddField"
                        textFormat: TextEdit.PlainText
                        width: parent.width
                        // From one line to six, then it scrolls.
                        height: Math.min(implicitHeight, topPadding + bottomPadding + 6 * font.pixelSize * 1.35)
                        placeholderText: "Add to this note…"
                        placeholderTextColor: Theme.tertiaryText
                        wrapMode: TextEdit.Wrap
                        font: Theme.font(13)
                        color: Theme.text
                        padding: Theme.spaceS
                        text: detail.addText
                        onTextChanged: if (text !== detail.addText) detail.addText = text
                        background: Rectangle {
                            radius: Theme.cardRadius(10)
                            color: Theme.cardFill
                        }
                    }
                    RowLayout {
                        width: parent.width
                        spacing: Theme.spaceS
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "noteAddCancel"
                            text: "Cancel"
                            flat: true
                            font: Theme.font(12)
                            palette.buttonText: Theme.textSecondary
                            onClicked: detail.cancelAdding()
                        }
                        Pill {
                            objectName: "noteAddButton"
                            title: "Add"
                            symbol: "plus"
                            prominent: true
                            enabled: detail.canAppend
                            opacity: enabled ? 1 : 0.4
                            onClicked: detail.appendText()
                        }
                    }
                }

                // The error line.
                Label {
                    objectName: "noteError"
                    visible: detail.hasErr
                    width: parent.width
                    text: detail.err
                    font: Theme.font(11)
                    color: Theme.alertText
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }

    // The restore confirmation.
    Dialog {
        id: confirm
        objectName: "noteRestoreDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: detail.confirmRestore
        title: "Restore the previous version of this note?"
        onClosed: detail.confirmRestore = false
        footer: DialogButtonBox {
            standardButtons: Dialog.Cancel
            Button {
                objectName: "noteRestoreConfirm"
                text: "Restore previous version"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: {
                    detail.restore()
                    confirm.close()
                }
            }
            onRejected: confirm.close()
        }
    }
}
