// A movie for conversion tests: records every variable the program sets, with its value, and
// presses commands when a variable reaches a value, as a user watching the progress would. The
// press comes later, from the event loop, so the program meets it inside one of its yields.
import QtQuick

Item {
    id: root
    width: 667
    height: 460
    signal fscommand(string command, string args)

    property string currFPV: ""
    property string overAllProgValue: ""
    property string conversionComplete: ""
    property QtObject mainData: QtObject {
        property string itemOutcome: ""
        property string runSummary: ""
    }
    property var log: []
    property var triggers: []

    // "name=value" of every variable set, in order.
    function variableSet(name) {
        const segments = name.split(".");
        let owner = root;
        for (const segment of segments.slice(1, -1))
            if (segment !== "_root")
                owner = owner[segment];
        const value = String(owner[segments[segments.length - 1]]);
        log.push(name + "=" + value);
        for (const trigger of triggers) {
            if (!trigger.done && trigger.name === name && trigger.value === value) {
                trigger.done = true;
                Qt.callLater(() => { for (const c of trigger.commands) fscommand(c, ""); });
            }
        }
    }
    // Presses the commands, in order, once `name` has been set to `value`.
    function when(name, value, commands) {
        triggers.push({name: name, value: value, commands: commands, done: false});
    }
    function send(command, args) { fscommand(command, args) }
}
