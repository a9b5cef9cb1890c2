// A movie for tests: starts converting the list as soon as it is shown, as a user pressing the
// convert button at once would.
import QtQuick

Item {
    width: 667
    height: 460
    signal fscommand(string command, string args)

    Timer {
        interval: 200
        running: true
        onTriggered: parent.fscommand("startconversion", "")
    }
}
