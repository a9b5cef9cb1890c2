#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova::loudness {

// One second-order section: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The K-weighting of ITU-R BS.1770-4 at a sample rate: a high shelf of about +4 dB from 1.7 kHz
// up (the head's effect on what reaches the ear), then a high pass at 38 Hz. Each stage is its
// analogue prototype taken through the bilinear transform, prewarped at its own frequency, so
// that its corner lies where the prototype's does at every rate; at 48 kHz the coefficients are
// the ones the recommendation lists. The shelf's frequency must lie below the Nyquist frequency
// (rates from 3364 Hz) for the filter to be stable.
struct KWeighting {
    explicit KWeighting(int sampleRate);

    Biquad shelf;
    Biquad highPass;
};

// Two channels of interleaved 16-bit frames through the K-weighting side by side, each with the
// sum of the squares of its weighted samples (in 16-bit steps, unscaled: the weighting is linear
// and scaling by a power of two is exact, so the caller scales the sums). Both sides may read the
// same channel, for a channel left over. In double precision: the high pass's poles lie within a
// few thousandths of 1.
class KWeightedPair {
public:
    // `stride`: samples in a frame; `first`, `second`: the channels each side reads.
    KWeightedPair(const KWeighting& weighting, std::size_t stride, std::size_t first,
                  std::size_t second);

    // Weighs `count` frames and adds each side's squares to its sum, in the order of the stream,
    // so that where the calls divide the stream has no say in the sums, to the last bit.
    void add(const std::int16_t* frames, std::size_t count, std::array<double, 2>& sums);

    // Sets the filters' memories that lie too far below one 16-bit step to matter to zero: after
    // the last sound before silence they decay towards zero for ever, and values that small
    // (subnormal ones) are slow to compute with on many processors.
    void settle();

private:
    KWeighting weighting_;
    std::size_t stride_;
    std::size_t first_;
    std::size_t second_;
    // Per side, in pairs: the last two inputs, shelf outputs and high-pass outputs.
    std::array<double, 12> memory_{};
};

} // namespace kestrova::loudness
