// Buttons: primary (filled accent), danger (filled red), plain (raised), ghost (text only).
import QtQuick
import QtQuick.Controls.Basic

Button {
    id: button
    property string kind: "plain"
    property string glyph: ""
    property bool iconOnly: false
    readonly property color fill: {
        if (!enabled)
            return kind === "ghost" ? "transparent" : Theme.raised
        switch (kind) {
        case "primary":
            return down ? Theme.accentPressed : hovered ? Theme.accentHover : Theme.accent
        case "danger":
            return down ? "#c85157" : hovered ? Theme.dangerHover : Theme.danger
        case "ghost":
            return down ? Theme.raised : hovered ? Theme.hover : "transparent"
        default:
            return down ? Theme.raised : hovered ? Theme.hover : Theme.raised
        }
    }
    readonly property color ink: !enabled ? Theme.faint
                               : (kind === "primary" || kind === "danger") ? "#ffffff"
                               : Theme.text
    implicitHeight: 32
    implicitWidth: iconOnly ? 32 : Math.max(76, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: iconOnly ? 0 : 14
    rightPadding: iconOnly ? 0 : 14
    font.pixelSize: Theme.body
    font.weight: kind === "primary" || kind === "danger" ? Font.DemiBold : Font.Normal
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    // This version of Qt Quick does not tell a reader that a control is disabled: say it.
    Accessible.description: enabled ? "" : "Unavailable"
    // Later, not inside the reader's call: a click may start a whole conversion, and the reader
    // waits for its call to return.
    // (Qt.callLater is a function: this version's qmllint takes it for a value.)
    Accessible.onPressAction: if (enabled) Qt.callLater(clicked) // qmllint disable type
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    // The content reads its row by id, so it is made with the button rather than deferred as a
    // style's content would be.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: row.implicitWidth
        implicitHeight: 20
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 7
            Glyph {
                name: button.glyph
                visible: button.glyph !== ""
                color: button.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !button.iconOnly
                text: button.text
                font: button.font
                color: button.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: Theme.radius
        color: button.fill
        border.width: button.kind === "plain" && button.enabled ? 1 : 0
        border.color: Theme.line
        Behavior on color { ColorAnimation { duration: Theme.fast } }
        FocusRing { shown: button.visualFocus }
    }
    ToolTip.visible: iconOnly && hovered
    ToolTip.delay: 600
    ToolTip.text: Accessible.name
}
