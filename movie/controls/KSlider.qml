// A slider on a thin track, one step at a time.
import QtQuick
import QtQuick.Controls.Basic

Slider {
    id: slider
    implicitHeight: 28
    leftPadding: 0
    rightPadding: 0
    stepSize: 1
    snapMode: Slider.SnapAlways
    Accessible.role: Accessible.Slider
    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Theme.raised
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.enabled ? Theme.accent : Theme.line
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 16
        height: 16
        radius: 8
        color: !slider.enabled ? Theme.line : slider.pressed ? "#dfe6f3" : "#ffffff"
        border.width: slider.hovered && slider.enabled ? 3 : 0
        border.color: Qt.rgba(0.23, 0.48, 0.94, 0.55)
        FocusRing { shown: slider.visualFocus; radius: 11 }
    }
}
