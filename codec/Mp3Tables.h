#pragma once

#include <array>
#include <cstdint>

// The MP3 options as the program offers them: the stored settings and the movie number them by
// their place in these tables, the batch converter's options name them by value, and the writer
// maps any other value onto the nearest of them.
namespace kestrova::codec::mp3 {

// The sampling frequencies in Hz, indexed by the mp3SamplingFreq setting.
inline constexpr std::array<std::int32_t, 9> samplingFrequencies{8000,  11025, 12000, 16000, 22050,
                                                                 24000, 32000, 44100, 48000};

// The sampling frequency an MPEG audio frame header names, from the same table: `version` 0 for
// MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5, and the header's rate index 0 to 2.
constexpr std::int32_t frameSamplingFrequency(int version, int rateIndex) {
    constexpr int place[3] = {1, 2, 0}; // MPEG-1's 44100, 48000, 32000 Hz
    return samplingFrequencies[static_cast<std::size_t>((2 - version) * 3 + place[rateIndex])];
}
static_assert(frameSamplingFrequency(0, 0) == 44100 && frameSamplingFrequency(1, 2) == 16000 &&
              frameSamplingFrequency(2, 2) == 8000);

// The bit rate in kbit/s an MPEG audio frame header names: `version` as above, `layer` 1 to 3,
// and the header's bit-rate index 1 to 14 (0 is free format, whose rate the header leaves out).
constexpr int frameBitrate(int version, int layer, int bitrateIndex) {
    constexpr std::int16_t kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    return kbps[version == 0 ? 0 : 1][layer - 1][bitrateIndex];
}
static_assert(frameBitrate(0, 3, 9) == 128 && frameBitrate(2, 3, 14) == 160 &&
              frameBitrate(0, 1, 14) == 448);

// The bit rates in kbit/s, indexed by the bit-rate slider's position (mp3BitRateQuality).
inline constexpr std::array<std::int16_t, 15> bitrates{8,   16,  24,  32,  48,  56,  64, 96,
                                                       112, 128, 160, 192, 224, 256, 320};

// The bit rates MPEG audio allows at a sampling frequency, in kbit/s: MPEG-1 (32000 Hz and
// up) 32 to 320, MPEG-2 (16000 to 24000 Hz) 8 to 160, MPEG-2.5 (below 16000 Hz) 8 to 64 as the
// encoder writes it. Every value of the table above within the range is one the format has.
struct BitrateRange {
    int lowest;
    int highest;
    constexpr bool holds(int kbps) const { return kbps >= lowest && kbps <= highest; }
};
constexpr BitrateRange allowedBitrates(int sampleRate) {
    if (sampleRate >= 32000)
        return {32, 320};
    if (sampleRate >= 16000)
        return {8, 160};
    return {8, 64};
}

} // namespace kestrova::codec::mp3
