// Under the title: the tabs that switch pages (Left and Right step through them) and, at the
// right, where the output goes.
import QtQuick
import "../controls"

Item {
    id: bar
    // The movie's root: its variables, state and functions.
    required property Item movie
    width: parent.width
    height: 30

    Row {
        id: tabs
        objectName: "tabs"
        x: 16
        spacing: 4
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Pages"
        KTab {
            objectName: "filesTab"; text: "Files"; glyph: "files"
            checked: movie.page === 0
            onClicked: movie.goToPage(0)
            badge: movie.fileCount > 0 ? String(movie.fileCount) : ""
            Accessible.name: "Files, " + movie.plural(movie.fileCount, "file", "files")
        }
        KTab {
            objectName: "outputTab"; text: "Output"; glyph: "folder"
            checked: movie.page === 1
            onClicked: movie.goToPage(1)
            enabled: !movie.busy
        }
        KTab {
            objectName: "wavTab"; text: "WAV"; glyph: "wave"
            checked: movie.page === 2
            onClicked: movie.goToPage(2)
            enabled: !movie.busy
            Accessible.name: "WAV options"
        }
        KTab {
            objectName: "mp3Tab"; text: "MP3"; glyph: "note"
            checked: movie.page === 3
            onClicked: movie.goToPage(3)
            enabled: !movie.busy
            Accessible.name: "MP3 options"
        }
        function step(by) {
            const next = Math.max(0, Math.min(3, movie.page + by))
            movie.goToPage(next)
            tabs.children[movie.page].forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onRightPressed: step(1)
        Keys.onLeftPressed: step(-1)
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 18
        height: 30
        spacing: 6
        Glyph {
            name: "folder"; width: 14; height: 14; color: Theme.faint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "destinationSummary"
            anchors.verticalCenter: parent.verticalCenter
            // Whatever room the tabs leave, never more than 200.
            width: Math.min(implicitWidth, 200, bar.width - 18 - tabs.x - tabs.width - 16 - 20)
            elide: Text.ElideMiddle
            font.pixelSize: Theme.small
            color: Theme.dim
            text: movie.sameFolder ? "Next to the originals"
                  : movie.mainOutPath !== "" ? movie.mainOutPath : "No folder chosen"
            Accessible.name: "Output: " + text
        }
    }
}
