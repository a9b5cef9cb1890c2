// The movie's root: the commands and variables of the program's contract
// (docs/movie-contract.md), the state the parts share, and the functions they call. The root
// document, mp3towav.qml, is a Movie with the face laid out on it; each part of the face is given
// the root through its `movie` property, of this type, so that a name the root does not have
// stops the build (qmllint) instead of failing quietly at run time.
//
// The root does not know the face: where a change needs a part of it (a notice to open, the
// file list to keep its place), the root announces the change and the document's face answers.
import QtQuick

Item {
    id: movie

    // ---- Commands to the program -------------------------------------------------------
    signal fscommand(string command, string args)

    // ---- Announcements to the face -----------------------------------------------------
    // Around a change of the list: the view keeps its place across it.
    signal listReplacing()
    signal listReplaced()
    // The run is over: the face shows its notice.
    signal runFinished()
    // The user asked who made the converter.
    signal aboutRequested()

    function send(command, args) {
        movie.fscommand(command, args === undefined ? "" : String(args))
    }

    // ---- Variables, texts both ways ----------------------------------------------------
    property string wavAsOriginal: "false"
    property string wavNormalize: "true"
    property string wavNormalizeValue: "100"
    property string wavLoudness: "false"
    property string wavLoudnessTarget: "-16"
    property string mp3Preset: "0"
    property string mp3Sampling: "7"
    property string mp3ChannelMode: "100"
    property string mp3EncoderQuality: "8"
    property string mp3CurrentBitrate: "8"
    property string mp3ReplayGain: "0"
    property string mp3BitrateLowest: "0"
    property string mp3BitrateHighest: "14"
    property string mp3PresetText: ""
    property string mainToSameFolder: "True"
    property string test: ""
    property string mainOutPath: ""
    property string browseText: ""
    property string mainNameFiles: "False"
    property string mainNameTemplate: ""
    property string currItem: "-1"
    property string conversionComplete: ""
    property string overAllProgValue: "0"
    property string currFPV: "0"
    property MainData mainData: MainData {}

    // The groups of variables under mainData, each a type of its own so that reading them is
    // checked as the root's own variables are.
    component MainData: QtObject {
        property string version: ""
        property string fileString: ""
        property string newListUpdate: ""
        property string clearList: ""
        property string itemOutcome: ""
        property string runSummary: ""
        property string namePreview: ""
        property string nameRefusal: ""
        property string filePhase: "converting"
        property Mp3Setting mp3Setting: Mp3Setting {}
    }
    component Mp3Setting: QtObject {
        property NoneOption noneOption: NoneOption {}
    }
    component NoneOption: QtObject {
        property string presetValue: ""
        property Bitrate bitrate: Bitrate {}
    }
    component Bitrate: QtObject {
        property string currCounter: ""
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
    readonly property bool nameFiles: truth(mainNameFiles)
    // The current file is being measured in a first pass, not yet converted.
    readonly property bool measuring: busy && mainData.filePhase === "measuring"
    // The outputs are to be named from a template the program refuses: no run starts.
    readonly property bool nameRefused: nameFiles && mainData.nameRefusal !== ""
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
            nameAgain()
            break
        }
        case "_root.mainData.clearList":
            outcomes = ({})
            showList([])
            nameAgain()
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
        listReplacing()
        files = paths
        fileCount = paths.length
        if (selectedRow >= fileCount)
            currItem = String(fileCount - 1)
        listReplaced()
    }

    // The example name follows the list's first file while the files are named.
    function nameAgain() {
        if (nameFiles)
            send("nameoption")
    }

    function select(row) {
        if (row < 0 || row >= fileCount)
            return
        currItem = String(row)
    }

    function startConversion() {
        if (busy || fileCount === 0 || nameRefused)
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
        runFinished()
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
        aboutRequested()
        send("about")
    }
}
