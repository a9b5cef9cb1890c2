// The title area: the name and the window's buttons; a press anywhere in it that is not on a
// button moves the window.
import QtQuick
import Kestrova.Controls

Item {
    id: titleBar
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "titleBar"
    width: parent.width
    height: 46

    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: titleBar.movie.send("drag")
    }
    Rectangle {
        id: mark
        x: 16
        y: 12
        width: 22
        height: 22
        radius: 6
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.teal }
            GradientStop { position: 1; color: "#2f64da" }
        }
        Glyph {
            anchors.centerIn: parent
            name: "wave"
            width: 16
            height: 16
            color: "#ffffff"
            stroke: 2.6
        }
    }
    Text {
        x: 48
        anchors.verticalCenter: mark.verticalCenter
        text: "Kestrova Converter"
        font.pixelSize: Theme.heading
        font.weight: Font.DemiBold
        color: Theme.text
        Accessible.role: Accessible.TitleBar
        Accessible.name: text
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: mark.verticalCenter
        spacing: 4
        KButton {
            objectName: "helpButton"
            kind: "ghost"; iconOnly: true; glyph: "help"
            implicitWidth: 30; implicitHeight: 30
            Accessible.name: "Help"
            Accessible.description: "Open the manual"
            onClicked: titleBar.movie.send("help")
        }
        KButton {
            objectName: "aboutButton"
            kind: "ghost"; iconOnly: true; glyph: "info"
            implicitWidth: 30; implicitHeight: 30
            Accessible.name: "About Kestrova Converter"
            onClicked: titleBar.movie.showAbout()
        }
        Rectangle { width: 1; height: 18; color: Theme.line; anchors.verticalCenter: parent.verticalCenter }
        KButton {
            objectName: "minimiseButton"
            kind: "ghost"; iconOnly: true; glyph: "minus"
            implicitWidth: 30; implicitHeight: 30
            Accessible.name: "Minimise"
            onClicked: titleBar.movie.send("mini")
        }
        KButton {
            id: quitButton
            objectName: "quitButton"
            kind: "ghost"; iconOnly: true; glyph: "close"
            implicitWidth: 30; implicitHeight: 30
            Accessible.name: "Quit"
            Accessible.description: "Save the settings and close the converter"
            onClicked: titleBar.movie.send("quit")
            background: Rectangle {
                radius: Theme.radius
                color: quitButton.down ? "#c85157" : quitButton.hovered ? Theme.danger : "transparent"
                FocusRing { shown: quitButton.visualFocus }
            }
        }
    }
    Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: Theme.line }
}
