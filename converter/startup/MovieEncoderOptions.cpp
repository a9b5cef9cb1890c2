/*
 * Moves the MP3 encoder options between the movie's variables and the settings, and keeps the
 * bit-rate slider's answer within what the stored sampling rate allows. readMp3Options fills
 * settings_ from the movie, applies them to the writer, then calls showBitrateRange, which ends in
 * updateBitrateText; both use allowedPositions, which reads the stored sampling index. Each movie
 * action is wrapped in step from the base class.
 */
#include "converter/startup/MovieEncoderOptions.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "codec/Mp3Tables.h"
#include "common/TextConversions.h"
#include "platform/window/MovieVariables.h"

namespace kestrova::startup {

using settings::Settings;

void MovieEncoderOptions::readMp3Options(window::MoviePlayer& movie, codec::AudioFile& audioWrite) {
    // Each row pairs a settings member with the movie variable it is read from; settings_.*field
    // writes through that member pointer.
    const std::pair<std::int16_t Settings::*, const char*> fields[] = {
        {&Settings::mp3PresetType, window::var::mp3Preset},
        {&Settings::mp3SamplingFreq, window::var::mp3Sampling},
        {&Settings::mp3ChannelMode, window::var::mp3ChannelMode},
        {&Settings::mp3Encoderquality, window::var::mp3EncoderQuality},
        {&Settings::mp3BitRateQuality, window::var::mp3CurrentBitrate},
    };
    // Named copies, not a structured binding: clang before 16 cannot capture a binding.
    for (const auto& entry : fields) {
        const auto field = entry.first;
        const char* const variable = entry.second;
        step([&] {
            // A variable whose text toInt16 cannot convert gives no value, and its field keeps
            // what it held.
            if (const auto value = text::toInt16(movie.GetVariable(variable)))
                settings_.*field = *value;
        });
    }
    // Applied only after all five fields are read, so the writer and the slider range both see the
    // new sampling index.
    applyEncoderOptions(audioWrite);
    showBitrateRange(movie);
}

std::pair<int, int> MovieEncoderOptions::allowedPositions() const {
    const int index = settings_.mp3SamplingFreq;
    const int last = static_cast<int>(codec::mp3::bitrates.size()) - 1;
    // An index that names no sampling frequency gives the whole slider, 0 to last.
    if (index < 0 || index >= static_cast<int>(codec::mp3::samplingFrequencies.size()))
        return {0, last};
    const auto range =
        codec::mp3::allowedBitrates(codec::mp3::samplingFrequencies[std::size_t(index)]);
    int lowest = 0, highest = last;
    // lowest walks up to the first allowed rate and highest walks down to the last one; when none
    // is allowed, lowest stops at last and highest stays there, giving last to last.
    while (lowest < last && !range.holds(codec::mp3::bitrates[std::size_t(lowest)]))
        ++lowest;
    while (highest > lowest && !range.holds(codec::mp3::bitrates[std::size_t(highest)]))
        --highest;
    return {lowest, highest};
}

void MovieEncoderOptions::updateBitrateText(window::MoviePlayer& movie) {
    const auto position = text::toInt16(movie.GetVariable(window::var::mp3CurrentBitrate));
    if (!position)
        return;
    // A negative position counts by its magnitude, so -3 is read as 3.
    int shown = std::abs(static_cast<int>(*position));
    // A position within the table that the rate does not allow is written at the nearest one
    // it does: that is what the slider says. One outside the table is the table's error.
    if (shown < static_cast<int>(codec::mp3::bitrates.size())) {
        const auto [lowest, highest] = allowedPositions();
        // Example: with allowed positions 2 to 9, a slider at 1 is written as the rate of position
        // 2.
        shown = std::clamp(shown, lowest, highest);
    }
    // The clamped position is turned into the shown bit rate; the stored mp3BitRateQuality is not
    // changed here.
    movie.SetVariable(window::var::bitrateCounter,
                      text::fromInt(bitrateFor(static_cast<std::int16_t>(shown))));
}

void MovieEncoderOptions::showBitrateRange(window::MoviePlayer& movie) {
    const auto [lowest, highest] = allowedPositions();
    movie.SetVariable(window::var::mp3BitrateLowest, text::fromInt(lowest));
    movie.SetVariable(window::var::mp3BitrateHighest, text::fromInt(highest));
    updateBitrateText(movie);
}

void MovieEncoderOptions::selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                                       codec::AudioFile& audioWrite) {
    // The steps run in this order: the preset is set before the writer takes the settings, and the
    // text is read from the writer after that; settings_ is not touched.
    step([&] { encoderSettings_.setPreset(preset); });
    step([&] { audioWrite.setEncoderSettings(encoderSettings_); });
    step([&] { movie.SetVariable(window::var::presetValue, audioWrite.getSettingsText()); });
    step([&] { movie.SetVariable(window::var::mp3PresetText, audioWrite.getSettingsText()); });
}

} // namespace kestrova::startup
