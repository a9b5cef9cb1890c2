#pragma once

#include "shared/settings/Settings.h"

namespace kestrova::test {

// Two sets of the settings that differ in every value, so that a store holding some of one
// and some of the other equals neither.
inline settings::Settings oldSettings() {
    settings::Settings s;
    s.mainDecodePath = "/music/old";
    return s;
}

inline settings::Settings newSettings() {
    settings::Settings s;
    s.mainDecodeInSameFolder = false;
    s.mainDecodePath = "/music/new";
    s.wavDecodeToCD = false;
    s.wavNormalize = false;
    s.wavNormalizeValue = 55;
    s.mp3PresetType = 3;
    s.mp3SamplingFreq = 7;
    s.mp3ChannelMode = 2;
    s.mp3Encoderquality = 5;
    s.mp3BitRateQuality = 9;
    s.mainNameFiles = true;
    s.mainNameTemplate = "{artist} - {title}";
    s.wavLoudness = true;
    s.wavLoudnessTarget = -23;
    s.mp3ReplayGain = 2;
    return s;
}

} // namespace kestrova::test
