// The raised panel that groups a page's content.
import QtQuick

Rectangle {
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: 1
    border.color: Theme.line
}
