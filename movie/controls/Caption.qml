// The small capitals above a group of rows.
import QtQuick

Text {
    font.pixelSize: Theme.caption
    font.weight: Font.DemiBold
    font.letterSpacing: 0.6
    color: Theme.faint
}
