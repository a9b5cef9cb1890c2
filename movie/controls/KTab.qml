// A tab of the page switcher. Whoever places it says when it is the current page (`checked`)
// and what a click does. A reader meets it as a page tab, selected when its page shows.
import QtQuick
import QtQuick.Controls.Basic

TabButton {
    id: tab
    property string glyph
    property string badge: ""
    checkable: false
    implicitHeight: 30
    implicitWidth: tabRow.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    font.pixelSize: Theme.body
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    // This version of Qt Quick does not tell a reader that a control is disabled: say it.
    Accessible.description: enabled ? "" : "Unavailable"
    Accessible.selectable: true
    Accessible.selected: checked
    // Later, not inside the reader's call, as KButton.
    // (Qt.callLater is a function: this version's qmllint takes it for a value.)
    Accessible.onPressAction: if (enabled) Qt.callLater(clicked) // qmllint disable type
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    // The tab's width and its badge read the row and the badge's text by id, so the content is
    // made with the tab rather than deferred as a style's content would be.
    contentItem: Item { // qmllint disable deferred-property-id
        Row {
            id: tabRow
            anchors.centerIn: parent
            spacing: 6
            Glyph {
                name: tab.glyph
                width: 15
                height: 15
                color: !tab.enabled ? Theme.faint : tab.checked ? "#ffffff" : Theme.dim
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: tab.text
                font: tab.font
                color: !tab.enabled ? Theme.faint : tab.checked ? "#ffffff" : Theme.dim
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                visible: tab.badge !== ""
                height: 17
                width: Math.max(17, badgeText.implicitWidth + 10)
                radius: 8.5
                color: tab.checked ? Qt.rgba(1, 1, 1, 0.22) : Theme.hover
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: tab.badge
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: tab.checked ? "#ffffff" : Theme.dim
                }
            }
        }
    }
    background: Rectangle {
        radius: Theme.radius
        color: tab.checked ? Theme.accent : tab.hovered && tab.enabled ? Theme.hover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.fast } }
        FocusRing { shown: tab.visualFocus }
    }
}
