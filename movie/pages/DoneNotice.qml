// The notice at the end of a run; the program hears when it is acknowledged.
import QtQuick
import QtQuick.Controls.Basic
import "../controls"

Notice {
    // The movie's root: its variables, state and functions.
    required property Item movie
    objectName: "doneNotice"
    closePolicy: Popup.NoAutoClose
    spacing: 8
    headRoom: 4
    footRoom: 8
    heading: "Finished"
    accessibleName: "Conversion finished"
    button.objectName: "doneOkButton"
    button.kind: "primary"
    button.text: "OK"
    onAcknowledged: {
        movie.conversionComplete = ""
        movie.send("userpressok")
    }
    badge: Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56; height: 56; radius: 28
        color: Qt.rgba(0.22, 0.75, 0.56, 0.16)
        Glyph { anchors.centerIn: parent; name: "check"; width: 30; height: 30; color: Theme.success; stroke: 2.4 }
    }

    Text {
        id: doneText
        objectName: "doneText"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: movie.plural(movie.finishedCount, "file", "files") + " processed. "
              + (movie.sameFolder ? "The new files are next to their originals."
                                  : "The new files are in " + movie.mainOutPath + ".")
              + " Any file that could not be converted was named on the way."
        font.pixelSize: Theme.body
        color: Theme.dim
    }
}
