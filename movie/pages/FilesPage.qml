// The Files page: the list of files to convert, the invitation to drop some while it is empty,
// and the progress of a run.
import QtQuick
import QtQuick.Controls.Basic
import Kestrova.Controls

Item {
    id: filesPage
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "filesPage"
    anchors.fill: parent
    visible: filesPage.movie.page === 0

    // Around a change to the list's model, the view is kept where it was: a view starts again at
    // the top when its model changes. The root document calls these as the root announces the
    // change.
    property real heldPlace: 0
    function holdPlace() {
        heldPlace = fileList.contentY
    }
    function restorePlace() {
        const keep = heldPlace
        // (Qt.callLater is a function: this version's qmllint takes it for a value.)
        Qt.callLater(function () { // qmllint disable type
            fileList.contentY = Math.max(0, Math.min(keep, fileList.contentHeight - fileList.height))
        })
    }

    // Progress, laid out around the two native bars (window 200,147 and 200,208).
    Card {
        id: progressCard
        objectName: "progressCard"
        x: 16
        y: 100
        width: 548
        height: 134
        opacity: filesPage.movie.busy ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
        // The bars themselves are the window's, named "Current file" and "Whole list": the
        // card only groups them, so a reader meets each progress once.
        Accessible.role: Accessible.Grouping
        Accessible.name: "Conversion progress"
        Accessible.description: phaseText.text + ", " + overallText.text + " of the list"

        // Coordinates of this card's children are the window's minus (16,100).
        Column {
            x: 16
            width: 150
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                spacing: 6
                Glyph {
                    id: spinner
                    name: "busy"; width: 14; height: 14; color: Theme.teal; stroke: 2.6
                    anchors.verticalCenter: parent.verticalCenter
                    RotationAnimation on rotation {
                        running: filesPage.movie.busy; loops: Animation.Infinite
                        from: 0; to: 360; duration: 1000
                    }
                }
                Text {
                    id: phaseText
                    objectName: "phaseText"
                    // A first pass measures the file before it is converted.
                    text: filesPage.movie.measuring ? "Measuring" : "Converting"
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
            }
            Text {
                objectName: "fileOfFiles"
                text: filesPage.movie.convertingRow >= 0
                      ? (filesPage.movie.convertingRow + 1) + " of " + filesPage.movie.fileCount : ""
                font.pixelSize: 28
                font.weight: Font.Bold
                color: Theme.text
            }
            Text {
                text: filesPage.movie.fileCount === 1 ? "file" : "files"
                font.pixelSize: Theme.small
                color: Theme.faint
            }
        }
        // Captions above the bars, percentages right of them.
        Text {
            objectName: "currentFileName"
            x: 200 - 16
            y: 124 - 100
            width: 283
            text: filesPage.movie.convertingRow >= 0
                  ? filesPage.movie.baseName(filesPage.movie.files[filesPage.movie.convertingRow]) : ""
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.text
            elide: Text.ElideMiddle
        }
        Rectangle { // the slot the bar sits in
            x: 199 - 16; y: 146 - 100; width: 285; height: 13; radius: 3
            color: Theme.window; border.width: 1; border.color: Theme.line
        }
        Text {
            objectName: "currentPercent"
            x: 494 - 16
            width: 54
            y: 152 - 100 - height / 2
            horizontalAlignment: Text.AlignRight
            text: Math.max(0, Math.min(100, filesPage.movie.whole(filesPage.movie.currFPV, 0))) + " %"
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Text {
            x: 200 - 16
            y: 185 - 100
            width: 283
            text: "Whole list"
            font.pixelSize: Theme.body
            color: Theme.dim
        }
        Rectangle {
            x: 199 - 16; y: 207 - 100; width: 285; height: 13; radius: 3
            color: Theme.window; border.width: 1; border.color: Theme.line
        }
        Text {
            id: overallText
            objectName: "overallPercent"
            x: 494 - 16
            width: 54
            y: 213 - 100 - height / 2
            horizontalAlignment: Text.AlignRight
            text: Math.floor(Math.max(0, Math.min(100,
                      filesPage.movie.number(filesPage.movie.overAllProgValue, 0)))) + " %"
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }

    Card {
        id: listCard
        x: 16
        width: 548
        y: filesPage.movie.busy ? 242 : 100
        height: 392 - y
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        ListView {
            id: fileList
            objectName: "fileList"
            anchors.fill: parent
            anchors.margins: 5
            clip: true
            model: filesPage.movie.fileCount
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            // The current item is what a reader announces as focused: it follows the selection.
            currentIndex: filesPage.movie.selectedRow
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Files to convert"
            Accessible.description: filesPage.movie.plural(filesPage.movie.fileCount, "file", "files")
            ScrollBar.vertical: ScrollBar {
                id: listScroll
                policy: ScrollBar.AsNeeded
                Accessible.name: "Scroll the file list"
                width: 10
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    visible: listScroll.size < 1.0
                    color: listScroll.pressed ? Theme.dim : Theme.faint
                    opacity: listScroll.active ? 0.9 : 0.45
                }
            }
            // The row being converted stays in sight.
            readonly property int followRow: filesPage.movie.convertingRow
            onFollowRowChanged: if (followRow >= 0) positionViewAtIndex(followRow, ListView.Contain)
            Keys.onDeletePressed: filesPage.movie.removeSelected()
            Keys.onSpacePressed: if (currentIndex < 0) filesPage.movie.select(0)
            Keys.onDownPressed: (event) => {
                if (filesPage.movie.selectedRow < 0) filesPage.movie.select(0)
                else filesPage.movie.select(Math.min(filesPage.movie.fileCount - 1,
                                                     filesPage.movie.selectedRow + 1))
                positionViewAtIndex(filesPage.movie.selectedRow, ListView.Contain)
            }
            Keys.onUpPressed: (event) => {
                filesPage.movie.select(Math.max(0, filesPage.movie.selectedRow - 1))
                positionViewAtIndex(filesPage.movie.selectedRow, ListView.Contain)
            }
            Keys.onPressed: (event) => {
                const page = Math.max(1, Math.floor(height / 40) - 1)
                let row = -2
                if (event.key === Qt.Key_Home) row = 0
                else if (event.key === Qt.Key_End) row = filesPage.movie.fileCount - 1
                else if (event.key === Qt.Key_PageDown)
                    row = Math.min(filesPage.movie.fileCount - 1, filesPage.movie.selectedRow + page)
                else if (event.key === Qt.Key_PageUp) row = Math.max(0, filesPage.movie.selectedRow - page)
                if (row === -2)
                    return
                filesPage.movie.select(row)
                positionViewAtIndex(row, ListView.Contain)
                event.accepted = true
            }

            delegate: Rectangle {
                id: rowItem
                required property int index
                // The root, for the row's bindings below, which qmllint checks through this typed
                // property: this version's qmllint does not see the page's id from inside a
                // delegate, though the engine does.
                readonly property Movie movie: filesPage.movie // qmllint disable unqualified
                readonly property string path: rowItem.movie.files[index] !== undefined
                                               ? rowItem.movie.files[index] : ""
                readonly property bool toMp3: rowItem.movie.extensionOf(path) === "wav"
                readonly property bool selected: index === rowItem.movie.selectedRow
                // How the last run left the row, if it reached it.
                readonly property var outcome: rowItem.movie.outcomes[index]
                readonly property string ended: outcome === undefined ? "" : outcome.kind
                readonly property int phase: rowItem.movie.convertingRow < 0 ? 0
                                             : index < rowItem.movie.convertingRow ? 1
                                             : index === rowItem.movie.convertingRow ? 2 : 3
                width: ListView.view.width - 10
                height: 40
                radius: 6
                color: selected ? Qt.rgba(0.23, 0.48, 0.94, 0.22)
                       : rowHover.hovered ? Theme.raised : "transparent"
                Accessible.role: Accessible.ListItem
                Accessible.name: rowItem.movie.baseName(path)
                Accessible.selected: selected
                Accessible.description: ended === "done" ? "converted"
                                        : ended === "skipped" ? "skipped: " + outcome.reason
                                        : ended === "failed" ? "failed: " + outcome.reason
                                        : toMp3 ? "to MP3" : "to WAV"
                // The whole path, which the row may shorten, and why a file was not converted.
                ToolTip.visible: rowHover.hovered
                ToolTip.delay: 600
                ToolTip.text: outcome !== undefined && outcome.reason !== ""
                              ? path + "\n" + outcome.reason : path

                Rectangle {
                    visible: rowItem.selected
                    x: 0; y: 8; width: 3; height: 24; radius: 1.5
                    color: Theme.accent
                }
                Rectangle {
                    x: 10
                    y: 6
                    width: 28
                    height: 28
                    radius: 7
                    color: rowItem.toMp3 ? Qt.rgba(0.15, 0.70, 0.62, 0.16) : Qt.rgba(0.23, 0.48, 0.94, 0.16)
                    Glyph {
                        anchors.centerIn: parent
                        name: rowItem.toMp3 ? "wave" : "note"
                        width: 15; height: 15
                        color: rowItem.toMp3 ? Theme.teal : Theme.accentHover
                    }
                }
                Text {
                    x: 48
                    y: 4
                    width: pill.x - 48 - 10
                    text: rowItem.movie.baseName(rowItem.path)
                    font.pixelSize: Theme.body
                    font.weight: rowItem.selected ? Font.DemiBold : Font.Normal
                    color: rowItem.phase === 1 ? Theme.dim : Theme.text
                    elide: Text.ElideMiddle
                }
                Text {
                    x: 48
                    y: 21
                    width: pill.x - 48 - 10
                    text: rowItem.movie.folderOf(rowItem.path)
                    font.pixelSize: Theme.caption
                    color: Theme.faint
                    elide: Text.ElideMiddle
                }
                // What becomes of the file, or where the run is.
                Rectangle {
                    id: pill
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    height: 20
                    width: pillRow.implicitWidth + 14
                    radius: 10
                    color: rowItem.phase === 2 ? Theme.accent
                           : rowItem.ended === "failed" ? Qt.rgba(0.88, 0.39, 0.42, 0.18)
                           : rowItem.phase === 1 || rowItem.ended === "done"
                             ? Qt.rgba(0.22, 0.75, 0.56, 0.16) : Theme.raised
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 4
                        Glyph {
                            name: rowItem.phase === 2 ? "arrow"
                                  : rowItem.ended === "failed" ? "close"
                                  : rowItem.ended === "skipped" ? "minus"
                                  : rowItem.phase === 1 || rowItem.ended === "done" ? "check" : "arrow"
                            width: 11; height: 11; stroke: 2.6
                            color: pillText.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: pillText
                            objectName: "rowState"
                            text: rowItem.phase === 2 ? (rowItem.movie.measuring ? "Measuring" : "Converting")
                                  : rowItem.ended === "failed" ? "Failed"
                                  : rowItem.ended === "skipped" ? "Skipped"
                                  : rowItem.phase === 1 || rowItem.ended === "done" ? "Done"
                                  : rowItem.toMp3 ? "MP3" : "WAV"
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: rowItem.phase === 2 ? "#ffffff"
                                   : rowItem.ended === "failed" ? Theme.danger
                                   : rowItem.phase === 1 || rowItem.ended === "done" ? Theme.success
                                   : Theme.dim
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                // Hover from the pointer's own place: a mouse area's hover outlived a switch of
                // pages and showed on a row the pointer had left.
                HoverHandler { id: rowHover }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    onClicked: {
                        rowItem.movie.select(rowItem.index)
                        fileList.forceActiveFocus(Qt.MouseFocusReason) // qmllint disable unqualified
                    }
                }
            }
        }
        FocusRing {
            shown: fileList.activeFocus
            anchors.margins: -2
            radius: Theme.cardRadius + 1
        }

        // The invitation, in the lower part of the card: the native bars never cover
        // it.
        Item {
            id: invitation
            objectName: "invitation"
            anchors.fill: parent
            visible: filesPage.movie.fileCount === 0
            Rectangle { // the drop zone
                anchors.fill: parent
                anchors.margins: 12
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.015)
                border.width: 1
                border.color: Theme.line
            }
            Rectangle {
                x: (parent.width - width) / 2
                y: 54
                width: 72
                height: 72
                radius: 36
                color: Qt.rgba(0.23, 0.48, 0.94, 0.12)
                Glyph {
                    anchors.centerIn: parent
                    name: "drop"
                    width: 34; height: 34
                    color: Theme.accentHover
                    stroke: 1.8
                }
            }
            Column {
                y: 140
                width: parent.width
                spacing: 6
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Drop WAV or MP3 files here"
                    font.pixelSize: Theme.title
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "or use Add files… below, which also takes MP2, MP1 and MPG files"
                    font.pixelSize: Theme.body
                    color: Theme.dim
                }
                Item { width: 1; height: 8 }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Repeater {
                        model: [["WAV", "MP3"], ["MP3 · MP2 · MP1 · MPG", "WAV"]]
                        delegate: Rectangle {
                            id: chipItem
                            required property var modelData
                            height: 26
                            width: chip.implicitWidth + 20
                            radius: 13
                            color: Theme.raised
                            Row {
                                id: chip
                                anchors.centerIn: parent
                                spacing: 6
                                Text { text: chipItem.modelData[0]; font.pixelSize: Theme.small; color: Theme.dim; anchors.verticalCenter: parent.verticalCenter }
                                Glyph { name: "arrow"; width: 12; height: 12; color: Theme.faint; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: chipItem.modelData[1]; font.pixelSize: Theme.small; font.weight: Font.DemiBold; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                            }
                        }
                    }
                }
            }
        }
    }
}
