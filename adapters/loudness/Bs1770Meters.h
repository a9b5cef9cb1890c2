#pragma once

#include "codec/LoudnessMeter.h"

namespace kestrova::loudness {

// Loudness meters of ITU-R BS.1770-4 and EBU R128: each K-weights its stream (KWeighting), keeps
// the mean square of every 100 ms and from those the energies of the gating blocks (400 ms, a new
// one every 100 ms, the first after 400 ms) and of the short-term blocks for the loudness range
// (3 s, a new one every second, the first after 3 s) that pass the absolute gate of -70 LUFS, and
// gates them when asked: the integrated loudness 10 LU below the mean of its blocks, the loudness
// range (EBU Tech 3342) from the 10th to the 95th percentile of its blocks at most 20 LU below
// theirs. The blocks are kept as a list rather than in bins, which would cost accuracy; an hour's
// lists are a few hundred kilobytes. Mono is measured as one channel (the left one), as FFmpeg's
// ebur128 filter does by default, so a mono sine reads 3 LU below the same sine on both channels of
// a stereo stream. Four channels are taken as left, right and the surround pair, five as left,
// right, centre and the surround pair, six and more in the order of 5.1 (left, right, centre, the
// LFE left out, left and right surround, the rest left out too); the surround pair weighs 1.41.
// The true peak is measured by TruePeak over every channel, the LFE included.
class Bs1770Meters final : public codec::LoudnessMeters {
public:
    // From 1 to 64 channels at 16 Hz to 2822.4 kHz; the weighting is stable from 3364 Hz.
    std::unique_ptr<codec::LoudnessMeter> make(int channels, int sampleRate) override;
    codec::Loudness together(const std::vector<const codec::LoudnessMeter*>& meters) const override;
};

} // namespace kestrova::loudness
