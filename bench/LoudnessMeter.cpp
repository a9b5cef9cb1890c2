// The loudness meter's cost on 600 s of stereo at 44.1 kHz, against libebur128 measuring the same
// samples with and without its own true peak, and on a second of them followed by silence. Prints
// the best of three runs of each, in seconds, and what each measured.
//
//   build/bench/bench_loudness [seconds]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include <ebur128.h>

#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/loudness/TruePeak.h"

namespace {

constexpr int rate = 44100;
constexpr int channels = 2;
// Frames a conversion hands the meter at a time.
constexpr std::size_t block = 4096;

// Something like music: chords of a few partials that change every half second and swell and
// fade with a slow beat, different on the two channels, over a bed of noise; its peaks reach about
// -1 dBFS and lie between the samples as often as on them.
std::vector<std::int16_t> musicLike(double seconds) {
    const auto frames = std::size_t(seconds * rate);
    std::vector<std::int16_t> out(frames * channels);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.02);
    std::uniform_real_distribution<double> pitch(80, 2000);
    const std::size_t chord = rate / 2;
    double frequencies[4] = {};
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % chord == 0)
            for (double& frequency : frequencies)
                frequency = pitch(random);
        const double t = double(i) / rate;
        const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.3 * t);
        for (int c = 0; c < channels; ++c) {
            double value = noise(random);
            for (int p = 0; p < 4; ++p)
                value += 0.2 * swell *
                         std::sin(2 * std::numbers::pi * frequencies[p] * (1 + 0.003 * c) * t + p);
            out[i * channels + std::size_t(c)] =
                std::int16_t(std::lrint(std::clamp(value, -1.0, 1.0) * 32767));
        }
    }
    return out;
}

struct StateDestroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// What a run measured, printed beside its time.
struct Found {
    double integrated = NAN; // LUFS
    double range = NAN;      // LU
    double truePeak = NAN;   // dBTP
};

void print(const char* name, double seconds, const Found& found) {
    std::printf("%-30s %7.3f s", name, seconds);
    if (!std::isnan(found.integrated))
        std::printf("  %7.2f LUFS  %5.2f LU", found.integrated, found.range);
    if (!std::isnan(found.truePeak))
        std::printf("  %7.3f dBTP", found.truePeak);
    std::printf("\n");
}

// The best of three runs, in seconds, and what the last one measured.
double bestOfThree(const std::function<Found()>& measure, Found& found) {
    double best = INFINITY;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        found = measure();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

template <typename Add> void inBlocks(const std::vector<std::int16_t>& pcm, Add add) {
    for (std::size_t at = 0; at < pcm.size(); at += block * channels)
        add(std::span(pcm).subspan(at, std::min(block * channels, pcm.size() - at)));
}

Found library(const std::vector<std::int16_t>& pcm, bool truePeak) {
    const int modes = EBUR128_MODE_I | EBUR128_MODE_LRA | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0);
    std::unique_ptr<ebur128_state, StateDestroy> state(ebur128_init(channels, rate, modes));
    inBlocks(pcm, [&](std::span<const std::int16_t> samples) {
        ebur128_add_frames_short(state.get(), samples.data(), samples.size() / channels);
    });
    Found found;
    ebur128_loudness_global(state.get(), &found.integrated);
    ebur128_loudness_range(state.get(), &found.range);
    if (truePeak) {
        double highest = 0;
        for (unsigned c = 0; c < channels; ++c) {
            double peak = 0;
            ebur128_true_peak(state.get(), c, &peak);
            highest = std::max(highest, peak);
        }
        found.truePeak = 20 * std::log10(highest);
    }
    return found;
}

Found meter(const std::vector<std::int16_t>& pcm) {
    kestrova::loudness::Bs1770Meters meters;
    auto meter = meters.make(channels, rate);
    inBlocks(pcm, [&](std::span<const std::int16_t> samples) { meter->add(samples); });
    const kestrova::codec::Loudness loudness = meter->result();
    return Found{loudness.integrated.value_or(NAN), loudness.range.value_or(NAN),
                 20 * std::log10(loudness.truePeak)};
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    const std::vector<std::int16_t> pcm = musicLike(seconds);
    std::printf("%.0f s of stereo at %d Hz, in blocks of %zu frames; best of 3\n", seconds, rate,
                block);

    Found found;
    double took = bestOfThree([&] { return library(pcm, false); }, found);
    print("libebur128 I+LRA", took, found);
    took = bestOfThree([&] { return library(pcm, true); }, found);
    print("libebur128 I+LRA+TRUE_PEAK", took, found);
    took = bestOfThree([&] { return meter(pcm); }, found);
    print("the meter (I+LRA+true peak)", took, found);
    // The first second, then digital silence: the filters' memories decay towards zero all the
    // way, where values too small for the processor's fast path would slow every sample.
    std::vector<std::int16_t> silenceAfter(pcm.size(), 0);
    std::copy_n(pcm.begin(), std::min(pcm.size(), std::size_t(rate) * channels),
                silenceAfter.begin());
    took = bestOfThree([&] { return meter(silenceAfter); }, found);
    print("the meter, 1 s then silence", took, found);
    took = bestOfThree(
        [&] {
            kestrova::loudness::TruePeak peak(channels, rate);
            inBlocks(pcm, [&](std::span<const std::int16_t> samples) { peak.add(samples); });
            return Found{NAN, NAN, 20 * std::log10(peak.peak())};
        },
        found);
    print("its true peak alone", took, found);
    return 0;
}
