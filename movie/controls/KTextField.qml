// A line of text to edit. `refused` marks a text the program will not take; the reason goes in
// a line of its own beside the field.
import QtQuick
import QtQuick.Controls.Basic

TextField {
    id: field
    property bool refused: false
    activeFocusOnTab: true
    implicitHeight: 30
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: Theme.body
    color: enabled ? Theme.text : Theme.faint
    placeholderTextColor: Theme.faint
    selectionColor: Theme.accent
    selectedTextColor: "#ffffff"
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    background: Rectangle {
        radius: Theme.radius
        color: Theme.window
        border.width: 1
        border.color: field.refused ? Theme.danger : field.activeFocus ? Theme.accent : Theme.line
        // Keyboard focus shows as on every other control: a text field only takes it to be typed in.
        FocusRing { shown: field.activeFocus && field.focusReason !== Qt.MouseFocusReason }
    }
}
