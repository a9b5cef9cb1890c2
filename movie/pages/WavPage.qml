// The options of the WAV files made from MP3.
import QtQuick
import Kestrova.Controls

Item {
    id: wavPage
    // The movie's root: its variables, state and functions.
    required property Movie movie
    objectName: "wavPage"
    anchors.fill: parent
    visible: wavPage.movie.page === 2

    Text {
        x: 20; y: 100
        text: "WAV files made from MP3"
        font.pixelSize: Theme.title; font.weight: Font.DemiBold; color: Theme.text
    }
    Text {
        x: 20; y: 126; width: 540
        text: "For MP3, MP2, MP1 and MPG files in the list."
        font.pixelSize: Theme.small; color: Theme.dim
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
                checked: wavPage.movie.truth(wavPage.movie.wavAsOriginal)
                onClicked: {
                    wavPage.movie.wavAsOriginal = "true"
                    wavPage.movie.send("wavoptionupdated")
                    checked = Qt.binding(() => wavPage.movie.truth(wavPage.movie.wavAsOriginal))
                }
            }
            KRadio {
                objectName: "cdFormatRadio"
                text: "CD format"
                detail: "44.1 kHz, 16-bit, stereo: plays on every CD burner and player"
                checked: !wavPage.movie.truth(wavPage.movie.wavAsOriginal)
                onClicked: {
                    wavPage.movie.wavAsOriginal = "false"
                    wavPage.movie.send("wavoptionupdated")
                    checked = Qt.binding(() => !wavPage.movie.truth(wavPage.movie.wavAsOriginal))
                }
            }
            Item { width: 1; height: 8 }
            Rectangle { width: parent.width; height: 1; color: Theme.line }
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
                    Accessible.description: normaliseHint.text
                    checked: wavPage.movie.truth(wavPage.movie.wavNormalize)
                    onToggled: {
                        wavPage.movie.wavNormalize = checked ? "true" : "false"
                        wavPage.movie.send("wavoptionupdated")
                        checked = Qt.binding(() => wavPage.movie.truth(wavPage.movie.wavNormalize))
                    }
                }
                KCombo {
                    id: normaliseCombo
                    objectName: "normaliseCombo"
                    // To a peak level (the first choice) or to a loudness.
                    readonly property bool loudness: wavPage.movie.truth(wavPage.movie.wavLoudness)
                    x: 124
                    width: 132
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: normaliseSwitch.checked
                    model: ["Peak level", "Loudness"]
                    currentIndex: loudness ? 1 : 0
                    Accessible.name: "Normalise to"
                    onActivated: (index) => {
                        wavPage.movie.wavLoudness = index === 1 ? "true" : "false"
                        wavPage.movie.send("wavoptionupdated")
                        currentIndex = Qt.binding(() => normaliseCombo.loudness ? 1 : 0)
                    }
                }
                KSlider {
                    id: levelSlider
                    objectName: "levelSlider"
                    x: 268
                    width: 168
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !normaliseCombo.loudness
                    from: 1; to: 100
                    enabled: normaliseSwitch.checked
                    value: wavPage.movie.whole(wavPage.movie.wavNormalizeValue, 100)
                    Accessible.name: "Normalisation level"
                    onMoved: {
                        wavPage.movie.wavNormalizeValue = String(Math.round(value))
                        if (!pressed)
                            wavPage.movie.send("wavoptionupdated")
                        value = Qt.binding(() => wavPage.movie.whole(wavPage.movie.wavNormalizeValue, 100))
                    }
                    onPressedChanged: if (!pressed) wavPage.movie.send("wavoptionupdated")
                }
                KSlider {
                    id: loudnessSlider
                    objectName: "loudnessSlider"
                    x: 268
                    width: 168
                    anchors.verticalCenter: parent.verticalCenter
                    visible: normaliseCombo.loudness
                    from: -30; to: -5
                    enabled: normaliseSwitch.checked
                    value: wavPage.movie.whole(wavPage.movie.wavLoudnessTarget, -16)
                    Accessible.name: "Loudness target"
                    Accessible.description: levelText.text
                    onMoved: {
                        wavPage.movie.wavLoudnessTarget = String(Math.round(value))
                        if (!pressed)
                            wavPage.movie.send("wavoptionupdated")
                        value = Qt.binding(() => wavPage.movie.whole(wavPage.movie.wavLoudnessTarget, -16))
                    }
                    onPressedChanged: if (!pressed) wavPage.movie.send("wavoptionupdated")
                }
                Text {
                    id: levelText
                    objectName: "levelText"
                    x: 440
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: normaliseCombo.loudness
                          ? wavPage.movie.whole(wavPage.movie.wavLoudnessTarget, -16) + " LUFS"
                          : wavPage.movie.whole(wavPage.movie.wavNormalizeValue, 100) + " %"
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: normaliseSwitch.checked ? Theme.text : Theme.faint
                }
            }
            Text {
                id: normaliseHint
                objectName: "normaliseHint"
                width: parent.width
                text: normaliseCombo.loudness
                      ? "Each file is measured first, then brought to the loudness by one gain; its true peak stays below -1 dBTP"
                      : "Scale each file so that its loudest peak reaches the level"
                font.pixelSize: Theme.small
                color: normaliseSwitch.checked ? Theme.dim : Theme.faint
                wrapMode: Text.WordWrap
            }
        }
    }
}
