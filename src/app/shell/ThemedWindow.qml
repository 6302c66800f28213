// A window dressed in the current look: background, default font, text and
// accent colours, and the light or dark scheme the look asks for.
import QtQuick
import Kestrin
import QtQuick.Controls

ApplicationWindow {
    color: Theme.background
    font: Theme.bodyFont
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.text: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.paneBackground
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.highlight: Theme.selectionFill
    palette.highlightedText: Theme.primaryLabel
    palette.placeholderText: Theme.tertiaryText
    palette.toolTipBase: Theme.surface
    palette.toolTipText: Theme.text
    palette.mid: Theme.separator
    palette.dark: Theme.textSecondary
    palette.light: Theme.surface
    palette.link: Theme.link
}
