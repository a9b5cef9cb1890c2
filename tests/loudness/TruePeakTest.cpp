// The meter's true peak against libebur128's own (its TRUE_PEAK mode, which the meter no longer
// uses) on signals whose peaks lie between their samples, and the same peak whatever blocks the
// samples come in.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "adapters/loudness/Bs1770Meters.h"
#include "tests/codec/CodecTestSupport.h"

namespace kestrova::loudness {
namespace {

using codec::test::toPcm16;

double toDb(double linear) {
    return 20.0 * std::log10(linear);
}

// Interleaved doubles in -1..1 (more is clipped by toPcm16), `channels` of them per frame, made by
// `value(frame, channel)`.
std::vector<double> made(double seconds, int channels, int rate,
                         const std::function<double(std::size_t, int)>& value) {
    const auto frames = std::size_t(std::lround(seconds * rate));
    std::vector<double> out(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * std::size_t(channels) + std::size_t(c)] = value(i, c);
    return out;
}

// Rises from nothing over the first and falls back over the last 50 ms (raised cosine): a tone
// that starts at once rings in any interpolator, above its amplitude.
double fade(std::size_t frame, std::size_t frames, int rate) {
    const double ramp = 0.05 * rate;
    const double from = std::min(double(frame), double(frames - 1 - frame));
    return from >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * from / ramp);
}

// A quarter of the rate at 45 degrees: the crests lie halfway between two samples, every sample
// at 0.707 of them, 3 dB below the true peak. At 67.5 degrees they lie a quarter of the way,
// where only four times oversampling finds them, the nearest sample at 0.924 (0.69 dB below).
std::vector<double> quarterRateSine(int channels, int rate, double amplitude,
                                    double phase = std::numbers::pi / 4) {
    const double seconds = 2;
    const auto frames = std::size_t(std::lround(seconds * rate));
    return made(seconds, channels, rate, [=](std::size_t i, int) {
        return amplitude * fade(i, frames, rate) *
               std::sin(std::numbers::pi / 2 * double(i) + phase);
    });
}

// Full scale, flat tops: the interpolated edges overshoot above 0 dBFS.
std::vector<double> square(int channels, int rate, double frequency) {
    return made(2, channels, rate, [=](std::size_t i, int) {
        return std::fmod(double(i) * frequency / rate, 1.0) < 0.5 ? 1.0 : -1.0;
    });
}

std::vector<double> whiteNoise(int channels, int rate, double deviation) {
    std::mt19937 random(1770);
    std::normal_distribution<double> noise(0, deviation);
    return made(5, channels, rate, [&](std::size_t, int) { return noise(random); });
}

struct Signal {
    const char* name;
    int channels;
    int rate;
    std::function<std::vector<double>(int channels, int rate)> make;
    // How far the true peak lies above the highest sample at least, so that the row measures what
    // it is here for; a negative value: not at all, the true peak is that sample.
    double aboveSamplesDb;
};

std::vector<double> quarterRate(int channels, int rate) {
    return quarterRateSine(channels, rate, 1.12);
}

const Signal signals[] = {
    {"QuarterRateSineStereo44100", 2, 44100, quarterRate, 2.9},
    {"QuarterRateSineStereo48000", 2, 48000, quarterRate, 2.9},
    {"QuarterRateSineStereo22050", 2, 22050, quarterRate, 2.9},
    {"QuarterRateSineMono48000", 1, 48000, quarterRate, 2.9},
    {"QuarterRateSineCrestsAQuarterOfTheWay44100", 2, 44100,
     [](int c, int r) { return quarterRateSine(c, r, 1.12, 3 * std::numbers::pi / 8); }, 0.6},
    // Oversampled twice from 96 kHz on, not at all from 192 kHz.
    {"QuarterRateSineStereo96000", 2, 96000, quarterRate, 2.9},
    {"QuarterRateSineStereo176400", 2, 176400, quarterRate, 2.9},
    {"QuarterRateSineStereo192000", 2, 192000, quarterRate, -1},
    {"SquareAt1kHzStereo44100", 2, 44100, [](int c, int r) { return square(c, r, 1000); }, 0.1},
    {"SquareAt997HzMono48000", 1, 48000, [](int c, int r) { return square(c, r, 997); }, 0.1},
    {"SquareAt3kHzStereo96000", 2, 96000, [](int c, int r) { return square(c, r, 3000); }, 0.1},
    {"WhiteNoiseStereo44100", 2, 44100, [](int c, int r) { return whiteNoise(c, r, 0.15); }, 0},
    {"WhiteNoiseMono22050", 1, 22050, [](int c, int r) { return whiteNoise(c, r, 0.15); }, 0},
    // The peak on the right channel alone.
    {"QuietLeftSquareRightStereo48000", 2, 48000,
     [](int, int rate) {
         const auto loud = square(1, rate, 1000);
         return made(2, 2, rate, [&](std::size_t i, int c) { return c == 0 ? 0.1 : loud[i]; });
     },
     0.1},
};

void PrintTo(const Signal& signal, std::ostream* out) {
    *out << signal.name;
}

struct StateDestroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// libebur128's true peak over the channels, all samples given at once.
double libraryTruePeak(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    std::unique_ptr<ebur128_state, StateDestroy> state(
        ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_TRUE_PEAK));
    EXPECT_TRUE(state);
    if (!state)
        return NAN;
    EXPECT_EQ(ebur128_add_frames_short(state.get(), pcm.data(), pcm.size() / std::size_t(channels)),
              EBUR128_SUCCESS);
    double highest = 0;
    for (int c = 0; c < channels; ++c) {
        double peak = 0;
        EXPECT_EQ(ebur128_true_peak(state.get(), unsigned(c), &peak), EBUR128_SUCCESS);
        highest = std::max(highest, peak);
    }
    return highest;
}

// The meter's true peak, the samples given in blocks of `blockFrames`; the peak is asked for after
// every block as well, which must leave the meter as it was.
double meterTruePeak(const std::vector<std::int16_t>& pcm, int channels, int rate,
                     std::size_t blockFrames) {
    Bs1770Meters meters;
    auto meter = meters.make(channels, rate);
    const std::size_t block = blockFrames * std::size_t(channels);
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        meter->add(std::span(pcm).subspan(at, std::min(block, pcm.size() - at)));
        static_cast<void>(meter->result());
    }
    return meter->result().truePeak;
}

double samplePeak(const std::vector<std::int16_t>& pcm) {
    const auto highest =
        *std::ranges::max_element(pcm, {}, [](std::int16_t s) { return std::abs(int(s)); });
    return std::abs(int(highest)) / 32768.0;
}

class TruePeakOfSignals : public testing::TestWithParam<Signal> {};

TEST_P(TruePeakOfSignals, MatchesTheLibrarysOwn) {
    const Signal& signal = GetParam();
    const std::vector<std::int16_t> pcm = toPcm16(signal.make(signal.channels, signal.rate));

    const double ours = meterTruePeak(pcm, signal.channels, signal.rate, 4096);
    const double library = libraryTruePeak(pcm, signal.channels, signal.rate);

    EXPECT_NEAR(toDb(ours), toDb(library), 0.05);
    if (signal.aboveSamplesDb < 0) {
        EXPECT_EQ(ours, samplePeak(pcm));
    } else {
        EXPECT_GE(toDb(ours), toDb(samplePeak(pcm)) + signal.aboveSamplesDb);
    }
    RecordProperty("truePeakDb", std::to_string(toDb(ours)));
    RecordProperty("minusLibraryDb", std::to_string(toDb(ours) - toDb(library)));
}

INSTANTIATE_TEST_SUITE_P(, TruePeakOfSignals, testing::ValuesIn(signals),
                         [](const testing::TestParamInfo<Signal>& row) {
                             return std::string(row.param.name);
                         });

// The last samples of a stream count as a player plays them, silence following: the crests between
// them and the ringing on the way down to silence, which the library, reading a stream that goes
// on, leaves for samples to come. The stream ends abruptly on a quarter-rate sine, after 100 ms of
// silence and up to 15 frames more, so that its end falls anywhere among the meter's groups of
// samples.
TEST(TruePeakAtTheEnd, CountsTheLastSamplesAsIfSilenceFollowed) {
    const int rate = 48000;
    for (std::size_t more = 0; more < 16; ++more) {
        SCOPED_TRACE(more);
        std::vector<double> samples((std::size_t(rate / 10) + more) * 2, 0.0);
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 2; ++c)
                samples.push_back(0.8 * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4));
        const std::vector<std::int16_t> pcm = toPcm16(samples);
        std::vector<std::int16_t> silenceAfter = pcm;
        silenceAfter.resize(pcm.size() + 2 * 64, 0);

        const double ours = meterTruePeak(pcm, 2, rate, 4096);

        EXPECT_NEAR(toDb(ours), toDb(libraryTruePeak(silenceAfter, 2, rate)), 0.05);
        EXPECT_GT(toDb(ours), toDb(libraryTruePeak(pcm, 2, rate)) + 0.5);
    }
}

// A short burst whose crests lie between the samples, in silence, centred on frame 4095: the
// blocks of 7 and of 4096 frames end in the middle of it, each beside a crest.
class TruePeakInBlocks : public testing::TestWithParam<std::size_t> {};

TEST_P(TruePeakInBlocks, IsTheSameWhereverABlockEnds) {
    const int rate = 44100;
    const double centre = 4095;
    const std::vector<std::int16_t> pcm = toPcm16(made(0.2, 2, rate, [&](std::size_t i, int c) {
        const double from = (double(i) - centre) / 40; // about a millisecond either side
        const double envelope = std::exp(-from * from);
        return (c == 0 ? 0.9 : 0.5) * envelope *
               std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4);
    }));

    const double whole = meterTruePeak(pcm, 2, rate, pcm.size() / 2);
    const double inBlocks = meterTruePeak(pcm, 2, rate, GetParam());

    EXPECT_EQ(inBlocks, whole);
    EXPECT_NEAR(toDb(whole), toDb(libraryTruePeak(pcm, 2, rate)), 0.05);
    EXPECT_GE(toDb(whole), toDb(samplePeak(pcm)) + 2.9);
}

INSTANTIATE_TEST_SUITE_P(, TruePeakInBlocks, testing::Values(1, 7, 4096),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                             return "Of" + std::to_string(row.param) + "Frames";
                         });

} // namespace
} // namespace kestrova::loudness
