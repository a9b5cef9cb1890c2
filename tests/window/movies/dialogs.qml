// A movie for tests: asks for the open dialog and, once that is closed, for the folder dialog.
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    Timer {
        interval: 300
        running: true
        onTriggered: {
            root.fscommand("addfile", "")
            root.fscommand("browse", "")
        }
    }
}
