// A movie for tests: declares a few variables, notes every variable set and every mouse
// press or release that reaches it.
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    property string currFPV: ""
    property string mainToSameFolder: ""
    property int typedNumber: 0
    property var setLog: []
    property var mouseLog: []
    property QtObject mainData: QtObject {
        property string version: ""
        property QtObject mp3Setting: QtObject {
            property QtObject noneOption: QtObject {
                property QtObject bitrate: QtObject {
                    property string currCounter: ""
                }
            }
        }
    }

    property bool dropping: false
    function variableSet(name) { setLog.push(name) }
    function dropHover(on) { dropping = on }
    function send(command, args) { fscommand(command, args) }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => root.mouseLog.push("press " + mouse.button)
        onReleased: (mouse) => root.mouseLog.push("release " + mouse.button)
    }
}
