// The notice that names the converter and its version; Escape closes it too.
import QtQuick
import QtQuick.Controls.Basic
import Kestrova.Controls

Notice {
    id: aboutNotice
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "aboutBox"
    closePolicy: Popup.CloseOnEscape
    spacing: 6
    headRoom: 6
    footRoom: 10
    heading: "Kestrova Converter"
    accessibleName: "About Kestrova Converter"
    button.objectName: "aboutCloseButton"
    button.text: "Close"
    badge: Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56; height: 56; radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.teal }
            GradientStop { position: 1; color: "#2f64da" }
        }
        Glyph { anchors.centerIn: parent; name: "wave"; width: 36; height: 36; color: "#ffffff"; stroke: 2.4 }
    }

    Text {
        objectName: "versionText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: aboutNotice.movie.mainData.version !== "" ? "Version " + aboutNotice.movie.mainData.version : " "
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: Theme.body
        color: Theme.dim
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Turns WAV into MP3, and MP3, MP2, MP1 and MPG audio into WAV."
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: Theme.small
        color: Theme.faint
    }
}
