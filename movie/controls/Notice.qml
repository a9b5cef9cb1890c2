// A notice over the face: a badge, a heading, the message and one button that closes it. The
// button has the keyboard focus while the notice is open, so Enter acknowledges it. A reader
// meets it as a dialog named accessibleName, and the focus moving into it announces it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

Dialog {
    id: notice
    property string heading
    // The picture at the top, 56 × 56, centred.
    property alias badge: badgeSlot.data
    // The texts between the heading and the button, as wide as the notice.
    default property alias message: messageColumn.data
    property alias button: button
    // Room under the badge and over the button, beyond the spacing between the parts.
    property int headRoom: 0
    property int footRoom: 0
    property string accessibleName
    signal acknowledged

    modal: true
    focus: true
    // A dialog's title is what a reader announces; the notice shows its heading in its
    // content, so the dialog draws no title bar.
    title: notice.accessibleName
    header: null
    footer: null
    anchors.centerIn: parent
    width: 340
    padding: 24
    T.Overlay.modal: Rectangle { color: Qt.rgba(0.05, 0.06, 0.08, 0.62) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
    background: Rectangle {
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Theme.line
    }
    onOpened: button.forceActiveFocus(Qt.TabFocusReason)

    // The aliases above reach the parts by their ids, so the content is made with the notice
    // rather than deferred as a style's content would be.
    contentItem: Column { // qmllint disable deferred-property-id
        spacing: notice.spacing
        Item {
            id: badgeSlot
            width: parent.width
            height: 56
        }
        Item { width: 1; height: notice.headRoom }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.heading
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: Theme.title
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Column {
            id: messageColumn
            width: parent.width
            spacing: notice.spacing
        }
        Item { width: 1; height: notice.footRoom }
        KButton {
            id: button
            focus: true
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: 120
            onClicked: {
                notice.close()
                notice.acknowledged()
            }
        }
    }
}
