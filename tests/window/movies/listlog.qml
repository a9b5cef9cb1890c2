// A movie for tests: says on standard error each list the program shows it.
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    property QtObject mainData: QtObject {
        property string fileString: ""
        property string newListUpdate: ""
    }
    function variableSet(name) {
        if (name.endsWith("newListUpdate"))
            console.log("list: " + mainData.fileString)
    }
}
