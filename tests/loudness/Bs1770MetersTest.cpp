// The meter's integrated loudness and loudness range against libebur128's (its integrated and
// loudness range modes, with lists of blocks rather than bins), on the same samples: tones, noise
// and programme with steps and silent gaps, mono and stereo at 8 to 192 kHz, more channels, an
// hour of quiet audio, audio about as long as the first blocks, several streams as one; and the
// same result to the last bit whatever blocks the samples come in.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "adapters/loudness/Bs1770Meters.h"

namespace kestrova::loudness {
namespace {

using codec::Loudness;

// LU: as close as the meter holds to the library.
constexpr double tolerance = 0.01;

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// 16-bit interleaved frames of `value(frame, channel)`, -1..1 being full scale, clipped.
std::vector<std::int16_t> made(double seconds, int channels, int rate,
                               const std::function<double(std::size_t, int)>& value) {
    const auto frames = std::size_t(std::lround(seconds * rate));
    std::vector<std::int16_t> out(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * std::size_t(channels) + std::size_t(c)] =
                std::int16_t(std::lrint(std::clamp(value(i, c) * 32767.0, -32768.0, 32767.0)));
    return out;
}

std::vector<std::int16_t> joined(std::vector<std::int16_t> first,
                                 const std::vector<std::int16_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A sine on each channel, the second channel 4 dB lower and a quarter period later, so that
// each channel shows where it is left out or weighed wrongly.
std::vector<std::int16_t> sines(double seconds, int channels, int rate, double frequency,
                                double db) {
    return made(seconds, channels, rate, [=](std::size_t i, int c) {
        return fromDb(db - 4.0 * c) * std::sin(2 * std::numbers::pi * frequency * double(i) / rate +
                                               c * std::numbers::pi / 2);
    });
}

// Gaussian noise of `db` (RMS) times `envelope(seconds)`, different on each channel.
std::vector<std::int16_t> whiteNoise(double seconds, int channels, int rate, double db,
                                     const std::function<double(double)>& envelope) {
    std::mt19937 random(1770);
    std::normal_distribution<double> noise(0, fromDb(db));
    return made(seconds, channels, rate,
                [&](std::size_t i, int) { return noise(random) * envelope(double(i) / rate); });
}

// Noise falling 3 dB an octave (white noise through a sum of three one-pole filters), `db` being
// about its RMS, different on each channel.
std::vector<std::int16_t> pinkNoise(double seconds, int channels, int rate, double db,
                                    const std::function<double(double)>& envelope) {
    std::mt19937 random(4);
    std::normal_distribution<double> white(0, 1);
    std::vector<std::array<double, 3>> poles(std::size_t(channels), {0, 0, 0});
    const double gain = fromDb(db) / 3.5;
    return made(seconds, channels, rate, [&](std::size_t i, int c) {
        const double w = white(random);
        auto& p = poles[std::size_t(c)];
        p[0] = 0.99765 * p[0] + w * 0.0990460;
        p[1] = 0.96300 * p[1] + w * 0.2965164;
        p[2] = 0.57000 * p[2] + w * 1.0526913;
        return gain * envelope(double(i) / rate) * (p[0] + p[1] + p[2] + w * 0.1848);
    });
}

double steady(double) {
    return 1.0;
}

// Programme: pink noise at levels for stretches of seconds, 0 for digital silence. The stretches
// at -34 dB lie between the gates (left out of the integrated loudness, counted in the range),
// those at -45 dB below both; none ends on a step of 100 ms.
std::vector<std::int16_t> programme(int channels, int rate) {
    struct Stretch {
        double seconds;
        double db; // 0: silence
    };
    static constexpr Stretch stretches[] = {{3.0, -18}, {2.05, 0},  {4.0, -45}, {1.33, 0},
                                            {3.0, -24}, {0.77, 0},  {3.4, -34}, {2.0, -30},
                                            {1.5, 0},   {2.62, -20}};
    double total = 0;
    for (const Stretch& stretch : stretches)
        total += stretch.seconds;
    return pinkNoise(total, channels, rate, 0, [](double t) {
        for (const Stretch& stretch : stretches) {
            if (t < stretch.seconds)
                return stretch.db == 0 ? 0.0 : fromDb(stretch.db);
            t -= stretch.seconds;
        }
        return 0.0;
    });
}

struct Signal {
    const char* name;
    std::function<std::vector<std::int16_t>(int channels, int rate)> make;
};

const Signal signals[] = {
    {"Sine1kHzAt20dBFS", [](int c, int r) { return sines(12, c, r, 1000, -20); }},
    {"Sine1kHzAt60dBFS", [](int c, int r) { return sines(12, c, r, 1000, -60); }},
    // Mostly taken away by the high pass.
    {"Sine20HzAt10dBFS", [](int c, int r) { return sines(12, c, r, 20, -10); }},
    // On the shelf (above the Nyquist frequency at 8 and 22.05 kHz: the samples alias).
    {"Sine10kHzAt30dBFS", [](int c, int r) { return sines(12, c, r, 10000, -30); }},
    {"WhiteNoiseAt20dBFS", [](int c, int r) { return whiteNoise(12, c, r, -20, steady); }},
    {"PinkNoiseAt25dBFS", [](int c, int r) { return pinkNoise(12, c, r, -25, steady); }},
    {"StepOf10dB",
     [](int c, int r) { return joined(sines(6, c, r, 1000, -20), sines(6, c, r, 1000, -30)); }},
    {"ProgrammeWithSilentGaps", programme},
    // Where the blocks begin and end decides what each holds.
    {"LevelEvery170ms",
     [](int c, int r) {
         return whiteNoise(12, c, r, 0, [](double t) {
             static const double levels[] = {fromDb(-15), fromDb(-30), 0, fromDb(-22), fromDb(-40)};
             return levels[std::size_t(t / 0.17) % std::size(levels)];
         });
     }},
    // The filters' memories decay towards zero through the silence.
    {"BurstThenSilence",
     [](int c, int r) {
         return whiteNoise(12, c, r, -6, [](double t) { return t < 1 ? 1.0 : 0.0; });
     }},
    {"BurstThenFadingTail",
     [](int c, int r) {
         return whiteNoise(12, c, r, -3, [](double t) { return std::exp(-t / 0.4); });
     }},
};

void PrintTo(const Signal& signal, std::ostream* out) {
    *out << signal.name;
}

struct StateDestroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDestroy>;

State libraryState(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    State state(
        ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_LRA));
    EXPECT_TRUE(state);
    if (state && !pcm.empty()) {
        EXPECT_EQ(
            ebur128_add_frames_short(state.get(), pcm.data(), pcm.size() / std::size_t(channels)),
            EBUR128_SUCCESS);
    }
    return state;
}

// The library's reading of the states as one, as the meter gives it: no loudness where it answers
// -infinity, no range without a loudness.
Loudness library(std::vector<ebur128_state*> states) {
    Loudness loudness;
    double integrated = 0, range = 0;
    EXPECT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &integrated),
              EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_range_multiple(states.data(), states.size(), &range),
              EBUR128_SUCCESS);
    if (std::isfinite(integrated)) {
        loudness.integrated = integrated;
        loudness.range = range;
    }
    return loudness;
}

Loudness library(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    const State state = libraryState(pcm, channels, rate);
    return library(std::vector{state.get()});
}

// The meter's reading, the samples given in blocks of `blockFrames` (all at once for 0).
Loudness ours(const std::vector<std::int16_t>& pcm, int channels, int rate,
              std::size_t blockFrames = 0) {
    Bs1770Meters meters;
    auto meter = meters.make(channels, rate);
    const std::size_t block = blockFrames == 0 ? pcm.size() : blockFrames * std::size_t(channels);
    for (std::size_t at = 0; at < pcm.size(); at += block)
        meter->add(std::span(pcm).subspan(at, std::min(block, pcm.size() - at)));
    return meter->result();
}

// Both have a loudness or neither, within the tolerance; the differences go into the test's
// properties.
void expectAgreement(const Loudness& meter, const Loudness& reference) {
    ASSERT_EQ(meter.integrated.has_value(), reference.integrated.has_value());
    ASSERT_EQ(meter.range.has_value(), reference.range.has_value());
    if (!meter.integrated)
        return;
    EXPECT_NEAR(*meter.integrated, *reference.integrated, tolerance);
    EXPECT_NEAR(*meter.range, *reference.range, tolerance);
    testing::Test::RecordProperty("integrated", std::to_string(*meter.integrated));
    testing::Test::RecordProperty("range", std::to_string(*meter.range));
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", *meter.integrated - *reference.integrated);
    testing::Test::RecordProperty("integratedMinusLibrary", text);
    std::snprintf(text, sizeof text, "%.3g", *meter.range - *reference.range);
    testing::Test::RecordProperty("rangeMinusLibrary", text);
}

class AgainstLibrary : public testing::TestWithParam<std::tuple<Signal, int, int>> {};

TEST_P(AgainstLibrary, GivesTheLibrarysLoudnessAndRange) {
    const auto& [signal, rate, channels] = GetParam();
    const std::vector<std::int16_t> pcm = signal.make(channels, rate);

    const Loudness meter = ours(pcm, channels, rate, 4096);

    ASSERT_TRUE(meter.integrated);
    expectAgreement(meter, library(pcm, channels, rate));
}

INSTANTIATE_TEST_SUITE_P(, AgainstLibrary,
                         testing::Combine(testing::ValuesIn(signals),
                                          testing::Values(8000, 22050, 32000, 44100, 48000, 96000,
                                                          192000),
                                          testing::Values(1, 2)),
                         [](const testing::TestParamInfo<AgainstLibrary::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "Hz_" +
                                    (std::get<2>(row.param) == 1 ? "Mono" : "Stereo");
                         });

// More channels than two, each at a level of its own: the surround pair weighs 1.41, the LFE (the
// fourth of six) and channels beyond the sixth nothing, four and five channels are laid out as
// their own.
class ChannelLayouts : public testing::TestWithParam<int> {};

TEST_P(ChannelLayouts, WeighTheChannelsAsTheLibraryDoes) {
    const int channels = GetParam();
    const int rate = 48000;
    const std::vector<std::int16_t> pcm = made(8, channels, rate, [](std::size_t i, int c) {
        return fromDb(-12.0 - 3.0 * c) *
               std::sin(2 * std::numbers::pi * (200.0 + 150.0 * c) * double(i) / rate);
    });

    expectAgreement(ours(pcm, channels, rate), library(pcm, channels, rate));
}

INSTANTIATE_TEST_SUITE_P(, ChannelLayouts, testing::Values(3, 4, 5, 6, 8),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::to_string(row.param) + "Channels";
                         });

// An hour of quiet programme (pink noise at -50 dBFS and below) in blocks as a conversion hands
// them over: 36000 gating blocks, a hundred and sixty million frames through the filters.
TEST(LongStream, AnHourOfQuietAudioReadsAsTheLibraryReadsIt) {
    const int rate = 44100, channels = 2;
    const std::vector<std::int16_t> minute = pinkNoise(60, channels, rate, -50, [](double t) {
        return 0.4 + 0.6 * std::abs(std::sin(2 * std::numbers::pi * t / 37));
    });
    Bs1770Meters meters;
    auto meter = meters.make(channels, rate);
    const State state = libraryState({}, channels, rate);
    for (int m = 0; m < 60; ++m) {
        meter->add(minute);
        ASSERT_EQ(ebur128_add_frames_short(state.get(), minute.data(),
                                           minute.size() / std::size_t(channels)),
                  EBUR128_SUCCESS);
    }

    const Loudness hour = meter->result();

    expectAgreement(hour, library(std::vector{state.get()}));
    // The same minute over and over reads as the minute does.
    const Loudness once = ours(minute, channels, rate);
    ASSERT_TRUE(hour.integrated && once.integrated);
    EXPECT_NEAR(*hour.integrated, *once.integrated, 0.05);
}

// Audio about as long as the first gating block (400 ms) or the first short-term block (3 s), and
// where it starts and stops within them: both readings have a loudness or neither, the same one.
struct Short {
    const char* name;
    double silenceBefore; // seconds
    double sound;
    double silenceAfter;
};

void PrintTo(const Short& audio, std::ostream* out) {
    *out << audio.name;
}

class FirstBlocks : public testing::TestWithParam<Short> {};

TEST_P(FirstBlocks, StartAsTheLibrarysDo) {
    const Short& audio = GetParam();
    for (const int rate : {44100, 48000, 22050}) {
        SCOPED_TRACE(rate);
        const auto silence = [&](double seconds) {
            return std::vector<std::int16_t>(std::size_t(std::lround(seconds * rate)) * 2, 0);
        };
        const std::vector<std::int16_t> pcm =
            joined(joined(silence(audio.silenceBefore), sines(audio.sound, 2, rate, 997, -18)),
                   silence(audio.silenceAfter));

        expectAgreement(ours(pcm, 2, rate, 7), library(pcm, 2, rate));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FirstBlocks,
    testing::Values(Short{"Of399ms", 0, 0.399, 0}, Short{"Of400ms", 0, 0.4, 0},
                    Short{"Of401ms", 0, 0.401, 0}, Short{"Of300msAfter300msOfSilence", 0.3, 0.3, 0},
                    Short{"Of250msBetweenSilences", 0.23, 0.25, 0.31},
                    Short{"Of2990ms", 0, 2.99, 0}, Short{"Of3s", 0, 3.0, 0},
                    Short{"Of3s05", 0, 3.05, 0}, Short{"Of1sAfter2s5OfSilence", 2.5, 1.0, 0},
                    Short{"Of4s15", 0, 4.15, 0}),
    [](const testing::TestParamInfo<Short>& row) { return std::string(row.param.name); });

// Where the blocks of `add` end has no say, to the last bit: the filters run on from one call to
// the next and every sum takes its samples in the order of the stream.
class InBlocks : public testing::TestWithParam<std::size_t> {};

TEST_P(InBlocks, GiveTheSameResultAsTheWholeStream) {
    for (const int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        const int rate = 44100;
        const std::vector<std::int16_t> pcm = programme(channels, rate);
        const Loudness whole = ours(pcm, channels, rate);

        const Loudness inBlocks = ours(pcm, channels, rate, GetParam());

        ASSERT_TRUE(whole.integrated);
        EXPECT_EQ(inBlocks.integrated, whole.integrated);
        EXPECT_EQ(inBlocks.range, whole.range);
        EXPECT_EQ(inBlocks.truePeak, whole.truePeak);
    }
}

INSTANTIATE_TEST_SUITE_P(, InBlocks, testing::Values(1, 7, 4800, 100000),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                             return "Of" + std::to_string(row.param) + "Frames";
                         });

// Three streams measured as one: their blocks are pooled, and none is made of the end of one
// stream and the start of the next (the streams do not end on a step of 100 ms).
struct Album {
    const char* name;
    std::function<std::vector<std::int16_t>(int track, int rate)> track;
};

void PrintTo(const Album& album, std::ostream* out) {
    *out << album.name;
}

class Together : public testing::TestWithParam<Album> {};

TEST_P(Together, PoolsTheBlocksAsTheLibraryDoes) {
    const int rate = 48000;
    Bs1770Meters meters;
    std::vector<std::unique_ptr<codec::LoudnessMeter>> tracks;
    std::vector<State> states;
    double highest = 0;
    for (int t = 0; t < 3; ++t) {
        const std::vector<std::int16_t> pcm = GetParam().track(t, rate);
        tracks.push_back(meters.make(2, rate));
        tracks.back()->add(pcm);
        highest = std::max(highest, tracks.back()->result().truePeak);
        states.push_back(libraryState(pcm, 2, rate));
    }

    const Loudness album = meters.together({tracks[0].get(), tracks[1].get(), tracks[2].get()});

    ASSERT_TRUE(album.integrated);
    expectAgreement(album, library({states[0].get(), states[1].get(), states[2].get()}));
    EXPECT_EQ(album.truePeak, highest);
}

INSTANTIATE_TEST_SUITE_P(
    , Together,
    testing::Values(Album{"LevelsAndLengthsOfTheirOwn",
                          [](int track, int rate) {
                              return pinkNoise(4.37 + 2.71 * track, 2, rate, -16.0 - 9.0 * track,
                                               steady);
                          }},
                    Album{"OneSilentOneShorterThanABlock",
                          [](int track, int rate) {
                              if (track == 0)
                                  return made(5.55, 2, rate, [](std::size_t, int) { return 0.0; });
                              if (track == 1)
                                  return sines(0.35, 2, rate, 440, -6);
                              return programme(2, rate);
                          }},
                    Album{"QuietTrackBelowTheOthersGate",
                          [](int track, int rate) {
                              return sines(7.83 - track, 2, rate, 300.0 * (track + 1),
                                           track == 2 ? -45 : -15.0 - track);
                          }}),
    [](const testing::TestParamInfo<Album>& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrova::loudness
