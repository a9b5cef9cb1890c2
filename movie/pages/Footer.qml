// The strip under the pages: the list's actions on the Files page, a reminder on the options
// pages, and the button that starts or cancels the run.
import QtQuick
import Kestrova.Controls

Item {
    id: footer
    // The movie's root: its variables, state and functions.
    required property Movie movie
    width: parent.width
    height: parent.height - y

    Rectangle { x: 0; y: 0; width: parent.width; height: 1; color: Theme.line }
    Row {
        x: 16
        y: 11
        spacing: 8
        visible: footer.movie.page === 0
        KButton {
            objectName: "addButton"
            text: "Add files…"
            glyph: "add"
            focus: true
            Accessible.name: "Add files"
            onClicked: footer.movie.send("addfile")
        }
        KButton {
            objectName: "removeButton"
            text: "Remove"
            glyph: "trash"
            enabled: !footer.movie.busy && footer.movie.selectedRow >= 0
                     && footer.movie.selectedRow < footer.movie.fileCount
            Accessible.name: "Remove the selected file"
            onClicked: footer.movie.removeSelected()
        }
        KButton {
            objectName: "clearButton"
            text: "Clear list"
            glyph: "clear"
            enabled: !footer.movie.busy && footer.movie.fileCount > 0
            Accessible.name: "Remove all files"
            onClicked: footer.movie.removeAll()
        }
    }
    Text {
        x: 20
        y: 28 - height / 2
        visible: footer.movie.page !== 0
        text: "Changes apply to the next file converted."
        font.pixelSize: Theme.small
        color: Theme.faint
    }
    // Convert and Cancel take one place, one at a time: the keyboard focus goes with them, so that
    // it never stays on the one that was hidden.
    // Later, once the other one shows, and only if nothing else (a notice) took the focus meanwhile.
    function handOver(from, to) {
        // (Qt.callLater is a function: this version's qmllint takes it for a value.)
        Qt.callLater(function () { // qmllint disable type
            if (from.activeFocus)
                to.forceActiveFocus(Qt.TabFocusReason)
        })
    }
    KButton {
        id: convertButton
        objectName: "convertButton"
        x: 564 - width
        y: 11
        implicitWidth: 132
        visible: !footer.movie.busy
        kind: "primary"
        glyph: "play"
        text: footer.movie.fileCount > 1 ? "Convert all" : "Convert"
        enabled: footer.movie.fileCount > 0 && !footer.movie.nameRefused
        Accessible.name: "Convert the list"
        onClicked: footer.movie.startConversion()
        onVisibleChanged: if (!visible) footer.handOver(convertButton, cancelButton)
    }
    KButton {
        id: cancelButton
        objectName: "cancelButton"
        x: 564 - width
        y: 11
        implicitWidth: 132
        visible: footer.movie.busy
        kind: "danger"
        glyph: "stop"
        text: "Cancel"
        Accessible.name: "Cancel the conversion"
        onClicked: footer.movie.cancelConversion()
        onVisibleChanged: if (!visible) footer.handOver(cancelButton, convertButton)
    }
}
