// A movie for tests: names the files from a template as a user would on the Output page, says
// on standard error what the program answers, converts the list, then quits (which writes the
// settings).
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    property string mainNameFiles: "False"
    property string mainNameTemplate: ""
    property QtObject mainData: QtObject {
        property string namePreview: ""
        property string nameRefusal: ""
        property string runSummary: ""
    }
    function variableSet(name) {
        if (name === "_root.mainData.nameRefusal")
            console.log("naming: [" + mainData.namePreview + "] [" + mainData.nameRefusal + "]")
        if (name === "_root.mainData.runSummary") {
            console.log("summary: " + mainData.runSummary)
            quitSoon.start() // once the run has ended
        }
    }

    Timer {
        id: quitSoon
        interval: 200
        onTriggered: root.fscommand("quit", "")
    }
    Timer {
        interval: 200
        running: true
        onTriggered: {
            root.mainNameFiles = "True"
            // Refused first, as a typo on the way to the template.
            root.mainNameTemplate = "{artist}/{titel}"
            root.fscommand("nameoption", "")
            root.mainNameTemplate = "{artist}/{album|Singles}/{title}"
            root.fscommand("nameoption", "")
            root.fscommand("startconversion", "")
        }
    }
}
