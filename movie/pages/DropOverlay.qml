// While files are dragged over the window: the whole face invites the drop.
import QtQuick
import Kestrova.Controls

Rectangle {
    id: overlay
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "dropOverlay"
    anchors.fill: parent
    z: 100
    radius: 14
    visible: opacity > 0
    opacity: overlay.movie.dropping ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 120 } }
    color: Qt.rgba(0.10, 0.12, 0.16, 0.86)
    border.width: 2
    border.color: Theme.accent
    Column {
        anchors.centerIn: parent
        spacing: 10
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "drop"
            width: 40; height: 40
            color: Theme.accentHover
            stroke: 1.8
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.movie.busy ? "Drop to add to this run" : "Drop to add to the list"
            font.pixelSize: Theme.title
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }
}
