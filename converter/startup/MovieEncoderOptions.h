#pragma once

#include <cstdint>

#include "platform/window/MoviePlayer.h"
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
    // bitrateslider: answers the slider's position with the bit rate that will be written (a
    // position the sampling rate does not allow is written at the nearest one it does); nothing
    // else changes.
    void updateBitrateText(window::MoviePlayer& movie);
    // The slider positions the stored sampling rate allows, then the slider's answer. The stored
    // position is never changed by it: only the user's move of the slider changes it.
    void showBitrateRange(window::MoviePlayer& movie);
    // presetupdated: applies the preset at once and shows the writer's settings text. The
    // stored preset follows only at the next mp3optionupdated.
    void selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                      codec::AudioFile& audioWrite);

private:
    // The lowest and highest slider positions the stored sampling rate allows (the whole slider
    // for an index that names no rate).
    std::pair<int, int> allowedPositions() const;
};

} // namespace kestrova::startup
