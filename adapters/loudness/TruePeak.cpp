#include "adapters/loudness/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrova::loudness {

namespace {

// Samples are scanned in groups of this many, as wide as the widest vectors: samples short of a
// whole group wait for the next call, and the loops need no scalar remainder.
constexpr std::size_t lanes = 16;
// Samples of a channel taken in at a time: the buffers stay in the first-level cache.
constexpr std::size_t capacity = 1024;

// The interpolator: a low-pass FIR of 49 taps, a sinc cut off at the original Nyquist frequency
// under a Hann window, split into one phase per output between two samples. The window's ends are
// zero, so each phase has 48 / factor taps, and the phase on the samples themselves is the sample
// alone (the sinc is zero on every other sample): the samples are measured as they are.
constexpr int filterLength = 49;

std::vector<float> coefficientsFor(int factor) {
    std::vector<float> out;
    const int taps = (filterLength - 1) / factor;
    const double centre = (filterLength - 1) / 2.0;
    for (int phase = 1; phase < factor; ++phase) {
        for (int k = 0; k < taps; ++k) {
            const int j = phase + factor * k;
            const double x = std::numbers::pi * (j - centre) / factor;
            const double window =
                0.5 * (1 - std::cos(2 * std::numbers::pi * j / (filterLength - 1)));
            out.push_back(float(std::sin(x) / x * window));
        }
    }
    return out;
}

// The largest absolute value among `count` samples and the `Phases` outputs between each of them
// and the next. Each output is the sum over `Taps` samples reaching back from its own, so
// samples[-Taps + 1] must be readable; the coefficients lie phase after phase. The loops over the
// taps and phases are unrolled and the one over the samples vectorised: the phases' sums run side
// by side on the same loads. Every output sums its taps in the same order wherever it falls, so
// that where a block ends has no say, to the last bit.
template <int Phases, int Taps>
[[gnu::always_inline]] inline float scan(const float* samples, std::size_t count,
                                         const float* coefficients) {
    float highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float* at = samples + i;
        float sums[Phases > 0 ? Phases : 1] = {};
        for (int k = 0; k < Taps; ++k)
            for (int phase = 0; phase < Phases; ++phase)
                sums[phase] += coefficients[phase * Taps + k] * at[-k];
        float here = std::fabs(at[0]);
        for (int phase = 0; phase < Phases; ++phase)
            here = std::max(here, std::fabs(sums[phase]));
        highest = std::max(highest, here);
    }
    return highest;
}

// On x86-64 the loops are built twice, for the vectors every such processor has and for AVX2's
// twice as wide ones, and the loader picks the one the processor runs. Both add and multiply as
// separate steps (the file is built without contraction into fused steps), so they answer alike
// to the last bit.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROVA_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define KESTROVA_VECTOR_CLONES
#endif

KESTROVA_VECTOR_CLONES float scan4x(const float* samples, std::size_t count,
                                    const float* coefficients) {
    return scan<3, 12>(samples, count, coefficients);
}
KESTROVA_VECTOR_CLONES float scan2x(const float* samples, std::size_t count,
                                    const float* coefficients) {
    return scan<1, 24>(samples, count, coefficients);
}
KESTROVA_VECTOR_CLONES float scanSamples(const float* samples, std::size_t count,
                                         const float* coefficients) {
    return scan<0, 1>(samples, count, coefficients);
}

// One channel's samples out of the frames, as floats; stereo, the common case, in a loop of its
// own that the compiler vectorises.
KESTROVA_VECTOR_CLONES void deinterleave(const std::int16_t* frames, std::size_t count,
                                         std::size_t channels, float* const* to) {
    if (channels == 2) {
        float* left = to[0];
        float* right = to[1];
        for (std::size_t i = 0; i < count; ++i) {
            left[i] = float(frames[2 * i]);
            right[i] = float(frames[2 * i + 1]);
        }
        return;
    }
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < count; ++i)
            to[c][i] = float(frames[i * channels + c]);
}

int factorFor(int sampleRate) {
    if (sampleRate < 96000)
        return 4;
    if (sampleRate < 192000)
        return 2;
    return 1;
}

} // namespace

TruePeak::TruePeak(int channels, int sampleRate) : channels_(std::size_t(channels)) {
    const int factor = factorFor(sampleRate);
    kernel_ = factor == 4 ? scan4x : factor == 2 ? scan2x : scanSamples;
    coefficients_ = coefficientsFor(factor);
    history_ = factor == 1 ? 0 : std::size_t((filterLength - 1) / factor - 1);
    // The stream starts from silence.
    buffers_.assign(channels_, std::vector<float>(history_ + capacity, 0.0f));
    targets_.resize(channels_);
}

void TruePeak::add(std::span<const std::int16_t> frames) {
    const std::int16_t* from = frames.data();
    std::size_t remaining = frames.size() / channels_;
    while (remaining > 0) {
        const std::size_t take = std::min(remaining, capacity - pending_);
        for (std::size_t c = 0; c < channels_; ++c)
            targets_[c] = buffers_[c].data() + history_ + pending_;
        deinterleave(from, take, channels_, targets_.data());
        from += take * channels_;
        remaining -= take;
        pending_ += take;
        scanPending(pending_ - pending_ % lanes);
    }
}

void TruePeak::scanPending(std::size_t count) {
    if (count == 0)
        return;
    for (auto& buffer : buffers_) {
        peak_ = std::max(peak_, kernel_(buffer.data() + history_, count, coefficients_.data()));
        // The last samples scanned become the history of the next ones.
        std::copy(buffer.begin() + std::ptrdiff_t(count),
                  buffer.begin() + std::ptrdiff_t(history_ + pending_), buffer.begin());
    }
    pending_ -= count;
}

double TruePeak::peak() const {
    // The samples not yet scanned, then silence until the last of them has left every output's
    // reach; the meter itself is left as it is, to go on with the stream.
    const std::size_t tail = pending_ + history_;
    const std::size_t count = (tail + lanes - 1) / lanes * lanes;
    std::vector<float> scratch(history_ + count);
    float highest = peak_;
    for (const auto& buffer : buffers_) {
        const auto end = std::copy_n(buffer.begin(), history_ + pending_, scratch.begin());
        std::fill(end, scratch.end(), 0.0f);
        highest =
            std::max(highest, kernel_(scratch.data() + history_, count, coefficients_.data()));
    }
    // The samples were taken as steps of 16 bits; scaling by a power of two is exact.
    return double(highest) / 32768.0;
}

} // namespace kestrova::loudness
