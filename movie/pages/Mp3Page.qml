// The options of the MP3 files made from WAV.
import QtQuick
import Kestrova.Controls

Item {
    id: mp3Page
    // The movie's root: its variables, state and functions.
    required property Movie movie
    // Without a preset the settings below are the user's to choose.
    readonly property bool custom: mp3Page.movie.whole(mp3Page.movie.mp3Preset, 0) <= 0
    objectName: "mp3Page"
    anchors.fill: parent
    visible: mp3Page.movie.page === 3

    Text {
        x: 20; y: 100
        text: "MP3 files made from WAV"
        font.pixelSize: Theme.title; font.weight: Font.DemiBold; color: Theme.text
    }
    Text {
        objectName: "presetText"
        x: 20; y: 126; width: 540
        text: mp3Page.movie.mp3PresetText !== "" ? "The encoder will write: " + mp3Page.movie.mp3PresetText : ""
        font.pixelSize: Theme.small; color: Theme.dim; elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Card {
        x: 16; y: 152; width: 548; height: 240
        Column {
            id: optionRows
            x: 18; y: 6
            width: parent.width - 36
            // Six rows in the card's height.
            readonly property int rowHeight: 38
            OptionRow {
                height: optionRows.rowHeight
                label: "Preset"
                KCombo {
                    objectName: "presetCombo"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    model: ["Custom settings", "Medium", "Standard", "Extreme", "Insane",
                            "Average 128 kbit/s", "Average 192 kbit/s"]
                    currentIndex: Math.max(0, Math.min(6, mp3Page.movie.whole(mp3Page.movie.mp3Preset, 0)))
                    Accessible.name: "Preset"
                    onActivated: (index) => {
                        mp3Page.movie.mp3Preset = String(index)
                        mp3Page.movie.announceMp3()
                        currentIndex = Qt.binding(
                            () => Math.max(0, Math.min(6, mp3Page.movie.whole(mp3Page.movie.mp3Preset, 0))))
                    }
                }
            }
            OptionRow {
                height: optionRows.rowHeight
                label: "Sampling rate"
                KCombo {
                    objectName: "samplingCombo"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: mp3Page.custom
                    model: ["8 kHz", "11.025 kHz", "12 kHz", "16 kHz", "22.05 kHz",
                            "24 kHz", "32 kHz", "44.1 kHz", "48 kHz"]
                    currentIndex: mp3Page.movie.whole(mp3Page.movie.mp3Sampling, -1)
                    Accessible.name: "Sampling rate"
                    onActivated: (index) => {
                        mp3Page.movie.mp3Sampling = String(index)
                        mp3Page.movie.announceMp3()
                        currentIndex = Qt.binding(() => mp3Page.movie.whole(mp3Page.movie.mp3Sampling, -1))
                    }
                }
            }
            OptionRow {
                height: optionRows.rowHeight
                label: "Bit rate"
                KSlider {
                    id: bitrateSlider
                    objectName: "bitrateSlider"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: mp3Page.custom
                    // Only the bit rates the sampling rate allows; a stored position outside them
                    // shows where it is written, and stays stored until the slider moves.
                    from: mp3Page.movie.whole(mp3Page.movie.mp3BitrateLowest, 0)
                    to: mp3Page.movie.whole(mp3Page.movie.mp3BitrateHighest, 14)
                    value: Math.abs(mp3Page.movie.whole(mp3Page.movie.mp3CurrentBitrate, 8))
                    Accessible.name: "Bit rate"
                    Accessible.description: bitrateText.text
                    onMoved: {
                        mp3Page.movie.mp3CurrentBitrate = String(Math.round(value))
                        mp3Page.movie.send("bitrateslider")
                        if (!pressed)
                            mp3Page.movie.announceMp3()
                        value = Qt.binding(() => Math.abs(mp3Page.movie.whole(mp3Page.movie.mp3CurrentBitrate, 8)))
                    }
                    onPressedChanged: if (!pressed) mp3Page.movie.announceMp3()
                }
                Text {
                    id: bitrateText
                    objectName: "bitrateText"
                    x: 262
                    anchors.verticalCenter: parent.verticalCenter
                    text: mp3Page.movie.mainData.mp3Setting.noneOption.bitrate.currCounter !== ""
                          ? mp3Page.movie.mainData.mp3Setting.noneOption.bitrate.currCounter + " kbit/s" : ""
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: mp3Page.custom ? Theme.text : Theme.faint
                }
            }
            OptionRow {
                height: optionRows.rowHeight
                label: "Channels"
                KCombo {
                    objectName: "channelCombo"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: mp3Page.custom
                    model: ["Mono", "Stereo", "Joint stereo", "Dual channel", "Encoder's choice"]
                    currentIndex: {
                        const mode = mp3Page.movie.whole(mp3Page.movie.mp3ChannelMode, 100)
                        return mode >= 0 && mode <= 3 ? mode : 4
                    }
                    Accessible.name: "Channel mode"
                    onActivated: (index) => {
                        const before = mp3Page.movie.whole(mp3Page.movie.mp3ChannelMode, 100)
                        mp3Page.movie.mp3ChannelMode = index < 4 ? String(index)
                                            : before >= 0 && before <= 3 ? "100" : mp3Page.movie.mp3ChannelMode
                        mp3Page.movie.announceMp3()
                        currentIndex = Qt.binding(() => {
                            const mode = mp3Page.movie.whole(mp3Page.movie.mp3ChannelMode, 100)
                            return mode >= 0 && mode <= 3 ? mode : 4
                        })
                    }
                }
            }
            OptionRow {
                height: optionRows.rowHeight
                label: "Encoder quality"
                hint: "Higher is better and slower"
                KSlider {
                    id: qualitySlider
                    objectName: "qualitySlider"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    from: 0; to: 9
                    value: mp3Page.movie.whole(mp3Page.movie.mp3EncoderQuality, 8)
                    Accessible.name: "Encoder quality"
                    Accessible.description: qualityText.text
                    onMoved: {
                        mp3Page.movie.mp3EncoderQuality = String(Math.round(value))
                        if (!pressed)
                            mp3Page.movie.announceMp3()
                        value = Qt.binding(() => mp3Page.movie.whole(mp3Page.movie.mp3EncoderQuality, 8))
                    }
                    onPressedChanged: if (!pressed) mp3Page.movie.announceMp3()
                }
                Text {
                    id: qualityText
                    objectName: "qualityText"
                    x: 262
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property int q: mp3Page.movie.whole(mp3Page.movie.mp3EncoderQuality, 8)
                    text: q + (q >= 7 ? "  ·  best" : q >= 4 ? "  ·  balanced" : "  ·  fast")
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
            }
            OptionRow {
                height: optionRows.rowHeight
                label: "ReplayGain tags"
                KCombo {
                    objectName: "replayGainCombo"
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    model: ["Off", "Track", "Album (by folder)"]
                    currentIndex: Math.max(0, Math.min(2, mp3Page.movie.whole(mp3Page.movie.mp3ReplayGain, 0)))
                    Accessible.name: "Write ReplayGain tags"
                    Accessible.description: currentIndex === 2
                                            ? "Each file's own values, and its folder's as one album"
                                            : currentIndex === 1 ? "Each file's own values" : ""
                    onActivated: (index) => {
                        mp3Page.movie.mp3ReplayGain = String(index)
                        mp3Page.movie.announceMp3()
                        currentIndex = Qt.binding(
                            () => Math.max(0, Math.min(2, mp3Page.movie.whole(mp3Page.movie.mp3ReplayGain, 0))))
                    }
                }
            }
        }
    }
}
