#include "adapters/loudness/KWeighting.h"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestrova::loudness {

namespace {

// The two sides in the lanes of one vector: each step of the filters serves both channels.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

// The prototypes' parameters: the shelf's frequency, gain (dB) and quality, the high pass's
// frequency and quality.
constexpr double shelfFrequency = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
// The shelf's gain at its own frequency as a power of its full gain: very nearly the square root.
constexpr double shelfMidGainPower = 0.4996667741545416;
constexpr double highPassFrequency = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

Biquad shelfAt(int sampleRate) {
    const double k = std::tan(std::numbers::pi * shelfFrequency / sampleRate);
    const double high = std::pow(10.0, shelfGainDb / 20.0);
    const double middle = std::pow(high, shelfMidGainPower);
    const double a0 = 1.0 + k / shelfQ + k * k;
    return {(high + middle * k / shelfQ + k * k) / a0, 2.0 * (k * k - high) / a0,
            (high - middle * k / shelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
            (1.0 - k / shelfQ + k * k) / a0};
}

// The numerator is left as the recommendation lists it at 48 kHz, 1, -2, 1, not divided by a0 as
// the transform gives it: the pass band's gain is a0, 0.04 dB at 48 kHz and 0.26 dB at 8 kHz. So
// libebur128 has it too, and the meter keeps to its readings.
Biquad highPassAt(int sampleRate) {
    const double k = std::tan(std::numbers::pi * highPassFrequency / sampleRate);
    const double a0 = 1.0 + k / highPassQ + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQ + k * k) / a0};
}

// Subnormal results are taken as zero while the filters run, where the vector unit has a switch
// for it (SSE's control register): the memories decay into them through a silent tail after sound,
// and many processors compute with them many times slower. Elsewhere KWeightedPair::settle keeps
// them from lasting.
class SubnormalsFlushed {
public:
#if defined(__SSE2__)
    SubnormalsFlushed() : saved_(_mm_getcsr()) {
        constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
        _mm_setcsr(saved_ | flushToZero | denormalsAreZero);
    }
    ~SubnormalsFlushed() {
        _mm_setcsr(saved_);
    }
    SubnormalsFlushed(const SubnormalsFlushed&) = delete;
    SubnormalsFlushed& operator=(const SubnormalsFlushed&) = delete;

private:
    unsigned saved_;
#endif
};

// The filters' loop, both sides in the lanes of each vector and the memories in registers. Each
// stage's recurrence is its output times a1 taken from the rest, computed first: one multiply and
// one subtraction per sample on the path from one output to the next, which is what the loop
// costs (wider vectors, built for AVX2 as well, gained nothing). The file is built without
// contraction into fused steps, so every build answers alike to the last bit.
void weigh(const std::int16_t* frames, std::size_t count, std::size_t stride, std::size_t first,
           std::size_t second, const KWeighting& weighting, double* memory, double* sums) {
    const Biquad s = weighting.shelf;
    const Biquad h = weighting.highPass;
    Pair x1 = {memory[0], memory[1]}, x2 = {memory[2], memory[3]};
    Pair y1 = {memory[4], memory[5]}, y2 = {memory[6], memory[7]};
    Pair z1 = {memory[8], memory[9]}, z2 = {memory[10], memory[11]};
    Pair sum = {sums[0], sums[1]};
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t* frame = frames + i * stride;
        const Pair x0 = {double(frame[first]), double(frame[second])};
        const Pair y0 = (s.b0 * x0 + s.b1 * x1 + s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
        const Pair z0 = (h.b1 * y1 + h.b2 * y2 - h.a2 * z2 + h.b0 * y0) - h.a1 * z1;
        sum += z0 * z0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        z2 = z1;
        z1 = z0;
    }
    const Pair lanes[] = {x1, x2, y1, y2, z1, z2};
    for (int k = 0; k < 6; ++k) {
        memory[2 * k] = lanes[k][0];
        memory[2 * k + 1] = lanes[k][1];
    }
    sums[0] = sum[0];
    sums[1] = sum[1];
}

} // namespace

KWeighting::KWeighting(int sampleRate)
    : shelf(shelfAt(sampleRate)), highPass(highPassAt(sampleRate)) {}

KWeightedPair::KWeightedPair(const KWeighting& weighting, std::size_t stride, std::size_t first,
                             std::size_t second)
    : weighting_(weighting), stride_(stride), first_(first), second_(second) {}

void KWeightedPair::add(const std::int16_t* frames, std::size_t count,
                        std::array<double, 2>& sums) {
    const SubnormalsFlushed flushed;
    weigh(frames, count, stride_, first_, second_, weighting_, memory_.data(), sums.data());
}

void KWeightedPair::settle() {
    // Some 400 dB below one step: nothing a sum of squares could show.
    constexpr double negligible = 1e-20;
    for (double& value : memory_)
        if (std::fabs(value) < negligible)
            value = 0.0;
}

} // namespace kestrova::loudness
