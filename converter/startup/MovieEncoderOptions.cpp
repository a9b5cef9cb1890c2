#include "converter/startup/MovieEncoderOptions.h"

#include <utility>

#include "common/TextConversions.h"
#include "converter/window/MovieVariables.h"

namespace kestrova::startup {

using settings::Settings;

void MovieEncoderOptions::readMp3Options(window::MoviePlayer& movie, codec::AudioFile& audioWrite) {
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
            if (const auto value = text::toInt16(movie.GetVariable(variable)))
                settings_.*field = *value;
        });
    }
    applyEncoderOptions(audioWrite);
}

void MovieEncoderOptions::updateBitrateText(window::MoviePlayer& movie) {
    const auto position = text::toInt16(movie.GetVariable(window::var::mp3CurrentBitrate));
    if (!position)
        return;
    movie.SetVariable(window::var::bitrateCounter, text::fromInt(bitrateFor(*position)));
}

void MovieEncoderOptions::selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                                       codec::AudioFile& audioWrite) {
    step([&] { encoderSettings_.setPreset(preset); });
    step([&] { audioWrite.setEncoderSettings(encoderSettings_); });
    step([&] { movie.SetVariable(window::var::presetValue, audioWrite.getSettingsText()); });
    step([&] { movie.SetVariable(window::var::mp3PresetText, audioWrite.getSettingsText()); });
}

} // namespace kestrova::startup
