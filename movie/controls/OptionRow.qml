// A row of an options page: a label column and the control's column.
import QtQuick

Item {
    property alias label: rowLabel.text
    property alias hint: rowHint.text
    default property alias control: holder.data
    width: parent ? parent.width : 0
    height: 44
    Column {
        x: 0
        width: 150
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: rowLabel
            font.pixelSize: Theme.body
            color: Theme.text
        }
        Text {
            id: rowHint
            visible: text !== ""
            font.pixelSize: Theme.caption
            color: Theme.faint
        }
    }
    Item {
        id: holder
        x: 160
        width: parent.width - 160
        height: parent.height
    }
}
