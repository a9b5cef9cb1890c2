#pragma once

#include <cstdint>

#include "converter/window/MoviePlayer.h"
#include "shared/encoding/EncoderOptions.h"

namespace kestrova::startup {

// The encoder options as the movie's MP3 page changes them: its three commands read the
// options back, answer the bit-rate slider and try a preset.
class MovieEncoderOptions final : public encoding::EncoderOptions {
public:
    using encoding::EncoderOptions::EncoderOptions;

    // mp3optionupdated: reads the five MP3 options back from the movie (a variable that holds
    // no number leaves its field as it was), then applies them.
    void readMp3Options(window::MoviePlayer& movie, codec::AudioFile& audioWrite);
    // bitrateslider: answers the slider's position with its bit rate; nothing else changes.
    void updateBitrateText(window::MoviePlayer& movie);
    // presetupdated: applies the preset at once and shows the writer's settings text. The
    // stored preset follows only at the next mp3optionupdated.
    void selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                      codec::AudioFile& audioWrite);
};

} // namespace kestrova::startup
