// The visual language: colours, type sizes, corner radii and the pace of transitions that
// every part of the movie draws with.
pragma Singleton
import QtQuick

QtObject {
    readonly property color window: "#151920"
    readonly property color surface: "#1d222b"
    readonly property color raised: "#262c37"
    readonly property color hover: "#2d3441"
    readonly property color line: "#303745"
    readonly property color text: "#e9edf4"
    readonly property color dim: "#a3acbc"
    readonly property color faint: "#6f7a8c"
    readonly property color accent: "#3a7bf0"
    readonly property color accentHover: "#4b88f5"
    readonly property color accentPressed: "#2e67d1"
    readonly property color teal: "#27b39e"
    readonly property color focus: "#8cbcff"
    readonly property color danger: "#e0646a"
    readonly property color dangerHover: "#ea7479"
    readonly property color success: "#37c08f"
    readonly property int caption: 11
    readonly property int small: 12
    readonly property int body: 13
    readonly property int heading: 15
    readonly property int title: 18
    readonly property int radius: 6
    readonly property int cardRadius: 10
    readonly property int fast: 120
    // Where the face lies in the movie: the window shows the face alone, so nothing that floats
    // over the face (a list of options) may reach into the movie's rows above it.
    readonly property int faceLeft: 87
    readonly property int faceTop: 5
}
