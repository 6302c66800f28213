// Notes written on this day in earlier years.
import QtQuick
import Kestrin

BentoTile {
    id: root
    required property HomeScreenModel model
    objectName: "onThisDayBlock"
    icon: "calendar"
    title: "On this day"
    subtitle: model.onThisDayDate
    Repeater {
        model: root.model.onThisDay
        OnThisDayRow {
            required property var modelData
            required property int index
            note: modelData
            divider: index > 0
            onClicked: root.model.open(modelData.id)
        }
    }
}
