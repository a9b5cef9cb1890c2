// The notice at the end of a run; the program hears when it is acknowledged.
import QtQuick
import QtQuick.Controls.Basic
import Kestrova.Controls

Notice {
    id: doneNotice
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "doneNotice"
    closePolicy: Popup.NoAutoClose
    spacing: 8
    headRoom: 4
    footRoom: 8
    // A run that failed anywhere says so at a glance.
    readonly property bool failures: doneNotice.movie.failedCount > 0
    heading: failures ? "Finished, with failures" : "Finished"
    accessibleName: "Conversion finished"
    button.objectName: "doneOkButton"
    button.kind: "primary"
    button.text: "OK"
    onAcknowledged: {
        doneNotice.movie.conversionComplete = ""
        doneNotice.movie.send("userpressok")
    }
    badge: Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56; height: 56; radius: 28
        color: doneNotice.failures ? Qt.rgba(0.88, 0.39, 0.42, 0.16) : Qt.rgba(0.22, 0.75, 0.56, 0.16)
        Glyph {
            anchors.centerIn: parent
            name: doneNotice.failures ? "close" : "check"
            width: 30; height: 30; stroke: 2.4
            color: doneNotice.failures ? Theme.danger : Theme.success
        }
    }

    // The output folder as the text shows it: whole on a line when it fits one, else broken
    // only after a slash where a line is full, and never at a space inside it.
    readonly property string shownPath: {
        const path = doneNotice.movie.mainOutPath.replace(/ /g, "\u00a0")
        return bodyMetrics.advanceWidth(path) <= doneText.width
            ? path.replace(/\//g, "/\u2060") : path.replace(/\//g, "/\u200b")
    }
    function sentence(path) {
        return doneNotice.movie.plural(doneNotice.movie.finishedCount, "file", "files") + " processed: "
              + doneNotice.movie.convertedCount + " converted, " + doneNotice.movie.skippedCount + " skipped, "
              + doneNotice.movie.failedCount + " failed. "
              + (doneNotice.movie.convertedCount === 0 ? ""
                 : doneNotice.movie.sameFolder ? "The new files are next to their originals. "
                                    : "The new files are in " + path + ". ")
              + (doneNotice.movie.failedCount + doneNotice.movie.skippedCount > 0
                 ? "The list shows which ones were not converted, and why." : "")
    }

    FontMetrics { id: bodyMetrics; font: doneText.font }
    Text {
        id: doneText
        objectName: "doneText"
        Accessible.role: Accessible.StaticText
        Accessible.name: doneNotice.sentence(doneNotice.movie.mainOutPath)
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        // A folder name longer than a line breaks where the line ends.
        wrapMode: Text.Wrap
        text: doneNotice.sentence(doneNotice.shownPath)
        font.pixelSize: Theme.body
        color: Theme.dim
    }
}
