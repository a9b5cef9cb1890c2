// A movie for tests: presses the help button once the window is up.
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    Timer {
        interval: 300
        running: true
        onTriggered: root.fscommand("help", "")
    }
}
