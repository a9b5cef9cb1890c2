// A radio button, with an optional line of detail under its text.
import QtQuick
import QtQuick.Controls.Basic

RadioButton {
    id: radio
    property string detail: ""
    font.pixelSize: Theme.body
    implicitHeight: detail === "" ? 28 : 44
    spacing: 10
    Accessible.name: text
    Accessible.description: detail
    // Later, not inside the reader's call, as KButton.
    // (Qt.callLater is a function: this version's qmllint takes it for a value.)
    Accessible.onPressAction: if (enabled) Qt.callLater(clicked) // qmllint disable type
    autoExclusive: false
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    indicator: Rectangle {
        x: radio.leftPadding
        y: radio.detail === "" ? (radio.height - height) / 2 : 5
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 2
        border.color: !radio.enabled ? Theme.line : radio.checked ? Theme.accent : Theme.faint
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: radio.enabled ? Theme.accent : Theme.faint
            visible: radio.checked
        }
        FocusRing { shown: radio.visualFocus; radius: 12 }
    }
    contentItem: Column {
        leftPadding: radio.indicator.width + radio.spacing
        spacing: 2
        Text {
            text: radio.text
            font: radio.font
            color: radio.enabled ? Theme.text : Theme.faint
            height: 20
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            visible: radio.detail !== ""
            text: radio.detail
            font.pixelSize: Theme.small
            color: Theme.faint
        }
    }
}
