// A drop-down list of choices.
import QtQuick
import QtQuick.Controls.Basic

ComboBox {
    id: combo
    implicitHeight: 32
    font.pixelSize: Theme.body
    Accessible.role: Accessible.ComboBox
    delegate: Component {
        ItemDelegate {
            id: option
            required property int index
            required property var modelData
            // The box, for the bindings below, which qmllint checks through this typed property:
            // this version's qmllint does not see the box's id from inside a delegate, though the
            // engine does.
            readonly property ComboBox box: combo // qmllint disable unqualified
            width: option.box.popup.width - 8
            x: 4
            height: 28
            hoverEnabled: true
            highlighted: option.box.highlightedIndex === index
            Accessible.name: modelData
            contentItem: Text {
                text: option.modelData
                font.pixelSize: Theme.body
                color: option.index === option.box.currentIndex ? "#ffffff" : Theme.text
                leftPadding: 6
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 4
                color: option.index === option.box.currentIndex ? Theme.accent
                       : option.highlighted ? Theme.hover : "transparent"
            }
        }
    }
    indicator: Glyph {
        name: "chevron"
        x: combo.width - width - 10
        y: (combo.height - height) / 2
        width: 14
        height: 14
        color: combo.enabled ? Theme.dim : Theme.faint
    }
    contentItem: Text {
        leftPadding: 12
        rightPadding: 30
        text: combo.displayText
        font: combo.font
        color: combo.enabled ? Theme.text : Theme.faint
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.radius
        color: combo.enabled && (combo.hovered || combo.down) ? Theme.hover : Theme.raised
        border.width: 1
        border.color: combo.popup.visible ? Theme.accent : Theme.line
        FocusRing { shown: combo.visualFocus }
    }
    popup: Popup {
        y: combo.height + 4
        width: combo.width
        // Every option at once. Below the box, or above it when there is no room below; when
        // neither side has room, the list stays inside the face over the box itself rather than
        // rising past the window's top.
        implicitHeight: contentItem.implicitHeight + 8
        topMargin: Theme.faceTop + 8
        bottomMargin: 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: combo.popup.visible ? combo.delegateModel : null
            currentIndex: combo.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: Theme.radius + 2
            color: Theme.surface
            border.width: 1
            border.color: Theme.line
        }
    }
}
