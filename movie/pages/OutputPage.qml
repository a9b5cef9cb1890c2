// Where converted files go.
import QtQuick
import Kestrova.Controls

Item {
    id: outputPage
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "outputPage"
    anchors.fill: parent
    visible: outputPage.movie.page === 1

    Text {
        x: 20; y: 100
        text: "Where converted files go"
        font.pixelSize: Theme.title; font.weight: Font.DemiBold; color: Theme.text
    }
    Text {
        x: 20; y: 126; width: 540
        text: "Each file keeps its name and takes the new extension: song.wav becomes song.mp3."
        font.pixelSize: Theme.small; color: Theme.dim; elide: Text.ElideRight
    }
    Card {
        x: 16; y: 152; width: 548; height: 160
        Column {
            x: 18; y: 14
            width: parent.width - 36
            spacing: 6
            KRadio {
                id: sameFolderRadio
                objectName: "sameFolderRadio"
                text: "Next to each original"
                detail: "The new file goes into the folder its original came from"
                checked: outputPage.movie.sameFolder
                onClicked: {
                    outputPage.movie.mainToSameFolder = "True"
                    outputPage.movie.send("mainoption")
                    checked = Qt.binding(() => outputPage.movie.sameFolder)
                }
            }
            KRadio {
                id: folderRadio
                objectName: "folderRadio"
                text: "All in one folder"
                detail: "Every new file goes into the folder below"
                checked: !outputPage.movie.sameFolder
                onClicked: {
                    outputPage.movie.mainToSameFolder = "False"
                    outputPage.movie.send("mainoption")
                    checked = Qt.binding(() => !outputPage.movie.sameFolder)
                }
            }
            Row {
                x: 28
                spacing: 8
                Rectangle {
                    width: 360; height: 32; radius: Theme.radius
                    color: Theme.window
                    border.width: 1; border.color: Theme.line
                    opacity: outputPage.movie.sameFolder ? 0.55 : 1
                    Glyph {
                        x: 10; anchors.verticalCenter: parent.verticalCenter
                        name: "folder"; width: 15; height: 15; color: Theme.faint
                    }
                    Text {
                        objectName: "outputFolderText"
                        x: 32; width: parent.width - 42
                        anchors.verticalCenter: parent.verticalCenter
                        text: outputPage.movie.mainOutPath !== "" ? outputPage.movie.mainOutPath
                                                                  : "No folder chosen yet"
                        font.pixelSize: Theme.body
                        color: outputPage.movie.mainOutPath !== "" ? Theme.text : Theme.faint
                        elide: Text.ElideMiddle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Output folder: " + text
                    }
                }
                KButton {
                    objectName: "browseButton"
                    text: "Browse…"
                    Accessible.name: "Browse for the output folder"
                    enabled: !outputPage.movie.sameFolder
                    onClicked: outputPage.movie.send("browse")
                }
            }
        }
    }
    KSwitch {
        id: nameSwitch
        objectName: "nameSwitch"
        x: 16; y: 320
        text: "Name the files"
        checked: outputPage.movie.nameFiles
        onToggled: {
            outputPage.movie.mainNameFiles = checked ? "True" : "False"
            outputPage.movie.send("nameoption")
            checked = Qt.binding(() => outputPage.movie.nameFiles)
        }
    }
    KTextField {
        id: templateField
        objectName: "templateField"
        x: 180; y: 320; width: 384
        visible: outputPage.movie.nameFiles
        text: outputPage.movie.mainNameTemplate
        refused: outputPage.movie.mainData.nameRefusal !== ""
        Accessible.name: "Name template"
        onTextEdited: {
            outputPage.movie.mainNameTemplate = text
            outputPage.movie.send("nameoption")
        }
    }
    Text {
        objectName: "namePreviewText"
        x: 180; y: 354; width: 384
        visible: outputPage.movie.nameFiles
        readonly property string refusal: outputPage.movie.mainData.nameRefusal
        text: refusal !== "" ? refusal
                             : outputPage.movie.fileCount === 0 ? "Add a file to see an example"
                                                                : outputPage.movie.mainData.namePreview
        font.pixelSize: Theme.small
        color: refusal !== "" ? Theme.danger : Theme.dim
        // A refusal begins with what is wrong and where; a path ends with the file's name.
        elide: refusal !== "" ? Text.ElideRight : Text.ElideMiddle
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        x: 20; y: 374
        spacing: 10
        Glyph { name: "info"; width: 16; height: 16; color: Theme.faint; stroke: 1.8 }
        Text {
            width: 520
            wrapMode: Text.WordWrap
            text: "When a file of that name is already there, you are asked before it is replaced."
            font.pixelSize: Theme.small; color: Theme.dim
        }
    }
}
