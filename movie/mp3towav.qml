// The converter's movie: every control of the window surface. It honours the commands and
// variables of docs/movie-contract.md and nothing else: the program owns the list, the options
// and the queue; the movie shows them and announces changes.
//
// Geometry: the player places this document at (-87,-5) in a 624 × 517 window, so the visible
// face is the 580 × 455 rectangle at (87,5). Inside `face` the coordinates are the window's,
// which lets the layout meet the two native progress bars at (200,147) and (200,208), 283 × 11,
// shown over the movie while a conversion runs.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

Item {
    id: root
    width: 667
    height: 460

    // ---- Commands to the program -------------------------------------------------------
    signal fscommand(string command, string args)

    function send(command, args) {
        root.fscommand(command, args === undefined ? "" : String(args))
    }

    // ---- Variables, texts both ways ----------------------------------------------------
    property string wavAsOriginal: "false"
    property string wavNormalize: "true"
    property string wavNormalizeValue: "100"
    property string mp3Preset: "0"
    property string mp3Sampling: "7"
    property string mp3ChannelMode: "100"
    property string mp3EncoderQuality: "8"
    property string mp3CurrentBitrate: "8"
    property string mp3PresetText: ""
    property string mainToSameFolder: "True"
    property string test: ""
    property string mainOutPath: ""
    property string browseText: ""
    property string currItem: "-1"
    property string conversionComplete: ""
    property string overAllProgValue: "0"
    property string currFPV: "0"
    property QtObject mainData: QtObject {
        property string version: ""
        property string fileString: ""
        property string newListUpdate: ""
        property string clearList: ""
        property QtObject mp3Setting: QtObject {
            property QtObject noneOption: QtObject {
                property string presetValue: ""
                property QtObject bitrate: QtObject {
                    property string currCounter: ""
                }
            }
        }
    }

    // ---- The movie's own state ---------------------------------------------------------
    property bool busy: false
    property var files: []
    property int fileCount: 0
    property int page: 0 // 0 files, 1 output, 2 WAV, 3 MP3
    property int finishedCount: 0
    property bool dropping: false // local files are being dragged over the window
    readonly property int selectedRow: whole(currItem, -1)
    readonly property bool sameFolder: truth(mainToSameFolder)
    // The row being converted, from the two progress figures: overall = (k + p/100) / n × 100.
    readonly property int convertingRow: {
        if (!busy || fileCount === 0)
            return -1
        const overall = number(overAllProgValue, 0)
        const current = number(currFPV, 0)
        const row = Math.round((overall * fileCount - current) / 100)
        return Math.max(0, Math.min(fileCount - 1, row))
    }

    function number(text, otherwise) {
        const value = Number(text)
        return text === "" || isNaN(value) ? otherwise : value
    }
    function whole(text, otherwise) {
        return Math.round(number(text, otherwise))
    }
    function truth(text) {
        const lower = String(text).toLowerCase()
        if (lower === "true")
            return true
        if (lower === "false" || lower === "")
            return false
        return number(text, 0) !== 0
    }
    function baseName(path) {
        const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        return cut < 0 ? path : path.substring(cut + 1)
    }
    function folderOf(path) {
        const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        return cut <= 0 ? path.substring(0, cut + 1) : path.substring(0, cut)
    }
    function extensionOf(path) {
        const name = baseName(path)
        const dot = name.lastIndexOf(".")
        return dot < 0 ? "" : name.substring(dot + 1).toLowerCase()
    }
    function plural(count, one, many) {
        return count + " " + (count === 1 ? one : many)
    }

    // The window tells the movie while files are dragged over it; the drop itself goes to the
    // program's list.
    function dropHover(on) {
        dropping = on
    }

    // The program tells the movie of every variable it sets.
    function variableSet(name) {
        switch (name) {
        case "_root.mainData.newListUpdate":
            showList(mainData.fileString.length > 0 ? mainData.fileString.split("|") : [])
            break
        case "_root.mainData.clearList":
            showList([])
            break
        case "_root.conversionComplete":
            if (conversionComplete === "1")
                finished()
            break
        case "_root.mp3CurrentBitrate":
            // The slider's kbit/s text comes from the program.
            send("bitrateslider")
            break
        }
    }

    function showList(paths) {
        const keep = fileList.contentY
        files = paths
        fileCount = paths.length
        if (selectedRow >= fileCount)
            currItem = String(fileCount - 1)
        // The view starts again at the top when its model changes; keep the place instead.
        Qt.callLater(function () {
            fileList.contentY = Math.max(0, Math.min(keep, fileList.contentHeight - fileList.height))
        })
    }

    function select(row) {
        if (row < 0 || row >= fileCount)
            return
        currItem = String(row)
    }

    function startConversion() {
        if (busy || fileCount === 0)
            return
        goToPage(0)
        currFPV = "0"
        overAllProgValue = "0"
        busy = true
        send("startconversion")
    }
    function cancelConversion() {
        if (!busy)
            return
        busy = false
        send("cancel")
    }
    function finished() {
        finishedCount = fileCount
        busy = false
        doneNotice.open()
    }
    function removeSelected() {
        if (busy || selectedRow < 0 || selectedRow >= fileCount)
            return
        send("removefile")
    }
    function removeAll() {
        if (busy || fileCount === 0)
            return
        send("removeall")
    }
    function goToPage(index) {
        // While converting, the native bars lie over the list page: it stays in front.
        if (index === page || (busy && index !== 0))
            return
        if (page === 1)
            send("close_options")
        page = index
        // The writer's description as it stands now that the settings are in force.
        if (page === 3)
            send("presetupdated", mp3Preset)
    }
    function announceMp3() {
        send("mp3optionupdated")
        // The writer's description follows every change, custom settings included.
        send("presetupdated", mp3Preset)
    }

    // ---- The visual language -------------------------------------------------------------
    QtObject {
        id: theme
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
    }

    // ---- Components ------------------------------------------------------------------------

    // A vector glyph on a 24 × 24 grid, stroked in one colour.
    component Glyph: Canvas {
        id: glyph
        property string name
        property color color: theme.text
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

    // The ring that shows keyboard focus around a control.
    component FocusRing: Rectangle {
        property bool shown: false
        anchors.fill: parent
        anchors.margins: -3
        radius: theme.radius + 3
        color: "transparent"
        border.color: theme.focus
        border.width: 2
        visible: shown
        Accessible.ignored: true
    }

    // Buttons: primary (filled accent), danger (filled red), plain (raised), ghost (text only).
    component KButton: Button {
        id: button
        property string kind: "plain"
        property string glyph: ""
        property bool iconOnly: false
        readonly property color fill: {
            if (!enabled)
                return kind === "ghost" ? "transparent" : theme.raised
            switch (kind) {
            case "primary":
                return down ? theme.accentPressed : hovered ? theme.accentHover : theme.accent
            case "danger":
                return down ? "#c85157" : hovered ? theme.dangerHover : theme.danger
            case "ghost":
                return down ? theme.raised : hovered ? theme.hover : "transparent"
            default:
                return down ? theme.raised : hovered ? theme.hover : theme.raised
            }
        }
        readonly property color ink: !enabled ? theme.faint
                                   : (kind === "primary" || kind === "danger") ? "#ffffff"
                                   : theme.text
        implicitHeight: 32
        implicitWidth: iconOnly ? 32 : Math.max(76, contentItem.implicitWidth + leftPadding + rightPadding)
        leftPadding: iconOnly ? 0 : 14
        rightPadding: iconOnly ? 0 : 14
        font.pixelSize: theme.body
        font.weight: kind === "primary" || kind === "danger" ? Font.DemiBold : Font.Normal
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()
        contentItem: Item {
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
            radius: theme.radius
            color: button.fill
            border.width: button.kind === "plain" && button.enabled ? 1 : 0
            border.color: theme.line
            Behavior on color { ColorAnimation { duration: theme.fast } }
            FocusRing { shown: button.visualFocus }
        }
        ToolTip.visible: iconOnly && hovered
        ToolTip.delay: 600
        ToolTip.text: Accessible.name
    }

    // A tab of the page switcher.
    component KTab: AbstractButton {
        id: tab
        property int index
        property string glyph
        property string badge: ""
        checkable: false
        checked: root.page === index
        implicitHeight: 30
        implicitWidth: tabRow.implicitWidth + 24
        focusPolicy: Qt.StrongFocus
        font.pixelSize: theme.body
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: checked
        onClicked: root.goToPage(index)
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()
        contentItem: Item {
            Row {
                id: tabRow
                anchors.centerIn: parent
                spacing: 6
                Glyph {
                    name: tab.glyph
                    width: 15
                    height: 15
                    color: !tab.enabled ? theme.faint : tab.checked ? "#ffffff" : theme.dim
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: tab.text
                    font: tab.font
                    color: !tab.enabled ? theme.faint : tab.checked ? "#ffffff" : theme.dim
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    visible: tab.badge !== ""
                    height: 17
                    width: Math.max(17, badgeText.implicitWidth + 10)
                    radius: 8.5
                    color: tab.checked ? Qt.rgba(1, 1, 1, 0.22) : theme.hover
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: tab.badge
                        font.pixelSize: theme.caption
                        font.weight: Font.DemiBold
                        color: tab.checked ? "#ffffff" : theme.dim
                    }
                }
            }
        }
        background: Rectangle {
            radius: theme.radius
            color: tab.checked ? theme.accent : tab.hovered && tab.enabled ? theme.hover : "transparent"
            Behavior on color { ColorAnimation { duration: theme.fast } }
            FocusRing { shown: tab.visualFocus }
        }
    }

    component KRadio: RadioButton {
        id: radio
        property string detail: ""
        font.pixelSize: theme.body
        implicitHeight: detail === "" ? 28 : 44
        spacing: 10
        Accessible.name: text
        Accessible.description: detail
        autoExclusive: false
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()
        indicator: Rectangle {
            x: radio.leftPadding
            y: radio.detail === "" ? (radio.height - height) / 2 : 5
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.width: 2
            border.color: !radio.enabled ? theme.line : radio.checked ? theme.accent : theme.faint
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: radio.enabled ? theme.accent : theme.faint
                visible: radio.checked
            }
            FocusRing { shown: radio.visualFocus; radius: 12 }
        }
        contentItem: Column {
            leftPadding: radio.indicator.width + radio.spacing
            spacing: 2
            Text {
                text: radio.text
                font: radio.font
                color: radio.enabled ? theme.text : theme.faint
                height: 20
                verticalAlignment: Text.AlignVCenter
            }
            Text {
                visible: radio.detail !== ""
                text: radio.detail
                font.pixelSize: theme.small
                color: theme.faint
            }
        }
    }

    component KSwitch: Switch {
        id: toggle
        Keys.onEnterPressed: if (enabled) { toggle.toggle(); toggle.toggled() }
        font.pixelSize: theme.body
        spacing: 10
        Accessible.name: text
        Keys.onReturnPressed: if (enabled) { toggle.toggle(); toggle.toggled() }
        indicator: Rectangle {
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            width: 36
            height: 20
            radius: 10
            color: toggle.checked ? (toggle.enabled ? theme.accent : theme.line) : theme.raised
            border.width: toggle.checked ? 0 : 1
            border.color: theme.line
            Behavior on color { ColorAnimation { duration: theme.fast } }
            Rectangle {
                x: toggle.checked ? parent.width - width - 3 : 3
                y: 3
                width: 14
                height: 14
                radius: 7
                color: toggle.checked ? "#ffffff" : theme.dim
                Behavior on x { NumberAnimation { duration: theme.fast; easing.type: Easing.OutCubic } }
            }
            FocusRing { shown: toggle.visualFocus; radius: 13 }
        }
        contentItem: Text {
            leftPadding: toggle.indicator.width + toggle.spacing
            text: toggle.text
            font: toggle.font
            color: toggle.enabled ? theme.text : theme.faint
            verticalAlignment: Text.AlignVCenter
        }
    }

    component KSlider: Slider {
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
            color: theme.raised
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: slider.enabled ? theme.accent : theme.line
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 16
            height: 16
            radius: 8
            color: !slider.enabled ? theme.line : slider.pressed ? "#dfe6f3" : "#ffffff"
            border.width: slider.hovered && slider.enabled ? 3 : 0
            border.color: Qt.rgba(0.23, 0.48, 0.94, 0.55)
            FocusRing { shown: slider.visualFocus; radius: 11 }
        }
    }

    component KCombo: ComboBox {
        id: combo
        implicitHeight: 32
        font.pixelSize: theme.body
        Accessible.role: Accessible.ComboBox
        delegate: Component {
            ItemDelegate {
                id: option
                required property int index
                required property var modelData
                width: combo.popup.width - 8
                x: 4
                height: 28
                hoverEnabled: true
                highlighted: combo.highlightedIndex === index
                Accessible.name: modelData
                contentItem: Text {
                    text: option.modelData
                    font.pixelSize: theme.body
                    color: option.index === combo.currentIndex ? "#ffffff" : theme.text
                    leftPadding: 6
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: 4
                    color: option.index === combo.currentIndex ? theme.accent
                           : option.highlighted ? theme.hover : "transparent"
                }
            }
        }
        indicator: Glyph {
            name: "chevron"
            x: combo.width - width - 10
            y: (combo.height - height) / 2
            width: 14
            height: 14
            color: combo.enabled ? theme.dim : theme.faint
        }
        contentItem: Text {
            leftPadding: 12
            rightPadding: 30
            text: combo.displayText
            font: combo.font
            color: combo.enabled ? theme.text : theme.faint
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: theme.radius
            color: combo.enabled && (combo.hovered || combo.down) ? theme.hover : theme.raised
            border.width: 1
            border.color: combo.popup.visible ? theme.accent : theme.line
            FocusRing { shown: combo.visualFocus }
        }
        popup: Popup {
            y: combo.height + 4
            width: combo.width
            implicitHeight: Math.min(contentItem.implicitHeight + 8, 236)
            padding: 4
            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: combo.popup.visible ? combo.delegateModel : null
                currentIndex: combo.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }
            background: Rectangle {
                radius: theme.radius + 2
                color: theme.surface
                border.width: 1
                border.color: theme.line
            }
        }
    }

    component Card: Rectangle {
        radius: theme.cardRadius
        color: theme.surface
        border.width: 1
        border.color: theme.line
    }

    component Caption: Text {
        font.pixelSize: theme.caption
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: theme.faint
    }

    // A row of an options page: a label column and the control's column.
    component OptionRow: Item {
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
                font.pixelSize: theme.body
                color: theme.text
            }
            Text {
                id: rowHint
                visible: text !== ""
                font.pixelSize: theme.caption
                color: theme.faint
            }
        }
        Item {
            id: holder
            x: 160
            width: parent.width - 160
            height: parent.height
        }
    }

    // ---- The face --------------------------------------------------------------------------
    Item {
        id: face
        x: 87
        y: 5
        width: 580
        height: 455

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: theme.window
        }

        // Title area: a press anywhere in it that is not on a button moves the window.
        Item {
            id: titleBar
            objectName: "titleBar"
            width: parent.width
            height: 46

            MouseArea {
                objectName: "dragArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onPressed: root.send("drag")
            }
            Rectangle {
                id: mark
                x: 16
                y: 12
                width: 22
                height: 22
                radius: 6
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: theme.teal }
                    GradientStop { position: 1; color: "#2f64da" }
                }
                Glyph {
                    anchors.centerIn: parent
                    name: "wave"
                    width: 16
                    height: 16
                    color: "#ffffff"
                    stroke: 2.6
                }
            }
            Text {
                x: 48
                anchors.verticalCenter: mark.verticalCenter
                text: "Kestrova Converter"
                font.pixelSize: theme.heading
                font.weight: Font.DemiBold
                color: theme.text
                Accessible.role: Accessible.TitleBar
                Accessible.name: text
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: mark.verticalCenter
                spacing: 4
                KButton {
                    objectName: "helpButton"
                    kind: "ghost"; iconOnly: true; glyph: "help"
                    implicitWidth: 30; implicitHeight: 30
                    Accessible.name: "Help"
                    Accessible.description: "Open the manual"
                    onClicked: root.send("help")
                }
                KButton {
                    objectName: "aboutButton"
                    kind: "ghost"; iconOnly: true; glyph: "info"
                    implicitWidth: 30; implicitHeight: 30
                    Accessible.name: "About Kestrova Converter"
                    onClicked: { aboutBox.open(); root.send("about") }
                }
                Rectangle { width: 1; height: 18; color: theme.line; anchors.verticalCenter: parent.verticalCenter }
                KButton {
                    objectName: "minimiseButton"
                    kind: "ghost"; iconOnly: true; glyph: "minus"
                    implicitWidth: 30; implicitHeight: 30
                    Accessible.name: "Minimise"
                    onClicked: root.send("mini")
                }
                KButton {
                    id: quitButton
                    objectName: "quitButton"
                    kind: "ghost"; iconOnly: true; glyph: "close"
                    implicitWidth: 30; implicitHeight: 30
                    Accessible.name: "Quit"
                    Accessible.description: "Save the settings and close the converter"
                    onClicked: root.send("quit")
                    background: Rectangle {
                        radius: theme.radius
                        color: quitButton.down ? "#c85157" : quitButton.hovered ? theme.danger : "transparent"
                        FocusRing { shown: quitButton.visualFocus }
                    }
                }
            }
            Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: theme.line }
        }

        // Page switcher, and where the output goes.
        Row {
            id: tabs
            objectName: "tabs"
            x: 16
            y: 56
            spacing: 4
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Pages"
            KTab {
                objectName: "filesTab"; index: 0; text: "Files"; glyph: "files"
                badge: root.fileCount > 0 ? String(root.fileCount) : ""
                Accessible.name: "Files, " + root.plural(root.fileCount, "file", "files")
            }
            KTab {
                objectName: "outputTab"; index: 1; text: "Output"; glyph: "folder"
                enabled: !root.busy
            }
            KTab {
                objectName: "wavTab"; index: 2; text: "WAV"; glyph: "wave"
                enabled: !root.busy
                Accessible.name: "WAV options"
            }
            KTab {
                objectName: "mp3Tab"; index: 3; text: "MP3"; glyph: "note"
                enabled: !root.busy
                Accessible.name: "MP3 options"
            }
            function step(by) {
                const next = Math.max(0, Math.min(3, root.page + by))
                root.goToPage(next)
                tabs.children[root.page].forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onRightPressed: step(1)
            Keys.onLeftPressed: step(-1)
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 18
            y: 56
            height: 30
            spacing: 6
            Glyph {
                name: "folder"; width: 14; height: 14; color: theme.faint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "destinationSummary"
                anchors.verticalCenter: parent.verticalCenter
                // Whatever room the tabs leave, never more than 200.
                width: Math.min(implicitWidth, 200, face.width - 18 - tabs.x - tabs.width - 16 - 20)
                elide: Text.ElideMiddle
                font.pixelSize: theme.small
                color: theme.dim
                text: root.sameFolder ? "Next to the originals"
                      : root.mainOutPath !== "" ? root.mainOutPath : "No folder chosen"
                Accessible.name: "Output: " + text
            }
        }

        // ---- Files page --------------------------------------------------------------------
        Item {
            id: filesPage
            objectName: "filesPage"
            anchors.fill: parent
            visible: root.page === 0

            // Progress, laid out around the two native bars (window 200,147 and 200,208).
            Card {
                id: progressCard
                objectName: "progressCard"
                x: 16
                y: 100
                width: 548
                height: 134
                opacity: root.busy ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 160 } }
                Accessible.role: Accessible.ProgressBar
                Accessible.name: "Conversion progress"
                Accessible.description: overallText.text + " of the list"

                // Coordinates of this card's children are the window's minus (16,100).
                Column {
                    x: 16
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Row {
                        spacing: 6
                        Glyph {
                            id: spinner
                            name: "busy"; width: 14; height: 14; color: theme.teal; stroke: 2.6
                            anchors.verticalCenter: parent.verticalCenter
                            RotationAnimation on rotation {
                                running: root.busy; loops: Animation.Infinite
                                from: 0; to: 360; duration: 1000
                            }
                        }
                        Text {
                            text: "Converting"
                            font.pixelSize: theme.body
                            font.weight: Font.DemiBold
                            color: theme.text
                        }
                    }
                    Text {
                        objectName: "fileOfFiles"
                        text: root.convertingRow >= 0 ? (root.convertingRow + 1) + " of " + root.fileCount : ""
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        color: theme.text
                    }
                    Text {
                        text: root.fileCount === 1 ? "file" : "files"
                        font.pixelSize: theme.small
                        color: theme.faint
                    }
                }
                // Captions above the bars, percentages right of them.
                Text {
                    objectName: "currentFileName"
                    x: 200 - 16
                    y: 124 - 100
                    width: 283
                    text: root.convertingRow >= 0 ? root.baseName(root.files[root.convertingRow]) : ""
                    font.pixelSize: theme.body
                    font.weight: Font.DemiBold
                    color: theme.text
                    elide: Text.ElideMiddle
                }
                Rectangle { // the slot the bar sits in
                    x: 199 - 16; y: 146 - 100; width: 285; height: 13; radius: 3
                    color: theme.window; border.width: 1; border.color: theme.line
                }
                Text {
                    objectName: "currentPercent"
                    x: 494 - 16
                    width: 54
                    y: 152 - 100 - height / 2
                    horizontalAlignment: Text.AlignRight
                    text: Math.max(0, Math.min(100, root.whole(root.currFPV, 0))) + " %"
                    font.pixelSize: theme.body
                    font.weight: Font.DemiBold
                    color: theme.text
                }
                Text {
                    x: 200 - 16
                    y: 185 - 100
                    width: 283
                    text: "Whole list"
                    font.pixelSize: theme.body
                    color: theme.dim
                }
                Rectangle {
                    x: 199 - 16; y: 207 - 100; width: 285; height: 13; radius: 3
                    color: theme.window; border.width: 1; border.color: theme.line
                }
                Text {
                    id: overallText
                    objectName: "overallPercent"
                    x: 494 - 16
                    width: 54
                    y: 213 - 100 - height / 2
                    horizontalAlignment: Text.AlignRight
                    text: Math.floor(Math.max(0, Math.min(100, root.number(root.overAllProgValue, 0)))) + " %"
                    font.pixelSize: theme.body
                    font.weight: Font.DemiBold
                    color: theme.text
                }
            }

            Card {
                id: listCard
                x: 16
                width: 548
                y: root.busy ? 242 : 100
                height: 392 - y
                Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

                ListView {
                    id: fileList
                    objectName: "fileList"
                    anchors.fill: parent
                    anchors.margins: 5
                    clip: true
                    model: root.fileCount
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    currentIndex: -1
                    highlightFollowsCurrentItem: false
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.List
                    Accessible.name: "Files to convert"
                    Accessible.description: root.plural(root.fileCount, "file", "files")
                    ScrollBar.vertical: ScrollBar {
                        id: listScroll
                        policy: ScrollBar.AsNeeded
                        width: 10
                        contentItem: Rectangle {
                            implicitWidth: 6
                            radius: 3
                            visible: listScroll.size < 1.0
                            color: listScroll.pressed ? theme.dim : theme.faint
                            opacity: listScroll.active ? 0.9 : 0.45
                        }
                    }
                    // The row being converted stays in sight.
                    readonly property int followRow: root.convertingRow
                    onFollowRowChanged: if (followRow >= 0) positionViewAtIndex(followRow, ListView.Contain)
                    Keys.onDeletePressed: root.removeSelected()
                    Keys.onSpacePressed: if (currentIndex < 0) root.select(0)
                    Keys.onDownPressed: (event) => {
                        if (root.selectedRow < 0) root.select(0)
                        else root.select(Math.min(root.fileCount - 1, root.selectedRow + 1))
                        positionViewAtIndex(root.selectedRow, ListView.Contain)
                    }
                    Keys.onUpPressed: (event) => {
                        root.select(Math.max(0, root.selectedRow - 1))
                        positionViewAtIndex(root.selectedRow, ListView.Contain)
                    }
                    Keys.onPressed: (event) => {
                        const page = Math.max(1, Math.floor(height / 40) - 1)
                        let row = -2
                        if (event.key === Qt.Key_Home) row = 0
                        else if (event.key === Qt.Key_End) row = root.fileCount - 1
                        else if (event.key === Qt.Key_PageDown) row = Math.min(root.fileCount - 1, root.selectedRow + page)
                        else if (event.key === Qt.Key_PageUp) row = Math.max(0, root.selectedRow - page)
                        if (row === -2)
                            return
                        root.select(row)
                        positionViewAtIndex(row, ListView.Contain)
                        event.accepted = true
                    }

                    delegate: Rectangle {
                        id: rowItem
                        required property int index
                        readonly property string path: root.files[index] !== undefined ? root.files[index] : ""
                        readonly property bool toMp3: root.extensionOf(path) === "wav"
                        readonly property bool selected: index === root.selectedRow
                        readonly property int phase: root.convertingRow < 0 ? 0
                                                     : index < root.convertingRow ? 1
                                                     : index === root.convertingRow ? 2 : 3
                        width: ListView.view.width - 10
                        height: 40
                        radius: 6
                        color: selected ? Qt.rgba(0.23, 0.48, 0.94, 0.22)
                               : rowMouse.containsMouse ? theme.raised : "transparent"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: root.baseName(path)
                        Accessible.selected: selected
                        Accessible.description: toMp3 ? "to MP3" : "to WAV"

                        Rectangle {
                            visible: rowItem.selected
                            x: 0; y: 8; width: 3; height: 24; radius: 1.5
                            color: theme.accent
                        }
                        Rectangle {
                            x: 10
                            y: 6
                            width: 28
                            height: 28
                            radius: 7
                            color: rowItem.toMp3 ? Qt.rgba(0.15, 0.70, 0.62, 0.16) : Qt.rgba(0.23, 0.48, 0.94, 0.16)
                            Glyph {
                                anchors.centerIn: parent
                                name: rowItem.toMp3 ? "wave" : "note"
                                width: 15; height: 15
                                color: rowItem.toMp3 ? theme.teal : theme.accentHover
                            }
                        }
                        Text {
                            x: 48
                            y: 4
                            width: pill.x - 48 - 10
                            text: root.baseName(rowItem.path)
                            font.pixelSize: theme.body
                            font.weight: rowItem.selected ? Font.DemiBold : Font.Normal
                            color: rowItem.phase === 1 ? theme.dim : theme.text
                            elide: Text.ElideMiddle
                        }
                        Text {
                            x: 48
                            y: 21
                            width: pill.x - 48 - 10
                            text: root.folderOf(rowItem.path)
                            font.pixelSize: theme.caption
                            color: theme.faint
                            elide: Text.ElideMiddle
                        }
                        // What becomes of the file, or where the run is.
                        Rectangle {
                            id: pill
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            height: 20
                            width: pillRow.implicitWidth + 14
                            radius: 10
                            color: rowItem.phase === 2 ? theme.accent
                                   : rowItem.phase === 1 ? Qt.rgba(0.22, 0.75, 0.56, 0.16) : theme.raised
                            Row {
                                id: pillRow
                                anchors.centerIn: parent
                                spacing: 4
                                Glyph {
                                    name: rowItem.phase === 1 ? "check" : "arrow"
                                    width: 11; height: 11; stroke: 2.6
                                    color: rowItem.phase === 2 ? "#ffffff" : rowItem.phase === 1 ? theme.success : theme.dim
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: rowItem.phase === 1 ? "Done" : rowItem.phase === 2 ? "Converting"
                                          : rowItem.toMp3 ? "MP3" : "WAV"
                                    font.pixelSize: theme.caption
                                    font.weight: Font.DemiBold
                                    color: rowItem.phase === 2 ? "#ffffff" : rowItem.phase === 1 ? theme.success : theme.dim
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                root.select(rowItem.index)
                                fileList.forceActiveFocus(Qt.MouseFocusReason)
                            }
                        }
                    }
                }
                FocusRing {
                    shown: fileList.activeFocus
                    anchors.margins: -2
                    radius: theme.cardRadius + 1
                }

                // The invitation, in the lower part of the card: the native bars never cover
                // it.
                Item {
                    id: invitation
                    objectName: "invitation"
                    anchors.fill: parent
                    visible: root.fileCount === 0
                    Rectangle { // the drop zone
                        anchors.fill: parent
                        anchors.margins: 12
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.015)
                        border.width: 1
                        border.color: theme.line
                    }
                    Rectangle {
                        x: (parent.width - width) / 2
                        y: 54
                        width: 72
                        height: 72
                        radius: 36
                        color: Qt.rgba(0.23, 0.48, 0.94, 0.12)
                        Glyph {
                            anchors.centerIn: parent
                            name: "drop"
                            width: 34; height: 34
                            color: theme.accentHover
                            stroke: 1.8
                        }
                    }
                    Column {
                        y: 140
                        width: parent.width
                        spacing: 6
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: "Drop WAV or MP3 files here"
                            font.pixelSize: theme.title
                            font.weight: Font.DemiBold
                            color: theme.text
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: "or use Add files… below, which also takes MP2, MP1 and MPG files"
                            font.pixelSize: theme.body
                            color: theme.dim
                        }
                        Item { width: 1; height: 8 }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 10
                            Repeater {
                                model: [["WAV", "MP3"], ["MP3 · MP2 · MP1 · MPG", "WAV"]]
                                delegate: Rectangle {
                                    required property var modelData
                                    height: 26
                                    width: chip.implicitWidth + 20
                                    radius: 13
                                    color: theme.raised
                                    Row {
                                        id: chip
                                        anchors.centerIn: parent
                                        spacing: 6
                                        Text { text: modelData[0]; font.pixelSize: theme.small; color: theme.dim; anchors.verticalCenter: parent.verticalCenter }
                                        Glyph { name: "arrow"; width: 12; height: 12; color: theme.faint; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: modelData[1]; font.pixelSize: theme.small; font.weight: Font.DemiBold; color: theme.text; anchors.verticalCenter: parent.verticalCenter }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // ---- Options pages: a heading and a card of rows -----------------------------------
        Item {
            id: outputPage
            objectName: "outputPage"
            anchors.fill: parent
            visible: root.page === 1

            Text {
                x: 20; y: 100
                text: "Where converted files go"
                font.pixelSize: theme.title; font.weight: Font.DemiBold; color: theme.text
            }
            Text {
                x: 20; y: 126; width: 540
                text: "Each file keeps its name and takes the new extension: song.wav becomes song.mp3."
                font.pixelSize: theme.small; color: theme.dim; elide: Text.ElideRight
            }
            Card {
                x: 16; y: 152; width: 548; height: 170
                Column {
                    x: 18; y: 14
                    width: parent.width - 36
                    spacing: 6
                                        KRadio {
                        id: sameFolderRadio
                        objectName: "sameFolderRadio"
                        text: "Next to each original"
                        detail: "The new file goes into the folder its original came from"
                        checked: root.sameFolder
                        onClicked: {
                            root.mainToSameFolder = "True"
                            root.send("mainoption")
                            checked = Qt.binding(() => root.sameFolder)
                        }
                    }
                    KRadio {
                        id: folderRadio
                        objectName: "folderRadio"
                        text: "All in one folder"
                        detail: "Every new file goes into the folder below"
                        checked: !root.sameFolder
                        onClicked: {
                            root.mainToSameFolder = "False"
                            root.send("mainoption")
                            checked = Qt.binding(() => !root.sameFolder)
                        }
                    }
                    Row {
                        x: 28
                        spacing: 8
                        Rectangle {
                            width: 360; height: 32; radius: theme.radius
                            color: theme.window
                            border.width: 1; border.color: theme.line
                            opacity: root.sameFolder ? 0.55 : 1
                            Glyph {
                                x: 10; anchors.verticalCenter: parent.verticalCenter
                                name: "folder"; width: 15; height: 15; color: theme.faint
                            }
                            Text {
                                objectName: "outputFolderText"
                                x: 32; width: parent.width - 42
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.mainOutPath !== "" ? root.mainOutPath : "No folder chosen yet"
                                font.pixelSize: theme.body
                                color: root.mainOutPath !== "" ? theme.text : theme.faint
                                elide: Text.ElideMiddle
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Output folder: " + text
                            }
                        }
                        KButton {
                            objectName: "browseButton"
                            text: "Browse…"
                            Accessible.name: "Browse for the output folder"
                            enabled: !root.sameFolder
                            onClicked: root.send("browse")
                        }
                    }
                }
            }
            Row {
                x: 20; y: 338
                spacing: 10
                Glyph { name: "info"; width: 16; height: 16; color: theme.faint; stroke: 1.8 }
                Text {
                    width: 520
                    wrapMode: Text.WordWrap
                    text: "When a file of that name is already there, you are asked before it is replaced."
                    font.pixelSize: theme.small; color: theme.dim
                }
            }
        }

        Item {
            id: wavPage
            objectName: "wavPage"
            anchors.fill: parent
            visible: root.page === 2

            Text {
                x: 20; y: 100
                text: "WAV files made from MP3"
                font.pixelSize: theme.title; font.weight: Font.DemiBold; color: theme.text
            }
            Text {
                x: 20; y: 126; width: 540
                text: "For MP3, MP2, MP1 and MPG files in the list."
                font.pixelSize: theme.small; color: theme.dim
            }
            Card {
                x: 16; y: 152; width: 548; height: wavColumn.implicitHeight + 24
                Column {
                    id: wavColumn
                    x: 18; y: 12
                    width: parent.width - 36
                    Caption { text: "FORMAT"; height: 22; verticalAlignment: Text.AlignVCenter }
                                        KRadio {
                        objectName: "originalFormatRadio"
                        text: "Keep the original format"
                        detail: "Same sampling rate and channels as the input"
                        checked: root.truth(root.wavAsOriginal)
                        onClicked: {
                            root.wavAsOriginal = "true"
                            root.send("wavoptionupdated")
                            checked = Qt.binding(() => root.truth(root.wavAsOriginal))
                        }
                    }
                    KRadio {
                        objectName: "cdFormatRadio"
                        text: "CD format"
                        detail: "44.1 kHz, 16-bit, stereo: plays on every CD burner and player"
                        checked: !root.truth(root.wavAsOriginal)
                        onClicked: {
                            root.wavAsOriginal = "false"
                            root.send("wavoptionupdated")
                            checked = Qt.binding(() => !root.truth(root.wavAsOriginal))
                        }
                    }
                    Item { width: 1; height: 8 }
                    Rectangle { width: parent.width; height: 1; color: theme.line }
                    Item { width: 1; height: 8 }
                    Caption { text: "VOLUME"; height: 22; verticalAlignment: Text.AlignVCenter }
                    Item {
                        width: parent.width
                        height: 36
                        KSwitch {
                            id: normaliseSwitch
                            objectName: "normaliseSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Normalise"
                            Accessible.description: "Scale each file so that its loudest peak reaches the level"
                            checked: root.truth(root.wavNormalize)
                            onToggled: {
                                root.wavNormalize = checked ? "true" : "false"
                                root.send("wavoptionupdated")
                                checked = Qt.binding(() => root.truth(root.wavNormalize))
                            }
                        }
                        Text {
                            x: 150
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Peak level"
                            font.pixelSize: theme.body
                            color: normaliseSwitch.checked ? theme.dim : theme.faint
                        }
                        KSlider {
                            id: levelSlider
                            objectName: "levelSlider"
                            x: 230
                            width: 220
                            anchors.verticalCenter: parent.verticalCenter
                            from: 1; to: 100
                            enabled: normaliseSwitch.checked
                            value: root.whole(root.wavNormalizeValue, 100)
                            Accessible.name: "Normalisation level"
                            onMoved: {
                                root.wavNormalizeValue = String(Math.round(value))
                                if (!pressed)
                                    root.send("wavoptionupdated")
                                value = Qt.binding(() => root.whole(root.wavNormalizeValue, 100))
                            }
                            onPressedChanged: if (!pressed) root.send("wavoptionupdated")
                        }
                        Text {
                            objectName: "levelText"
                            x: 462
                            width: 48
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignRight
                            text: root.whole(root.wavNormalizeValue, 100) + " %"
                            font.pixelSize: theme.body
                            font.weight: Font.DemiBold
                            color: normaliseSwitch.checked ? theme.text : theme.faint
                        }
                    }
                }
            }
        }

        Item {
            id: mp3Page
            objectName: "mp3Page"
            anchors.fill: parent
            visible: root.page === 3
            readonly property bool custom: root.whole(root.mp3Preset, 0) <= 0

            Text {
                x: 20; y: 100
                text: "MP3 files made from WAV"
                font.pixelSize: theme.title; font.weight: Font.DemiBold; color: theme.text
            }
            Text {
                objectName: "presetText"
                x: 20; y: 126; width: 540
                text: root.mp3PresetText !== "" ? "The encoder will write: " + root.mp3PresetText : ""
                font.pixelSize: theme.small; color: theme.dim; elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Card {
                x: 16; y: 152; width: 548; height: 240
                Column {
                    x: 18; y: 10
                    width: parent.width - 36
                    OptionRow {
                        label: "Preset"
                        KCombo {
                            objectName: "presetCombo"
                            width: 250
                            anchors.verticalCenter: parent.verticalCenter
                            model: ["Custom settings", "Medium", "Standard", "Extreme", "Insane",
                                    "Average 128 kbit/s", "Average 192 kbit/s"]
                            currentIndex: Math.max(0, Math.min(6, root.whole(root.mp3Preset, 0)))
                            Accessible.name: "Preset"
                            onActivated: (index) => {
                                root.mp3Preset = String(index)
                                root.announceMp3()
                                currentIndex = Qt.binding(() => Math.max(0, Math.min(6, root.whole(root.mp3Preset, 0))))
                            }
                        }
                    }
                    OptionRow {
                        label: "Sampling rate"
                        KCombo {
                            objectName: "samplingCombo"
                            width: 250
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: mp3Page.custom
                            model: ["8 kHz", "11.025 kHz", "12 kHz", "16 kHz", "22.05 kHz",
                                    "24 kHz", "32 kHz", "44.1 kHz", "48 kHz"]
                            currentIndex: root.whole(root.mp3Sampling, -1)
                            Accessible.name: "Sampling rate"
                            onActivated: (index) => {
                                root.mp3Sampling = String(index)
                                root.announceMp3()
                                currentIndex = Qt.binding(() => root.whole(root.mp3Sampling, -1))
                            }
                        }
                    }
                    OptionRow {
                        label: "Bit rate"
                        KSlider {
                            id: bitrateSlider
                            objectName: "bitrateSlider"
                            width: 250
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: mp3Page.custom
                            from: 0; to: 14
                            value: Math.abs(root.whole(root.mp3CurrentBitrate, 8))
                            Accessible.name: "Bit rate"
                            Accessible.description: bitrateText.text
                            onMoved: {
                                root.mp3CurrentBitrate = String(Math.round(value))
                                root.send("bitrateslider")
                                if (!pressed)
                                    root.announceMp3()
                                value = Qt.binding(() => Math.abs(root.whole(root.mp3CurrentBitrate, 8)))
                            }
                            onPressedChanged: if (!pressed) root.announceMp3()
                        }
                        Text {
                            id: bitrateText
                            objectName: "bitrateText"
                            x: 262
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.mainData.mp3Setting.noneOption.bitrate.currCounter !== ""
                                  ? root.mainData.mp3Setting.noneOption.bitrate.currCounter + " kbit/s" : ""
                            font.pixelSize: theme.body
                            font.weight: Font.DemiBold
                            color: mp3Page.custom ? theme.text : theme.faint
                        }
                    }
                    OptionRow {
                        label: "Channels"
                        KCombo {
                            objectName: "channelCombo"
                            width: 250
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: mp3Page.custom
                            model: ["Mono", "Stereo", "Joint stereo", "Dual channel", "Encoder's choice"]
                            currentIndex: {
                                const mode = root.whole(root.mp3ChannelMode, 100)
                                return mode >= 0 && mode <= 3 ? mode : 4
                            }
                            Accessible.name: "Channel mode"
                            onActivated: (index) => {
                                const before = root.whole(root.mp3ChannelMode, 100)
                                root.mp3ChannelMode = index < 4 ? String(index)
                                                    : before >= 0 && before <= 3 ? "100" : root.mp3ChannelMode
                                root.announceMp3()
                                currentIndex = Qt.binding(() => {
                                    const mode = root.whole(root.mp3ChannelMode, 100)
                                    return mode >= 0 && mode <= 3 ? mode : 4
                                })
                            }
                        }
                    }
                    OptionRow {
                        label: "Encoder quality"
                        hint: "Higher is better and slower"
                        KSlider {
                            id: qualitySlider
                            objectName: "qualitySlider"
                            width: 250
                            anchors.verticalCenter: parent.verticalCenter
                            from: 0; to: 9
                            value: root.whole(root.mp3EncoderQuality, 8)
                            Accessible.name: "Encoder quality"
                            Accessible.description: qualityText.text
                            onMoved: {
                                root.mp3EncoderQuality = String(Math.round(value))
                                if (!pressed)
                                    root.announceMp3()
                                value = Qt.binding(() => root.whole(root.mp3EncoderQuality, 8))
                            }
                            onPressedChanged: if (!pressed) root.announceMp3()
                        }
                        Text {
                            id: qualityText
                            objectName: "qualityText"
                            x: 262
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property int q: root.whole(root.mp3EncoderQuality, 8)
                            text: q + (q >= 7 ? "  ·  best" : q >= 4 ? "  ·  balanced" : "  ·  fast")
                            font.pixelSize: theme.body
                            font.weight: Font.DemiBold
                            color: theme.text
                        }
                    }
                }
            }
        }

        // ---- Footer: the list's actions and the run -------------------------------------
        Rectangle { x: 0; y: 400; width: parent.width; height: 1; color: theme.line }
        Row {
            x: 16
            y: 411
            spacing: 8
            visible: root.page === 0
            KButton {
                objectName: "addButton"
                text: "Add files…"
                glyph: "add"
                focus: true
                Accessible.name: "Add files"
                onClicked: root.send("addfile")
            }
            KButton {
                objectName: "removeButton"
                text: "Remove"
                glyph: "trash"
                enabled: !root.busy && root.selectedRow >= 0 && root.selectedRow < root.fileCount
                Accessible.name: "Remove the selected file"
                onClicked: root.removeSelected()
            }
            KButton {
                objectName: "clearButton"
                text: "Clear list"
                glyph: "clear"
                enabled: !root.busy && root.fileCount > 0
                Accessible.name: "Remove all files"
                onClicked: root.removeAll()
            }
        }
        Text {
            x: 20
            y: 428 - height / 2
            visible: root.page !== 0
            text: "Changes apply to the next file converted."
            font.pixelSize: theme.small
            color: theme.faint
        }
        KButton {
            objectName: "convertButton"
            x: 564 - width
            y: 411
            implicitWidth: 132
            visible: !root.busy
            kind: "primary"
            glyph: "play"
            text: root.fileCount > 1 ? "Convert all" : "Convert"
            enabled: root.fileCount > 0
            Accessible.name: "Convert the list"
            onClicked: root.startConversion()
        }
        KButton {
            objectName: "cancelButton"
            x: 564 - width
            y: 411
            implicitWidth: 132
            visible: root.busy
            kind: "danger"
            glyph: "stop"
            text: "Cancel"
            Accessible.name: "Cancel the conversion"
            onClicked: root.cancelConversion()
        }
    }

    // While files are dragged over the window: the whole face invites the drop.
    Rectangle {
        objectName: "dropOverlay"
        parent: face
        anchors.fill: parent
        z: 100
        radius: 14
        visible: opacity > 0
        opacity: root.dropping ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        color: Qt.rgba(0.10, 0.12, 0.16, 0.86)
        border.width: 2
        border.color: theme.accent
        Column {
            anchors.centerIn: parent
            spacing: 10
            Glyph {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "drop"
                width: 40; height: 40
                color: theme.accentHover
                stroke: 1.8
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.busy ? "Drop to add to this run" : "Drop to add to the list"
                font.pixelSize: theme.title
                font.weight: Font.DemiBold
                color: theme.text
            }
        }
    }

    // ---- Notices -------------------------------------------------------------------------
    component Notice: Popup {
        id: notice
        parent: face
        modal: true
        focus: true
        anchors.centerIn: parent
        width: 340
        padding: 24
        T.Overlay.modal: Rectangle { color: Qt.rgba(0.05, 0.06, 0.08, 0.62) }
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
        background: Rectangle {
            radius: 14
            color: theme.surface
            border.width: 1
            border.color: theme.line
        }
    }

    Notice {
        id: doneNotice
        objectName: "doneNotice"
        closePolicy: Popup.NoAutoClose
        onOpened: doneOk.forceActiveFocus(Qt.TabFocusReason)
        contentItem: Column {
            spacing: 8
            Accessible.role: Accessible.AlertMessage
            Accessible.name: "Conversion finished"
            Accessible.description: doneText.text
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56; radius: 28
                color: Qt.rgba(0.22, 0.75, 0.56, 0.16)
                Glyph { anchors.centerIn: parent; name: "check"; width: 30; height: 30; color: theme.success; stroke: 2.4 }
            }
            Item { width: 1; height: 4 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Finished"
                font.pixelSize: theme.title
                font.weight: Font.DemiBold
                color: theme.text
            }
            Text {
                id: doneText
                objectName: "doneText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.plural(root.finishedCount, "file", "files") + " processed. "
                      + (root.sameFolder ? "The new files are next to their originals."
                                         : "The new files are in " + root.mainOutPath + ".")
                      + " Any file that could not be converted was named on the way."
                font.pixelSize: theme.body
                color: theme.dim
            }
            Item { width: 1; height: 8 }
            KButton {
                id: doneOk
                focus: true
                objectName: "doneOkButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: 120
                kind: "primary"
                text: "OK"
                Accessible.name: "OK"
                onClicked: {
                    doneNotice.close()
                    root.conversionComplete = ""
                    root.send("userpressok")
                }
            }
        }
    }

    Notice {
        id: aboutBox
        objectName: "aboutBox"
        closePolicy: Popup.CloseOnEscape
        onOpened: aboutClose.forceActiveFocus(Qt.TabFocusReason)
        contentItem: Column {
            spacing: 6
            Accessible.role: Accessible.Dialog
            Accessible.name: "About Kestrova Converter"
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56; radius: 14
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: theme.teal }
                    GradientStop { position: 1; color: "#2f64da" }
                }
                Glyph { anchors.centerIn: parent; name: "wave"; width: 36; height: 36; color: "#ffffff"; stroke: 2.4 }
            }
            Item { width: 1; height: 6 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Kestrova Converter"
                font.pixelSize: theme.title
                font.weight: Font.DemiBold
                color: theme.text
            }
            Text {
                objectName: "versionText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.mainData.version !== "" ? "Version " + root.mainData.version : " "
                font.pixelSize: theme.body
                color: theme.dim
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Turns WAV into MP3, and MP3, MP2, MP1 and MPG audio into WAV."
                font.pixelSize: theme.small
                color: theme.faint
            }
            Item { width: 1; height: 10 }
            KButton {
                id: aboutClose
                focus: true
                objectName: "aboutCloseButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: 120
                text: "Close"
                onClicked: aboutBox.close()
            }
        }
    }
}
