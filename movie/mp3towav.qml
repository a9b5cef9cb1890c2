// The converter's movie: every control of the window surface. It honours the commands and
// variables of docs/movie-contract.md and nothing else.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    width: 667
    height: 460

    // Commands to the program.
    signal fscommand(string command, string args)

    // Variables the program sets and reads (texts both ways).
    property string wavAsOriginal: "false"
    property string wavNormalize: "true"
    property string wavNormalizeValue: "100"
    property string mp3Preset: "0"
    property string mp3Sampling: "0"
    property string mp3ChannelMode: "100"
    property string mp3EncoderQuality: "8"
    property string mp3CurrentBitrate: "8"
    property string mp3PresetText: ""
    property string mainToSameFolder: "True"
    property string test: ""
    property string mainOutPath: ""
    property string browseText: ""
    property string currItem: "-1"
    property string conversionComplete: ""
    property string overAllProgValue: "0"
    property string currFPV: "0"
    property QtObject mainData: QtObject {
        property string version: ""
        property string fileString: ""
        property string newListUpdate: ""
        property string clearList: ""
        property QtObject mp3Setting: QtObject {
            property QtObject noneOption: QtObject {
                property string presetValue: ""
                property QtObject bitrate: QtObject {
                    property string currCounter: ""
                }
            }
        }
    }

    property bool busy: false
    property var files: []

    // The program tells the movie of every variable it sets.
    function variableSet(name) {
        switch (name) {
        case "_root.mainData.newListUpdate":
            files = mainData.fileString.length > 0 ? mainData.fileString.split("|") : []
            if (Number(currItem) >= files.length)
                currItem = String(files.length - 1)
            break
        case "_root.mainData.clearList":
            files = []
            currItem = "-1"
            break
        case "_root.conversionComplete":
            busy = false
            completion.visible = true
            break
        case "_root.mp3CurrentBitrate":
            // Ask the program for the slider's bit rate, so that it shows from the start.
            send("bitrateslider")
            break
        }
    }

    function send(command, args) { root.fscommand(command, args === undefined ? "" : args) }

    readonly property int movieLeft: 87 // the part of the movie left of the window
    readonly property int movieTop: 5

    Rectangle {
        x: root.movieLeft; y: root.movieTop; width: 580; height: 455
        color: "#1b1f27"
        radius: 14

        // Title area: drags the window.
        Rectangle {
            id: titleBar
            width: parent.width; height: 34
            color: "#252b36"; radius: 14
            MouseArea {
                anchors.fill: parent
                onPressed: root.send("drag")
            }
            Label {
                text: "Kestrova Converter"
                color: "#e8ecf3"; font.bold: true
                anchors.verticalCenter: parent.verticalCenter; x: 14
            }
            Row {
                anchors.right: parent.right; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ToolButton { text: "?"; Accessible.name: "Help"; onClicked: root.send("help") }
                ToolButton { text: "i"; Accessible.name: "About"; onClicked: root.send("about") }
                ToolButton { text: "_"; Accessible.name: "Minimise"; onClicked: root.send("mini") }
                ToolButton { text: "×"; Accessible.name: "Quit"; onClicked: root.send("quit") }
            }
        }

        // Buttons of the list and the run.
        Row {
            x: 12; y: 44; spacing: 6
            Button { text: "Add…"; onClicked: root.send("addfile") }
            Button { text: "Remove"; enabled: !root.busy; onClicked: root.send("removefile") }
            Button { text: "Remove all"; enabled: !root.busy; onClicked: root.send("removeall") }
            Item { width: 40; height: 1 }
            Button { text: "Convert"; enabled: !root.busy; onClicked: { root.busy = true; root.send("startconversion") } }
            Button { text: "Cancel"; enabled: root.busy; onClicked: { root.busy = false; root.send("cancel") } }
        }

        // Progress: this rectangle's origin is the window's, so the native bars' places
        // (200,147 and 200,208) apply as they are.
        Label { x: 200; y: 126; text: "Current file  " + root.currFPV + " %"; color: "#c5ccd8" }
        Label { x: 200; y: 187; text: "All files  " + Math.round(Number(root.overAllProgValue)) + " %"; color: "#c5ccd8" }

        // The file list.
        Rectangle {
            x: 12; y: 236; width: 270; height: 190
            color: "#11141a"; radius: 6
            ListView {
                id: list
                anchors.fill: parent; anchors.margins: 4
                clip: true
                model: root.files
                currentIndex: Number(root.currItem)
                delegate: ItemDelegate {
                    width: ListView.view.width
                    height: 22
                    text: modelData
                    highlighted: index === Number(root.currItem)
                    onClicked: root.currItem = String(index)
                }
                ScrollBar.vertical: ScrollBar {}
                Keys.onDeletePressed: root.send("removefile")
            }
            Label {
                anchors.centerIn: parent
                visible: root.files.length === 0
                text: "Drop WAV or MP3 files here"
                color: "#7d8799"
            }
        }

        // Options.
        ColumnLayout {
            x: 292; y: 236; width: 276; spacing: 0
            CheckBox {
                text: "Output next to the input"
                checked: root.mainToSameFolder.toLowerCase() === "true"
                onToggled: { root.mainToSameFolder = checked ? "True" : "False"; root.send("mainoption") }
            }
            RowLayout {
                Layout.fillWidth: true
                Label { text: root.mainOutPath; color: "#c5ccd8"; elide: Text.ElideMiddle; Layout.fillWidth: true }
                Button { text: "Browse…"; onClicked: root.send("browse") }
            }
            RowLayout {
                CheckBox {
                    text: "CD format"
                    checked: root.wavAsOriginal !== "true"
                    onToggled: { root.wavAsOriginal = checked ? "false" : "true"; root.send("wavoptionupdated") }
                }
                CheckBox {
                    text: "Normalise"
                    checked: root.wavNormalize === "true"
                    onToggled: { root.wavNormalize = checked ? "true" : "false"; root.send("wavoptionupdated") }
                }
                SpinBox {
                    Layout.preferredWidth: 90
                    from: 1; to: 100; value: Number(root.wavNormalizeValue)
                    onValueModified: { root.wavNormalizeValue = String(value); root.send("wavoptionupdated") }
                }
            }
            RowLayout {
                Label { text: "Preset"; color: "#c5ccd8" }
                SpinBox {
                    Layout.preferredWidth: 90
                    from: 0; to: 6; value: Number(root.mp3Preset)
                    onValueModified: { root.mp3Preset = String(value); root.send("presetupdated", String(value)); root.send("mp3optionupdated") }
                }
                ComboBox {
                    Layout.preferredWidth: 100
                    model: ["8000", "11025", "12000", "16000", "22050", "24000", "32000", "44100", "48000"]
                    currentIndex: Number(root.mp3Sampling)
                    onActivated: { root.mp3Sampling = String(currentIndex); root.send("mp3optionupdated") }
                }
            }
            RowLayout {
                Slider {
                    Layout.preferredWidth: 180
                    from: 0; to: 14; stepSize: 1; value: Number(root.mp3CurrentBitrate)
                    onMoved: { root.mp3CurrentBitrate = String(value); root.send("bitrateslider") }
                    onPressedChanged: if (!pressed) root.send("mp3optionupdated")
                }
                Label { text: root.mainData.mp3Setting.noneOption.bitrate.currCounter + " kbit/s"; color: "#c5ccd8" }
            }
            RowLayout {
                ComboBox {
                    Layout.preferredWidth: 150
                    model: ["Mono", "Stereo", "Joint stereo", "Dual channel", "Encoder default"]
                    currentIndex: { var m = Number(root.mp3ChannelMode); return m >= 0 && m <= 3 ? m : 4 }
                    onActivated: { root.mp3ChannelMode = String(currentIndex === 4 ? 100 : currentIndex); root.send("mp3optionupdated") }
                }
                Label { text: "Quality"; color: "#c5ccd8" }
                SpinBox {
                    Layout.preferredWidth: 80
                    from: 0; to: 9; value: Number(root.mp3EncoderQuality)
                    onValueModified: { root.mp3EncoderQuality = String(value); root.send("mp3optionupdated") }
                }
            }
            Label { text: root.mp3PresetText; color: "#7d8799"; elide: Text.ElideRight; Layout.fillWidth: true }
        }

        Label {
            x: 12; y: 432
            text: root.mainData.version.length > 0 ? "Version " + root.mainData.version : ""
            color: "#7d8799"
        }

        // Completion notice.
        Rectangle {
            id: completion
            visible: false
            anchors.centerIn: parent; width: 260; height: 110; radius: 10
            color: "#2d3442"
            Column {
                anchors.centerIn: parent; spacing: 12
                Label { text: "All files converted."; color: "#e8ecf3" }
                Button {
                    text: "OK"
                    onClicked: { completion.visible = false; root.conversionComplete = ""; root.send("userpressok") }
                }
            }
        }
    }
}
