#pragma once

#include "codec/LoudnessMeter.h"

namespace kestrova::loudness {

// Loudness meters on libebur128, each keeping the list of its gating blocks (400 ms) and
// short-term blocks (3 s) rather than the library's histogram, whose 0.1 dB bins would cost
// accuracy; an hour's lists are a few hundred kilobytes. Mono is measured as one channel (the
// left one), as FFmpeg's ebur128 filter does by default, so a mono sine reads 3 LU below the
// same sine on both channels of a stereo stream. More channels than two are taken in the order of
// 5.1 (left, right, centre, the LFE left out, left and right surround), the library's own.
// The true peak is measured by TruePeak over every channel, the LFE included.
class Ebur128Meters final : public codec::LoudnessMeters {
public:
    std::unique_ptr<codec::LoudnessMeter> make(int channels, int sampleRate) override;
    codec::Loudness together(const std::vector<const codec::LoudnessMeter*>& meters) const override;
};

} // namespace kestrova::loudness
