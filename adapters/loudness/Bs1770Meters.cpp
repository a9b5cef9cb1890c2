#include "adapters/loudness/Bs1770Meters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "adapters/loudness/Errors.h"
#include "adapters/loudness/KWeighting.h"
#include "adapters/loudness/TruePeak.h"

namespace kestrova::loudness {

namespace {

constexpr int maxChannels = 64;
constexpr int lowestRate = 16;
constexpr int highestRate = 2822400;

// Slices of 100 ms in a gating block and in a short-term block, and between two short-term blocks.
constexpr std::size_t blockSlices = 4;
constexpr std::size_t shortTermSlices = 30;
constexpr std::size_t shortTermHop = 10;

// The weighted samples are summed in 16-bit steps, 32768 to full scale.
constexpr double fullScaleSquared = 32768.0 * 32768.0;
// The mean square of a block at -70 LUFS: the absolute gate.
const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
// The relative gates, -10 LU for the integrated loudness and -20 LU for the range, as factors.
constexpr double relativeGate = 0.1;
constexpr double rangeGate = 0.01;

double loudnessOf(double energy) {
    return 10.0 * std::log10(energy) - 0.691;
}

// Each channel's weight, 0 for a channel left out: see the class comment.
std::vector<double> weightsFor(std::size_t channels) {
    constexpr double surround = 1.41;
    if (channels == 4)
        return {1.0, 1.0, surround, surround};
    if (channels == 5)
        return {1.0, 1.0, 1.0, surround, surround};
    constexpr std::array<double, 6> layout{1.0, 1.0, 1.0, 0.0, surround, surround};
    std::vector<double> weights(channels, 0.0);
    std::copy_n(layout.begin(), std::min(channels, layout.size()), weights.begin());
    return weights;
}

// One list of block energies or several, read as one.
using Lists = std::vector<std::span<const double>>;

// The loudness of the mean square of the blocks at or above the relative gate (10 LU below the
// mean of them all); none without a block.
std::optional<double> integratedLoudness(const Lists& lists) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& list : lists)
        for (const double energy : list) {
            sum += energy;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    const double gate = sum / double(count) * relativeGate;
    sum = 0;
    count = 0;
    for (const auto& list : lists)
        for (const double energy : list)
            if (energy >= gate) {
                sum += energy;
                ++count;
            }
    // The loudest block always passes: it lies above the mean.
    const double loudness = loudnessOf(sum / double(count));
    if (!std::isfinite(loudness))
        return std::nullopt;
    return loudness;
}

// EBU Tech 3342: from the 10th to the 95th percentile of the short-term blocks at or above the
// relative gate, each percentile the block nearest its rank; 0 without a block.
double loudnessRange(const Lists& lists) {
    std::vector<double> energies;
    for (const auto& list : lists)
        energies.insert(energies.end(), list.begin(), list.end());
    if (energies.empty())
        return 0.0;
    std::ranges::sort(energies);
    double sum = 0;
    for (const double energy : energies)
        sum += energy;
    const double gate = sum / double(energies.size()) * rangeGate;
    const auto passed = std::span(energies).subspan(
        std::size_t(std::ranges::lower_bound(energies, gate) - energies.begin()));
    if (passed.empty())
        return 0.0;
    const auto rank = [&](double percentile) {
        return passed[std::size_t(double(passed.size() - 1) * percentile + 0.5)];
    };
    const double range = loudnessOf(rank(0.95)) - loudnessOf(rank(0.10));
    return std::isfinite(range) ? range : 0.0;
}

codec::Loudness measure(const Lists& blocks, const Lists& shortTerm) {
    codec::Loudness loudness;
    loudness.integrated = integratedLoudness(blocks);
    if (loudness.integrated)
        loudness.range = loudnessRange(shortTerm);
    return loudness;
}

class Bs1770Meter final : public codec::LoudnessMeter {
public:
    Bs1770Meter(int channels, int sampleRate)
        : channels_(std::size_t(channels)),
          // 100 ms rounded to the nearest frame, as the rate gives it.
          sliceFrames_((std::size_t(sampleRate) + 5) / 10), truePeak_(channels, sampleRate) {
        const KWeighting weighting(sampleRate);
        const std::vector<double> weights = weightsFor(channels_);
        std::vector<std::size_t> measured;
        for (std::size_t c = 0; c < channels_; ++c)
            if (weights[c] > 0)
                measured.push_back(c);
        // Two channels at a time; a channel left over takes both sides, the second unweighted.
        for (std::size_t i = 0; i < measured.size(); i += 2) {
            const std::size_t first = measured[i];
            const bool alone = i + 1 == measured.size();
            const std::size_t second = alone ? first : measured[i + 1];
            pairs_.emplace_back(weighting, channels_, first, second);
            pairWeights_.push_back({weights[first], alone ? 0.0 : weights[second]});
        }
        sums_.assign(pairs_.size(), {0.0, 0.0});
    }

    void add(std::span<const std::int16_t> samples) override {
        if (samples.size() % channels_ != 0)
            throw Failure(errors::partialFrame,
                          "loudness meter: " + std::to_string(samples.size()) +
                              " samples are no whole number of frames of " +
                              std::to_string(channels_) + " channels");
        if (samples.empty())
            return;
        truePeak_.add(samples);
        const std::int16_t* from = samples.data();
        std::size_t remaining = samples.size() / channels_;
        while (remaining > 0) {
            const std::size_t take = std::min(remaining, sliceFrames_ - framesInSlice_);
            for (std::size_t p = 0; p < pairs_.size(); ++p)
                pairs_[p].add(from, take, sums_[p]);
            from += take * channels_;
            remaining -= take;
            framesInSlice_ += take;
            if (framesInSlice_ == sliceFrames_)
                endSlice();
        }
    }

    codec::Loudness result() const override {
        codec::Loudness loudness = measure({blocks_}, {shortTerm_});
        loudness.truePeak = truePeak_.peak();
        return loudness;
    }

    const std::vector<double>& blocks() const { return blocks_; }
    const std::vector<double>& shortTermBlocks() const { return shortTerm_; }
    double truePeak() const { return truePeak_.peak(); }

private:
    // The slice's sum of weighted squares joins the last ones; the blocks that end with it are
    // kept where they pass the absolute gate.
    void endSlice() {
        double energy = 0;
        for (std::size_t p = 0; p < pairs_.size(); ++p) {
            energy += pairWeights_[p][0] * sums_[p][0] + pairWeights_[p][1] * sums_[p][1];
            sums_[p] = {0.0, 0.0};
            pairs_[p].settle();
        }
        slices_[slicesDone_ % shortTermSlices] = energy;
        ++slicesDone_;
        framesInSlice_ = 0;
        if (slicesDone_ >= blockSlices)
            keep(blocks_, lastSlices(blockSlices));
        if (slicesDone_ >= shortTermSlices && (slicesDone_ - shortTermSlices) % shortTermHop == 0)
            keep(shortTerm_, lastSlices(shortTermSlices));
    }

    // The mean square of the last `count` slices, full scale being 1.
    double lastSlices(std::size_t count) const {
        double sum = 0;
        for (std::size_t k = slicesDone_ - count; k < slicesDone_; ++k)
            sum += slices_[k % shortTermSlices];
        return sum / double(count * sliceFrames_) / fullScaleSquared;
    }

    static void keep(std::vector<double>& list, double energy) {
        // Above the gate and finite: the weighting is unstable at rates below 3364 Hz.
        if (energy >= absoluteGate && std::isfinite(energy))
            list.push_back(energy);
    }

    std::size_t channels_;
    std::size_t sliceFrames_;
    std::vector<KWeightedPair> pairs_;
    std::vector<std::array<double, 2>> pairWeights_;
    std::vector<std::array<double, 2>> sums_; // the current slice's, per pair and side
    std::size_t framesInSlice_ = 0;
    std::array<double, shortTermSlices> slices_{}; // the last slices' sums, round in a ring
    std::size_t slicesDone_ = 0;
    std::vector<double> blocks_;    // gating blocks' mean squares at or above the absolute gate
    std::vector<double> shortTerm_; // the same of the short-term blocks
    TruePeak truePeak_;
};

} // namespace

std::unique_ptr<codec::LoudnessMeter> Bs1770Meters::make(int channels, int sampleRate) {
    if (channels < 1 || channels > maxChannels || sampleRate < lowestRate ||
        sampleRate > highestRate)
        throw Failure(errors::refusedFormat, "the loudness meter cannot measure " +
                                                 std::to_string(channels) + " channels at " +
                                                 std::to_string(sampleRate) + " Hz");
    return std::make_unique<Bs1770Meter>(channels, sampleRate);
}

codec::Loudness
Bs1770Meters::together(const std::vector<const codec::LoudnessMeter*>& meters) const {
    // The meters' blocks pooled, as if their streams were played in turn; each stream's blocks
    // are its own, none spans two of them.
    Lists blocks, shortTerm;
    double truePeak = 0;
    for (const codec::LoudnessMeter* meter : meters) {
        const auto* own = dynamic_cast<const Bs1770Meter*>(meter);
        if (!own)
            throw Failure(errors::foreignMeter,
                          "loudness meter: a meter of another kind cannot be measured with these");
        blocks.emplace_back(own->blocks());
        shortTerm.emplace_back(own->shortTermBlocks());
        truePeak = std::max(truePeak, own->truePeak());
    }
    if (meters.empty())
        return {};
    codec::Loudness loudness = measure(blocks, shortTerm);
    loudness.truePeak = truePeak;
    return loudness;
}

} // namespace kestrova::loudness
