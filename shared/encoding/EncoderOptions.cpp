#include "converter/startup/EncoderOptions.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include "common/TextConversions.h"

#include "converter/startup/modGeneral.h" // programTitle

namespace kestrova::startup {
namespace {

constexpr std::array<std::int32_t, 9> samplingFrequencies = {8000,  11025, 12000, 16000, 22050,
                                                             24000, 32000, 44100, 48000};
constexpr std::array<std::int16_t, 15> bitrates = {8,   16,  24,  32,  48,  56,  64, 96,
                                                   112, 128, 160, 192, 224, 256, 320};

// Runs one step; a step that fails is skipped without a word.
template <typename Step> void step(Step&& run) {
    try {
        run();
    } catch (const std::exception&) {
    }
}

} // namespace

EncoderOptions::EncoderOptions(Settings& settings, codec::EncoderSettings& encoderSettings,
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
        if (settings_.mp3ChannelMode == 0) {
            step([&] { encoderSettings_.setChannels(1); });
        } else {
            step([&] { encoderSettings_.setChannels(2); });
            step([&] { encoderSettings_.setChannelMode(settings_.mp3ChannelMode); });
        }
        step([&] { encoderSettings_.setBitrateQuality(settings_.mp3BitRateQuality); });
    }
    step([&] { audioWrite.setEncoderQuality(settings_.mp3Encoderquality); });
    step([&] { audioWrite.setEncoderSettings(encoderSettings_); });
}

void EncoderOptions::readMp3Options(window::MoviePlayer& movie, codec::AudioFile& audioWrite) {
    const std::pair<std::int16_t Settings::*, const char*> fields[] = {
        {&Settings::mp3PresetType, "_root.mp3Preset"},
        {&Settings::mp3SamplingFreq, "_root.mp3Sampling"},
        {&Settings::mp3ChannelMode, "_root.mp3ChannelMode"},
        {&Settings::mp3Encoderquality, "_root.mp3EncoderQuality"},
        {&Settings::mp3BitRateQuality, "_root.mp3CurrentBitrate"},
    };
    for (const auto& [field, variable] : fields) {
        step([&] {
            if (const auto value = text::toInt16(movie.GetVariable(variable)))
                settings_.*field = *value;
        });
    }
    applyEncoderOptions(audioWrite);
}

void EncoderOptions::updateBitrateText(window::MoviePlayer& movie) {
    const auto position = text::toInt16(movie.GetVariable("_root.mp3CurrentBitrate"));
    if (!position)
        return;
    movie.SetVariable("_root.mainData.mp3Setting.noneOption.bitrate.currCounter",
                      text::fromInt(bitrateFor(*position)));
}

void EncoderOptions::selectPreset(std::int16_t preset, window::MoviePlayer& movie,
                                  codec::AudioFile& audioWrite) {
    step([&] { encoderSettings_.setPreset(preset); });
    step([&] { audioWrite.setEncoderSettings(encoderSettings_); });
    step([&] {
        movie.SetVariable("_root.mainData.mp3Setting.noneOption.presetValue",
                          audioWrite.getSettingsText());
    });
    step([&] { movie.SetVariable("_root.mp3PresetText", audioWrite.getSettingsText()); });
}

} // namespace kestrova::startup
