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
    // A run that failed anywhere says so at a glance.
    readonly property bool failures: movie.failedCount > 0
    heading: failures ? "Finished, with failures" : "Finished"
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
        color: failures ? Qt.rgba(0.88, 0.39, 0.42, 0.16) : Qt.rgba(0.22, 0.75, 0.56, 0.16)
        Glyph {
            anchors.centerIn: parent
            name: failures ? "close" : "check"
            width: 30; height: 30; stroke: 2.4
            color: failures ? Theme.danger : Theme.success
        }
    }

    Text {
        id: doneText
        objectName: "doneText"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: movie.plural(movie.finishedCount, "file", "files") + " processed: "
              + movie.convertedCount + " converted, " + movie.skippedCount + " skipped, "
              + movie.failedCount + " failed. "
              + (movie.convertedCount === 0 ? ""
                 : movie.sameFolder ? "The new files are next to their originals. "
                                    : "The new files are in " + movie.mainOutPath + ". ")
              + (movie.failedCount + movie.skippedCount > 0
                 ? "The list shows which ones were not converted, and why." : "")
        font.pixelSize: Theme.body
        color: Theme.dim
    }
}
