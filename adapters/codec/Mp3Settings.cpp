/*
 * Turns attached encoder settings, or the fallback format, into what LAME is told: a preset found
 * by number, or a sample rate, bit rate and channel mode snapped to values MPEG audio permits.
 * planFor drives the lookups, describe renders a plan as settings text, and lameQualityFor maps
 * the movie's quality onto LAME's.
 */
#include "adapters/codec/Mp3Settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <lame/lame.h>

#include "codec/Mp3Tables.h"

namespace kestrova::codec::mp3 {

namespace {

constexpr std::array<Preset, 6> presetTable{{
    {1, "Medium (VBR, about 165 kbit/s)", MEDIUM},
    {2, "Standard (VBR, about 190 kbit/s)", STANDARD},
    {3, "Extreme (VBR, about 245 kbit/s)", EXTREME},
    {4, "Insane (CBR, 320 kbit/s)", INSANE},
    {5, "ABR, about 128 kbit/s", 128},
    {6, "ABR, about 192 kbit/s", 192},
}};

constexpr std::array<int, 14> mpeg1Rates{32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 14> mpeg2Rates{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// LAME caps MPEG-2.5 (8000 to 12000 Hz) at 64 kbit/s.
constexpr std::array<int, 8> mpeg25Rates{8, 16, 24, 32, 40, 48, 56, 64};

// Strict less-than keeps the earlier candidate on a tie, so in these ascending tables the lower
// value wins: 136 kbit/s at 22050 Hz lies between 128 and 144 and gives 128.
template <std::size_t N> int nearest(const std::array<int, N>& table, int value) {
    int best = table[0];
    for (int candidate : table)
        if (std::abs(candidate - value) < std::abs(best - value))
            best = candidate;
    return best;
}

} // namespace

std::span<const Preset> presets() {
    return presetTable;
}

const Preset* findPreset(int number) {
    for (const Preset& preset : presetTable)
        if (preset.number == number)
            return &preset;
    return nullptr;
}

int nearestSampleRate(int hz) {
    return nearest(samplingFrequencies, hz);
}

// The snapped sample rate picks the table: at 22050 Hz a request for 192 kbit/s becomes 160.
int nearestBitrate(int sampleRate, int kbps) {
    if (sampleRate >= 32000)
        return nearest(mpeg1Rates, kbps);
    if (sampleRate >= 16000)
        return nearest(mpeg2Rates, kbps);
    return nearest(mpeg25Rates, kbps);
}

ChannelMode channelModeFor(std::optional<int> channels, std::optional<int> modeNumber) {
    // Mono overrides any mode number; a missing number reads as 0 and gives joint stereo, as 2
    // does.
    if (channels == 1)
        return ChannelMode::mono;
    switch (modeNumber.value_or(0)) {
    case 1:
        return ChannelMode::stereo;
    case 3:
        return ChannelMode::dualChannel;
    default:
        return ChannelMode::jointStereo;
    }
}

Plan planFor(const std::optional<EncoderSettings>& settings, const Fallback& fallback) {
    Plan plan;
    // A preset number with no table entry, such as 7, falls through to the custom values instead
    // of failing.
    if (settings && settings->preset() > 0) {
        plan.preset = findPreset(settings->preset());
        if (plan.preset)
            return plan;
    }
    auto positive = [](std::optional<std::int32_t> value, int otherwise) {
        return value && *value > 0 ? int(*value) : otherwise;
    };
    const int hz =
        settings ? positive(settings->sampleRate(), fallback.sampleRate) : fallback.sampleRate;
    const int kbps = settings ? positive(settings->bitrate(), fallback.kbps) : fallback.kbps;
    // The sample rate must be snapped first, because nearestBitrate chooses its table from the
    // snapped rate.
    plan.sampleRate = nearestSampleRate(hz);
    plan.kbps = nearestBitrate(plan.sampleRate, kbps);
    if (settings)
        plan.mode = channelModeFor(settings->channels().value_or(fallback.channels),
                                   settings->channelMode());
    else
        plan.mode = channelModeFor(fallback.channels, std::nullopt);
    return plan;
}

std::string describe(const Plan& plan) {
    if (plan.preset)
        return plan.preset->text;
    const char* mode = "joint stereo";
    switch (plan.mode) {
    case ChannelMode::mono:
        mode = "mono";
        break;
    case ChannelMode::stereo:
        mode = "stereo";
        break;
    case ChannelMode::dualChannel:
        mode = "dual channel";
        break;
    case ChannelMode::jointStereo:
        break;
    }
    return "Custom: " + std::to_string(plan.sampleRate) + " Hz, " + std::to_string(plan.kbps) +
           " kbit/s, " + mode;
}

int lameQualityFor(int quality) {
    // Out-of-range input is clamped as well: quality 12 gives -1, which is raised to 2.
    return std::clamp(11 - quality, 2, 7);
}

} // namespace kestrova::codec::mp3
