#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::loudness {

// The true peak of a stream of 16-bit interleaved frames: the largest absolute value of the
// signal oversampled 4x (2x from 96 kHz, none from 192 kHz) and of its own samples, over all
// channels (ITU-R BS.1770-4, Annex 2). The stream is taken as preceded and followed by silence,
// as a player plays it: where it ends, the values its last samples reach between them and on
// the way down to silence count as well. Where the blocks of `add` begin and end has no say in
// the result, to the last bit.
class TruePeak {
public:
    // Channels and rate must be positive.
    TruePeak(int channels, int sampleRate);

    // A whole number of frames.
    void add(std::span<const std::int16_t> frames);
    // Linear, 1.0 being full scale.
    double peak() const;

private:
    using Kernel = float (*)(const float* samples, std::size_t count, const float* coefficients);

    void scanPending(std::size_t count);

    std::size_t channels_;
    std::size_t history_; // samples each output reaches back beyond its own
    Kernel kernel_;
    std::vector<float> coefficients_;
    // Per channel, contiguous: the history, then the samples not yet scanned.
    std::vector<std::vector<float>> buffers_;
    std::vector<float*> targets_; // where the next samples of each channel go
    std::size_t pending_ = 0;
    float peak_ = 0; // in steps of 16 bits
};

} // namespace kestrova::loudness
