// The ring that shows keyboard focus around a control.
import QtQuick

Rectangle {
    property bool shown: false
    anchors.fill: parent
    anchors.margins: -3
    radius: Theme.radius + 3
    color: "transparent"
    border.color: Theme.focus
    border.width: 2
    visible: shown
    Accessible.ignored: true
}
