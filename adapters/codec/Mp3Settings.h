#pragma once

#include <optional>
#include <span>
#include <string>

#include "codec/EncoderSettings.h"

namespace kestrova::codec::mp3 {

// The encoder presets, numbered from 1; 0 and below select the custom settings. Each stands on
// one of LAME's own presets (lame_set_preset).
struct Preset {
    int number;
    const char* text; // the settings text
    int lamePreset;   // LAME's preset value: a named VBR preset, or 8..320 for ABR at that rate
};
std::span<const Preset> presets();
const Preset* findPreset(int number);

// The writer's format when no encoder settings are attached (setMp3Format).
struct Fallback {
    int sampleRate = 44100;
    int kbps = 128;
    int channels = 2;
};

enum class ChannelMode { mono, stereo, jointStereo, dualChannel };

// What the encoder will be told: a preset, or custom values already mapped onto what MPEG
// audio can carry.
struct Plan {
    const Preset* preset = nullptr;
    int sampleRate = 44100;
    int kbps = 128;
    ChannelMode mode = ChannelMode::jointStereo;
};

// Attached settings win over the fallback; a custom value that is missing or not above 0 (a
// table lookup that failed gives 0) is taken from the fallback.
Plan planFor(const std::optional<EncoderSettings>& settings, const Fallback& fallback);
std::string describe(const Plan& plan);

// Channel mode numbers for two channels: 1 stereo, 2 joint stereo, 3 dual channel; any other
// number is the encoder's own default, joint stereo.
ChannelMode channelModeFor(std::optional<int> channels, std::optional<int> modeNumber);

// The MPEG rate nearest to hz (8000 ... 48000).
int nearestSampleRate(int hz);
// The bit rate nearest to kbps among those MPEG audio allows at that rate (8..64 kbit/s for
// MPEG-2.5, 8..160 for MPEG-2, 32..320 for MPEG-1); a tie goes to the lower rate.
int nearestBitrate(int sampleRate, int kbps);

// The movie's encoder quality (0..9, higher is better) as LAME's algorithm quality (-q, 0 best,
// 9 worst): q = 11 - quality, kept within 2..7. So 9 gives q 2 (LAME's "recommended high
// quality"), the first-run 8 gives q 3 (LAME's default), 7 gives 4, and 4 or less gives 7.
// Never above 7: LAME's q 8 and 9 leave out most of the psychoacoustic model. Never below 2:
// q 0 and 1 cost much time for no audible gain.
int lameQualityFor(int quality);
inline constexpr int initialEncoderQuality = 8;

} // namespace kestrova::codec::mp3
