/*
 * Turns the stored MP3 options into calls on an encoder settings object, then attaches that object
 * to a writer. The rate and bit-rate lookups turn a stored index into a table value, and an index
 * outside the table shows a message box and gives 0. applyEncoderOptions either sets a preset
 * alone, or clears the preset and sets each value one by one. Every call is wrapped in step, so
 * one that fails does not stop the rest, and encoder quality and the attachment come last in both
 * cases.
 */
#include "shared/encoding/EncoderOptions.h"

#include <array>
#include <cstdlib>

#include "codec/Mp3Tables.h"
#include "shared/product/Product.h"

namespace kestrova::encoding {

using codec::mp3::bitrates;
using codec::mp3::samplingFrequencies;

EncoderOptions::EncoderOptions(settings::Settings& settings,
                               codec::EncoderSettings& encoderSettings,
                               platform::MessageBox& messageBox)
    : settings_(settings), encoderSettings_(encoderSettings), messageBox_(messageBox) {}

void EncoderOptions::tableMessage() {
    messageBox_.show("Error in the frequency", programTitle, platform::MessageBox::Buttons::Ok,
                     platform::MessageBox::Icon::None);
}

std::int32_t EncoderOptions::samplingFrequencyFor(std::int16_t index) {
    if (index < 0 || index >= static_cast<int>(samplingFrequencies.size())) {
        tableMessage();
        return 0;
    }
    return samplingFrequencies[static_cast<std::size_t>(index)];
}

std::int16_t EncoderOptions::bitrateFor(std::int16_t index) {
    // A negative index reads the same entry as its positive: -3 and 3 both give bitrates[3].
    const int position = std::abs(static_cast<int>(index));
    if (position >= static_cast<int>(bitrates.size())) {
        tableMessage();
        return 0;
    }
    return bitrates[static_cast<std::size_t>(position)];
}

void EncoderOptions::applyEncoderOptions(codec::AudioFile& audioWrite) {
    if (settings_.mp3PresetType > 0) {
        step([&] { encoderSettings_.setPreset(settings_.mp3PresetType); });
    } else {
        // The object keeps what it was given: a preset picked earlier would still win.
        step([&] { encoderSettings_.setPreset(0); });
        step([&] {
            encoderSettings_.setSampleRate(samplingFrequencyFor(settings_.mp3SamplingFreq));
        });
        step([&] { encoderSettings_.setBitrate(bitrateFor(settings_.mp3BitRateQuality)); });
        // Mode 0 means one channel, and no mode is set. Any other value gives two channels and
        // passes the mode on unchanged.
        if (settings_.mp3ChannelMode == 0) {
            step([&] { encoderSettings_.setChannels(1); });
        } else {
            step([&] { encoderSettings_.setChannels(2); });
            step([&] { encoderSettings_.setChannelMode(settings_.mp3ChannelMode); });
        }
        step([&] { encoderSettings_.setBitrateQuality(settings_.mp3BitRateQuality); });
    }
    step([&] { audioWrite.setEncoderQuality(settings_.mp3Encoderquality); });
    // The attachment comes after every value above, so the writer gets the object as it was
    // finally set.
    step([&] { audioWrite.setEncoderSettings(encoderSettings_); });
}

} // namespace kestrova::encoding
