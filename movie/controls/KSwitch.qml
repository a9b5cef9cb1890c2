// An on/off switch with its text beside it.
import QtQuick
import QtQuick.Controls.Basic

Switch {
    id: toggle
    Keys.onEnterPressed: if (enabled) { toggle.toggle(); toggle.toggled() }
    font.pixelSize: Theme.body
    spacing: 10
    Accessible.name: text
    // Later, not inside the reader's call, as KButton.
    // (Qt.callLater is a function: this version's qmllint takes it for a value.)
    Accessible.onPressAction: {
        if (enabled)
            Qt.callLater(function () { toggle.toggle(); toggle.toggled() }) // qmllint disable type
    }
    Keys.onReturnPressed: if (enabled) { toggle.toggle(); toggle.toggled() }
    indicator: Rectangle {
        x: toggle.leftPadding
        y: (toggle.height - height) / 2
        width: 36
        height: 20
        radius: 10
        color: toggle.checked ? (toggle.enabled ? Theme.accent : Theme.line) : Theme.raised
        border.width: toggle.checked ? 0 : 1
        border.color: Theme.line
        Behavior on color { ColorAnimation { duration: Theme.fast } }
        Rectangle {
            x: toggle.checked ? parent.width - width - 3 : 3
            y: 3
            width: 14
            height: 14
            radius: 7
            color: toggle.checked ? "#ffffff" : Theme.dim
            Behavior on x { NumberAnimation { duration: Theme.fast; easing.type: Easing.OutCubic } }
        }
        FocusRing { shown: toggle.visualFocus; radius: 13 }
    }
    contentItem: Text {
        leftPadding: toggle.indicator.width + toggle.spacing
        text: toggle.text
        font: toggle.font
        color: toggle.enabled ? Theme.text : Theme.faint
        verticalAlignment: Text.AlignVCenter
    }
}
