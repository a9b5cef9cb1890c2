// Under the title: the tabs that switch pages (Left and Right step through them) and, at the
// right, where the output goes.
import QtQuick
import Kestrova.Controls

Item {
    id: bar
    // The movie's root: its variables, state and functions.
    required property Movie movie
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
            checked: bar.movie.page === 0
            onClicked: bar.movie.goToPage(0)
            badge: bar.movie.fileCount > 0 ? String(bar.movie.fileCount) : ""
            Accessible.name: "Files, " + bar.movie.plural(bar.movie.fileCount, "file", "files")
        }
        KTab {
            objectName: "outputTab"; text: "Output"; glyph: "folder"
            checked: bar.movie.page === 1
            onClicked: bar.movie.goToPage(1)
            enabled: !bar.movie.busy
        }
        KTab {
            objectName: "wavTab"; text: "WAV"; glyph: "wave"
            checked: bar.movie.page === 2
            onClicked: bar.movie.goToPage(2)
            enabled: !bar.movie.busy
            Accessible.name: "WAV options"
        }
        KTab {
            objectName: "mp3Tab"; text: "MP3"; glyph: "note"
            checked: bar.movie.page === 3
            onClicked: bar.movie.goToPage(3)
            enabled: !bar.movie.busy
            Accessible.name: "MP3 options"
        }
        function step(by) {
            const next = Math.max(0, Math.min(3, bar.movie.page + by))
            bar.movie.goToPage(next)
            tabs.children[bar.movie.page].forceActiveFocus(Qt.TabFocusReason)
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
            text: bar.movie.sameFolder ? "Next to the originals"
                  : bar.movie.mainOutPath !== "" ? bar.movie.mainOutPath : "No folder chosen"
            Accessible.name: "Output: " + text
        }
    }
}
