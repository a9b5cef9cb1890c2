#pragma once

#include <cstdint>

#include "converter/conversion/codec/AudioFile.h"
#include "converter/conversion/codec/EncoderSettings.h"
#include "converter/startup/Settings.h"
#include "converter/window/MoviePlayer.h"
#include "platform/MessageBox.h"

namespace kestrova::startup {

// Maps the MP3 options of the settings onto the encoder settings object and attaches it to
// the writer.
class EncoderOptions {
public:
    EncoderOptions(Settings& settings, codec::EncoderSettings& encoderSettings,
                   platform::MessageBox& messageBox);

    // Index 0..8 into the sampling-frequency table; any other index shows "Error in the
    // frequency" and gives 0.
    std::int32_t samplingFrequencyFor(std::int16_t index);
    // The absolute value of the index, 0..14, into the bit-rate table; beyond it the same
    // message and 0.
    std::int16_t bitrateFor(std::int16_t index);

    // Above 0 the preset alone; otherwise rate, bit rate, channels (and mode), slider. Then
    // the attachment. Each step stands on its own: one that fails is skipped and the next runs.
    // The encoder quality the movie offers reaches the writer too.
    void applyEncoderOptions(codec::AudioFile& audioWrite);

    // mp3optionupdated: reads the five MP3 options back from the movie (a variable that holds
    // no number leaves its field as it was), then applies them.
    void readMp3Options(window::MoviePlayer& movie, codec::AudioFile& audioWrite);
    // bitrateslider: answers the slider's position with its bit rate; nothing else changes.
    void updateBitrateText(window::MoviePlayer& movie);
    // presetupdated: applies the preset at once and shows the writer's settings text. The
    // stored preset follows only at the next mp3optionupdated.
    void selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                      codec::AudioFile& audioWrite);

private:
    void tableMessage();

    Settings& settings_;
    codec::EncoderSettings& encoderSettings_;
    platform::MessageBox& messageBox_;
};

} // namespace kestrova::startup
