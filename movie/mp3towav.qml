// The converter's movie: every control of the window surface. It honours the commands and
// variables of docs/movie-contract.md and nothing else: the program owns the list, the options
// and the queue; the movie shows them and announces changes.
//
// Geometry: the player places this document at (-87,-5) in a 624 × 517 window, so the visible
// face is the 580 × 455 rectangle at (87,5). Inside `face` the coordinates are the window's,
// which lets the layout meet the two native progress bars at (200,147) and (200,208), 283 × 11,
// shown over the movie while a conversion runs.
//
// This document holds the contract and the state the parts share; the parts lie beside it:
// controls/ (the visual language `Theme` and the controls) and pages/ (the face's parts). Each
// part reaches this root through its `movie` property.
import QtQuick
import "controls"
import "pages"

Item {
    id: root
    width: 667
    height: 460

    // ---- Commands to the program -------------------------------------------------------
    signal fscommand(string command, string args)

    function send(command, args) {
        root.fscommand(command, args === undefined ? "" : String(args))
    }

    // ---- Variables, texts both ways ----------------------------------------------------
    property string wavAsOriginal: "false"
    property string wavNormalize: "true"
    property string wavNormalizeValue: "100"
    property string mp3Preset: "0"
    property string mp3Sampling: "7"
    property string mp3ChannelMode: "100"
    property string mp3EncoderQuality: "8"
    property string mp3CurrentBitrate: "8"
    property string mp3BitrateLowest: "0"
    property string mp3BitrateHighest: "14"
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
        property string itemOutcome: ""
        property string runSummary: ""
        property QtObject mp3Setting: QtObject {
            property QtObject noneOption: QtObject {
                property string presetValue: ""
                property QtObject bitrate: QtObject {
                    property string currCounter: ""
                }
            }
        }
    }

    // ---- The movie's own state ---------------------------------------------------------
    property bool busy: false
    property var files: []
    property int fileCount: 0
    property int page: 0 // 0 files, 1 output, 2 WAV, 3 MP3
    property int finishedCount: 0
    // How each row of the last run ended, by row: {kind: "done"|"skipped"|"failed", reason}.
    // Kept until the list changes or the next run starts.
    property var outcomes: ({})
    // The last run's counts.
    property int convertedCount: 0
    property int skippedCount: 0
    property int failedCount: 0
    property bool dropping: false // local files are being dragged over the window
    readonly property int selectedRow: whole(currItem, -1)
    readonly property bool sameFolder: truth(mainToSameFolder)
    // The row being converted, from the two progress figures: overall = (k + p/100) / n × 100.
    readonly property int convertingRow: {
        if (!busy || fileCount === 0)
            return -1
        const overall = number(overAllProgValue, 0)
        const current = number(currFPV, 0)
        const row = Math.round((overall * fileCount - current) / 100)
        return Math.max(0, Math.min(fileCount - 1, row))
    }

    function number(text, otherwise) {
        const value = Number(text)
        return text === "" || isNaN(value) ? otherwise : value
    }
    function whole(text, otherwise) {
        return Math.round(number(text, otherwise))
    }
    function truth(text) {
        const lower = String(text).toLowerCase()
        if (lower === "true")
            return true
        if (lower === "false" || lower === "")
            return false
        return number(text, 0) !== 0
    }
    function baseName(path) {
        const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        return cut < 0 ? path : path.substring(cut + 1)
    }
    function folderOf(path) {
        const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        return cut <= 0 ? path.substring(0, cut + 1) : path.substring(0, cut)
    }
    function extensionOf(path) {
        const name = baseName(path)
        const dot = name.lastIndexOf(".")
        return dot < 0 ? "" : name.substring(dot + 1).toLowerCase()
    }
    function plural(count, one, many) {
        return count + " " + (count === 1 ? one : many)
    }

    // The window tells the movie while files are dragged over it; the drop itself goes to the
    // program's list.
    function dropHover(on) {
        dropping = on
    }

    // The program tells the movie of every variable it sets.
    function variableSet(name) {
        switch (name) {
        case "_root.mainData.newListUpdate": {
            const paths = mainData.fileString.length > 0 ? mainData.fileString.split("|") : []
            // The same list pushed again (after the notice, say) keeps the rows' outcomes.
            if (paths.join("|") !== files.join("|"))
                outcomes = ({})
            showList(paths)
            break
        }
        case "_root.mainData.clearList":
            outcomes = ({})
            showList([])
            break
        case "_root.mainData.itemOutcome": {
            // "row|kind|reason": the reason may hold "|" itself.
            const text = mainData.itemOutcome
            const first = text.indexOf("|"), second = text.indexOf("|", first + 1)
            if (first < 0)
                break
            const next = Object.assign({}, outcomes)
            next[whole(text.substring(0, first), -1)] = {
                kind: second < 0 ? text.substring(first + 1) : text.substring(first + 1, second),
                reason: second < 0 ? "" : text.substring(second + 1)
            }
            outcomes = next
            break
        }
        case "_root.mainData.runSummary": {
            const counts = mainData.runSummary.split(" ")
            convertedCount = whole(counts[0], 0)
            skippedCount = whole(counts[1], 0)
            failedCount = whole(counts[2], 0)
            break
        }
        case "_root.conversionComplete":
            if (conversionComplete === "1")
                finished()
            break
        case "_root.mp3CurrentBitrate":
            // The slider's kbit/s text comes from the program.
            send("bitrateslider")
            break
        }
    }

    function showList(paths) {
        filesPage.keepPlace(function () {
            files = paths
            fileCount = paths.length
            if (selectedRow >= fileCount)
                currItem = String(fileCount - 1)
        })
    }

    function select(row) {
        if (row < 0 || row >= fileCount)
            return
        currItem = String(row)
    }

    function startConversion() {
        if (busy || fileCount === 0)
            return
        goToPage(0)
        currFPV = "0"
        overAllProgValue = "0"
        outcomes = ({})
        busy = true
        send("startconversion")
    }
    function cancelConversion() {
        if (!busy)
            return
        busy = false
        send("cancel")
    }
    function finished() {
        finishedCount = fileCount
        busy = false
        doneNotice.open()
    }
    function removeSelected() {
        if (busy || selectedRow < 0 || selectedRow >= fileCount)
            return
        send("removefile")
    }
    function removeAll() {
        if (busy || fileCount === 0)
            return
        send("removeall")
    }
    function goToPage(index) {
        // While converting, the native bars lie over the list page: it stays in front.
        if (index === page || (busy && index !== 0))
            return
        if (page === 1)
            send("close_options")
        page = index
        // The writer's description as it stands now that the settings are in force.
        if (page === 3)
            send("presetupdated", mp3Preset)
    }
    function announceMp3() {
        send("mp3optionupdated")
        // The writer's description follows every change, custom settings included.
        send("presetupdated", mp3Preset)
    }
    function showAbout() {
        aboutBox.open()
        send("about")
    }

    // ---- The face ------------------------------------------------------------------------
    Item {
        id: face
        x: 87
        y: 5
        width: 580
        height: 455

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.window
        }
        TitleBar { movie: root }
        PageBar { movie: root; y: 56 }
        FilesPage { id: filesPage; movie: root }
        OutputPage { movie: root }
        WavPage { movie: root }
        Mp3Page { movie: root }
        Footer { movie: root; y: 400 }
        DropOverlay { movie: root }
    }

    DoneNotice { id: doneNotice; movie: root; parent: face }
    AboutNotice { id: aboutBox; movie: root; parent: face }
}
