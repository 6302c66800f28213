// The questions to ask: the last few asked, else today's suggestions, each a
// row that asks it; a waiting line while there are none yet.
import QtQuick
import Kestrin
import QtQuick.Controls

BentoTile {
    id: root
    required property HomeScreenModel model
    objectName: "questionsBlock"
    icon: "bubble.left.and.text.bubble.right"
    title: model.questionsTitle
    subtitle: model.questionsSubtitle
    Label {
        objectName: "questionsWaiting"
        visible: root.model.questions.length === 0
        width: parent.width
        topPadding: Theme.spaceXS
        bottomPadding: Theme.spaceXS
        text: "Reading your notes for questions to ask…"
        font: Theme.font(13)
        color: Theme.tertiaryText
        wrapMode: Text.Wrap
    }
    Repeater {
        model: root.model.questions
        RowButton {
            required property string modelData
            required property int index
            objectName: "questionRow"
            divider: index > 0
            onClicked: root.model.ask(modelData)
            Label {
                width: parent.width
                text: modelData
                font: Theme.font(13.5)
                color: Theme.text
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
