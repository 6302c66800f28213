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
            required property var row
            required property int index
            note: row
            divider: index > 0
            onClicked: root.model.open(row.id)
        }
    }
}
