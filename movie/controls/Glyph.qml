// A vector glyph on a 24 × 24 grid, stroked in one colour.
import QtQuick

Canvas {
    id: glyph
    property string name
    property color color: Theme.text
    property real stroke: 2
    width: 16
    height: 16
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    Accessible.ignored: true
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.scale(width / 24, height / 24)
        ctx.strokeStyle = color
        ctx.fillStyle = color
        ctx.lineWidth = stroke
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (name) {
        case "add":
            ctx.moveTo(12, 5); ctx.lineTo(12, 19); ctx.moveTo(5, 12); ctx.lineTo(19, 12)
            break
        case "minus":
            ctx.moveTo(6, 12); ctx.lineTo(18, 12)
            break
        case "close":
            ctx.moveTo(6.5, 6.5); ctx.lineTo(17.5, 17.5); ctx.moveTo(17.5, 6.5); ctx.lineTo(6.5, 17.5)
            break
        case "trash":
            ctx.moveTo(4, 7); ctx.lineTo(20, 7)
            ctx.moveTo(9, 7); ctx.lineTo(9, 4.5); ctx.lineTo(15, 4.5); ctx.lineTo(15, 7)
            ctx.moveTo(6, 7); ctx.lineTo(7, 20); ctx.lineTo(17, 20); ctx.lineTo(18, 7)
            ctx.moveTo(10, 11); ctx.lineTo(10, 16); ctx.moveTo(14, 11); ctx.lineTo(14, 16)
            break
        case "clear":
            ctx.moveTo(4, 7); ctx.lineTo(14, 7); ctx.moveTo(4, 12); ctx.lineTo(11, 12)
            ctx.moveTo(4, 17); ctx.lineTo(9, 17)
            ctx.moveTo(14, 12); ctx.lineTo(20, 18); ctx.moveTo(20, 12); ctx.lineTo(14, 18)
            break
        case "help":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(9.2, 9.5)
            ctx.bezierCurveTo(9.4, 6.4, 14.8, 6.4, 14.8, 9.4)
            ctx.bezierCurveTo(14.8, 11.4, 12, 11.6, 12, 13.8)
            ctx.stroke(); ctx.beginPath()
            ctx.arc(12, 17, 1.2, 0, 2 * Math.PI); ctx.fill()
            return
        case "info":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(12, 11); ctx.lineTo(12, 17)
            ctx.stroke(); ctx.beginPath()
            ctx.arc(12, 7.6, 1.2, 0, 2 * Math.PI); ctx.fill()
            return
        case "files":
            ctx.moveTo(8, 6); ctx.lineTo(20, 6); ctx.moveTo(8, 12); ctx.lineTo(20, 12)
            ctx.moveTo(8, 18); ctx.lineTo(20, 18)
            ctx.stroke(); ctx.beginPath()
            ctx.arc(4.5, 6, 1.3, 0, 2 * Math.PI); ctx.fill(); ctx.beginPath()
            ctx.arc(4.5, 12, 1.3, 0, 2 * Math.PI); ctx.fill(); ctx.beginPath()
            ctx.arc(4.5, 18, 1.3, 0, 2 * Math.PI); ctx.fill()
            return
        case "folder":
            ctx.moveTo(3, 18.5); ctx.lineTo(3, 6); ctx.lineTo(9.5, 6); ctx.lineTo(11.5, 8.5)
            ctx.lineTo(21, 8.5); ctx.lineTo(21, 18.5); ctx.closePath()
            break
        case "wave":
            ctx.moveTo(3, 12); ctx.lineTo(3, 12); ctx.moveTo(6.5, 9); ctx.lineTo(6.5, 15)
            ctx.moveTo(10, 5); ctx.lineTo(10, 19); ctx.moveTo(13.5, 8); ctx.lineTo(13.5, 16)
            ctx.moveTo(17, 10); ctx.lineTo(17, 14); ctx.moveTo(20.5, 12); ctx.lineTo(20.5, 12)
            break
        case "note":
            ctx.moveTo(9, 17); ctx.lineTo(9, 5); ctx.lineTo(19, 3.5); ctx.lineTo(19, 15)
            ctx.stroke(); ctx.beginPath()
            ctx.ellipse(3.5, 14.5, 5.5, 5); ctx.fill(); ctx.beginPath()
            ctx.ellipse(13.5, 12.5, 5.5, 5); ctx.fill()
            return
        case "play":
            ctx.moveTo(8, 5); ctx.lineTo(19, 12); ctx.lineTo(8, 19); ctx.closePath()
            ctx.fill()
            return
        case "stop":
            ctx.rect(6.5, 6.5, 11, 11); ctx.fill()
            return
        case "check":
            ctx.moveTo(5, 12.5); ctx.lineTo(10, 17.5); ctx.lineTo(19, 7)
            break
        case "arrow":
            ctx.moveTo(4, 12); ctx.lineTo(19, 12); ctx.moveTo(14, 7); ctx.lineTo(19, 12)
            ctx.lineTo(14, 17)
            break
        case "drop":
            ctx.moveTo(12, 3); ctx.lineTo(12, 14); ctx.moveTo(7.5, 9.5); ctx.lineTo(12, 14)
            ctx.lineTo(16.5, 9.5)
            ctx.moveTo(3, 14); ctx.lineTo(3, 20); ctx.lineTo(21, 20); ctx.lineTo(21, 14)
            break
        case "chevron":
            ctx.moveTo(7, 10); ctx.lineTo(12, 15); ctx.lineTo(17, 10)
            break
        case "busy":
            ctx.arc(12, 12, 8, -Math.PI / 2, Math.PI)
            break
        }
        ctx.stroke()
    }
}
