#pragma once

#include <cstdint>

#include "codec/AudioFile.h"
#include "codec/EncoderSettings.h"
#include "common/Steps.h"
#include "platform/MessageBox.h"
#include "shared/settings/Settings.h"

namespace kestrova::encoding {

// Maps the MP3 options of the settings onto the encoder settings object and attaches it to
// the writer.
class EncoderOptions {
public:
    EncoderOptions(settings::Settings& settings, codec::EncoderSettings& encoderSettings,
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

protected:
    // Runs one step; a step that fails is skipped without a word.
    template <typename Step> static void step(Step&& run) { runStep(run); }

    settings::Settings& settings_;
    codec::EncoderSettings& encoderSettings_;

private:
    void tableMessage();

    platform::MessageBox& messageBox_;
};

} // namespace kestrova::encoding
