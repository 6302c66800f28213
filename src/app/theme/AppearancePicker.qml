// The appearance panel: the text size and type variety of the whole
// application with a live sample, and the grid of looks. Every change goes
// to the theme engine, which applies and saves it; the panel only shows
// what the engine publishes. Hosts give it the engine as `theme`.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    required property ThemeEngine theme
    readonly property alias picker: picker
    // The text size's percentage, right-aligned in a column of its own.
    readonly property real percentWidth: 2 * Theme.spaceXL - Theme.spaceXS
    // The smaller and larger text buttons either side of the slider.
    readonly property real stepButtonSize: Theme.spaceXL + Theme.spaceXXS

    objectName: "appearancePicker"
    color: Theme.background
    implicitWidth: Theme.panelWidth
    implicitHeight: Theme.paneWidth

    AppearancePickerModel {
        id: picker
        theme: root.theme
    }
    Component.onCompleted: picker.preload()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Column {
            Layout.fillWidth: true
            leftPadding: Theme.spaceL
            rightPadding: Theme.spaceL
            topPadding: Theme.spaceL
            bottomPadding: Theme.spaceXS
            spacing: Theme.spaceXXS
            Label {
                objectName: "pickerTitle"
                text: "Appearance"
                font: Theme.displayFont(18, Font.DemiBold)
                color: Theme.text
            }
            Label {
                objectName: "pickerNameLine"
                textFormat: Text.PlainText
                text: picker.nameLine
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }

        ScrollView {
            id: scroll
            objectName: "pickerScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Column {
                width: scroll.availableWidth
                spacing: Theme.spaceXS

                // Text.
                Column {
                    objectName: "pickerTextSection"
                    width: parent.width
                    leftPadding: Theme.spaceL
                    rightPadding: Theme.spaceL
                    topPadding: Theme.spaceM
                    bottomPadding: Theme.spaceS
                    spacing: Theme.spaceM
                    readonly property real inner: width - leftPadding - rightPadding

                    Label {
                        text: "Text"
                        font: Theme.font(12, Font.Medium)
                        color: Theme.textSecondary
                    }
                    RowLayout {
                        width: parent.inner
                        spacing: Theme.spaceS
                        AbstractButton {
                            objectName: "pickerSmaller"
                            Layout.preferredWidth: root.stepButtonSize
                            Layout.preferredHeight: root.stepButtonSize
                            contentItem: Text {
                                text: "A"
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Item {}
                            onClicked: picker.smaller()
                            ToolTip.visible: hovered
                            ToolTip.text: "Smaller text"
                            ToolTip.delay: 600
                            hoverEnabled: true
                        }
                        Slider {
                            id: slider
                            objectName: "pickerSlider"
                            Layout.fillWidth: true
                            from: 0.85
                            to: 1.7
                            stepSize: 0.05
                            snapMode: Slider.SnapAlways
                            value: picker.size
                            onMoved: picker.size = value
                            onPressedChanged: if (!pressed) picker.sliderReleased()
                        }
                        AbstractButton {
                            objectName: "pickerLarger"
                            Layout.preferredWidth: root.stepButtonSize
                            Layout.preferredHeight: root.stepButtonSize
                            contentItem: Text {
                                text: "A"
                                font.pixelSize: 20
                                font.weight: Font.Medium
                                color: Theme.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Item {}
                            onClicked: picker.larger()
                            ToolTip.visible: hovered
                            ToolTip.text: "Larger text"
                            ToolTip.delay: 600
                            hoverEnabled: true
                        }
                        Label {
                            objectName: "pickerPercent"
                            textFormat: Text.PlainText
                            Layout.preferredWidth: root.percentWidth
                            horizontalAlignment: Text.AlignRight
                            text: picker.percent
                            font: Theme.font(12)
                            color: Theme.text
                        }
                    }
                    RowLayout {
                        width: parent.inner
                        spacing: Theme.spaceS
                        Label {
                            text: "Variety"
                            font: Theme.font(12)
                            color: Theme.text
                        }
                        Row {
                            objectName: "pickerVariety"
                            spacing: 0
                            Repeater {
                                model: picker.varietyLabels
                                AbstractButton {
                                    id: segment
                                    required property string modelData
                                    required property int index
                                    readonly property bool current: picker.varietyIndex === index
                                    objectName: "pickerVariety" + modelData
                                    padding: Theme.spaceXS
                                    leftPadding: Theme.spaceM
                                    rightPadding: Theme.spaceM
                                    checkable: false
                                    contentItem: Label {
                                        textFormat: Text.PlainText
                                        text: segment.modelData
                                        font: Theme.font(12, segment.current ? Font.Medium : Font.Normal)
                                        color: segment.current ? Theme.primaryLabel : Theme.text
                                        horizontalAlignment: Text.AlignHCenter
                                    }
                                    background: Rectangle {
                                        radius: 6
                                        color: segment.current ? Theme.primaryFill : Theme.cardFill
                                        border.width: 1
                                        border.color: Theme.separator
                                    }
                                    onClicked: picker.chooseVariety(index)
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        width: parent.inner
                        wrapMode: Text.Wrap
                        text: "Variety sets how different headings and small text are from body text."
                        font: Theme.font(11)
                        color: Theme.tertiaryText
                    }

                    // The sample, drawn from the panel's own size and variety.
                    Rectangle {
                        objectName: "pickerSample"
                        width: parent.inner
                        height: sample.implicitHeight + 2 * Theme.spaceM
                        radius: (picker.tick, picker.sampleRadius())
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.separator
                        Column {
                            id: sample
                            x: Theme.spaceM
                            y: Theme.spaceM
                            width: parent.width - 2 * Theme.spaceM
                            spacing: Theme.spaceXS
                            Text {
                                objectName: "pickerSampleTitle"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "A title to read"
                                font: (picker.size, picker.variety, picker.tick, picker.sampleFont(28, Font.DemiBold, true))
                                color: Theme.text
                            }
                            Text {
                                objectName: "pickerSampleBody"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "Body text sits between the two, where most reading happens."
                                font: (picker.size, picker.variety, picker.tick, picker.sampleFont(14, Font.Normal, false))
                                color: Theme.text
                            }
                            Text {
                                objectName: "pickerSampleCaption"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "Captions and dates are the small print · 3 hours ago"
                                font: (picker.size, picker.variety, picker.tick, picker.sampleFont(11, Font.Normal, false))
                                color: Theme.textSecondary
                            }
                        }
                    }
                    Pill {
                        objectName: "pickerReset"
                        visible: picker.resetShown
                        title: "Reset text"
                        symbol: "arrow.counterclockwise"
                        onClicked: picker.reset()
                    }
                }

                Label {
                    leftPadding: Theme.spaceL
                    rightPadding: Theme.spaceL
                    topPadding: Theme.spaceXS
                    text: "Look"
                    font: Theme.font(12, Font.Medium)
                    color: Theme.textSecondary
                }

                // The looks, two flexible columns 12 points apart.
                Grid {
                    id: grid
                    objectName: "pickerGrid"
                    x: Theme.spaceL
                    width: parent.width - 2 * Theme.spaceL
                    topPadding: Theme.spaceL
                    bottomPadding: Theme.spaceL
                    columns: 2
                    columnSpacing: Theme.spaceM
                    rowSpacing: Theme.spaceL
                    Repeater {
                        model: picker.presetIds
                        PresetTile {
                            required property string modelData
                            width: (grid.width - grid.columnSpacing) / 2
                            look: picker.tile(modelData, picker.tick)
                            selected: picker.selectedId === modelData
                            onChosen: picker.choose(modelData)
                        }
                    }
                }
            }
        }

        // Footer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + Theme.spaceL + Theme.spaceXS
            color: Theme.cardFill
            Label {
                id: footer
                objectName: "pickerFooter"
                textFormat: Text.PlainText
                anchors.fill: parent
                anchors.margins: Theme.spaceS
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: picker.footer
                font: Theme.font(11)
                color: Theme.tertiaryText
            }
        }
    }
}
