// The loudness meter against the loudness its signals have by definition, and against FFmpeg's
// ebur128 filter reading the same samples from a WAV file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/loudness/Errors.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/loudness/FfmpegLoudness.h"

namespace kestrova::loudness {
namespace {

using codec::Loudness;
using codec::LoudnessMeter;
using codec::test::pathIn;
using codec::test::run;
using codec::test::shellQuote;
using codec::test::TempDir;
using codec::test::toPcm16;
using test::FfmpegSummary;
using test::measureWithFfmpeg;

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}
double toDb(double linear) {
    return 20.0 * std::log10(linear);
}

// A sine of `amplitude` (of full scale) on every channel.
std::vector<double> sine(double seconds, int channels, int rate, double frequency, double amplitude,
                         double phase = 0) {
    const auto frames = std::size_t(std::lround(seconds * rate));
    std::vector<double> out(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double value =
            amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate + phase);
        std::fill_n(out.begin() + std::ptrdiff_t(i * std::size_t(channels)), channels, value);
    }
    return out;
}

// Rises from nothing and falls back over `seconds` at each end (raised cosine).
std::vector<double> faded(std::vector<double> samples, int channels, int rate, double seconds) {
    const auto frames = samples.size() / std::size_t(channels);
    const auto ramp = std::min(std::size_t(seconds * rate), frames / 2);
    for (std::size_t i = 0; i < ramp; ++i) {
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(ramp));
        for (int c = 0; c < channels; ++c) {
            samples[i * std::size_t(channels) + std::size_t(c)] *= gain;
            samples[(frames - 1 - i) * std::size_t(channels) + std::size_t(c)] *= gain;
        }
    }
    return samples;
}

std::vector<double> joined(std::vector<double> first, const std::vector<double>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The samples in blocks of odd sizes that change from call to call, so that where a block ends has
// no say in the result.
void feed(LoudnessMeter& meter, const std::vector<std::int16_t>& pcm, int channels) {
    static constexpr std::size_t blockFrames[] = {1, 4409, 3, 77, 1021, 2, 331};
    std::size_t at = 0;
    for (std::size_t call = 0; at < pcm.size(); ++call) {
        const std::size_t take = std::min(
            blockFrames[call % std::size(blockFrames)] * std::size_t(channels), pcm.size() - at);
        meter.add(std::span(pcm).subspan(at, take));
        at += take;
    }
}

Loudness measure(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    Bs1770Meters meters;
    auto meter = meters.make(channels, rate);
    feed(*meter, pcm, channels);
    return meter->result();
}

void writeWav16(const std::string& path, const std::vector<std::int16_t>& pcm, int channels,
                int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = sf_count_t(pcm.size() / std::size_t(channels));
    EXPECT_EQ(sf_writef_short(file, pcm.data(), frames), frames);
    sf_close(file);
}

// A signal of the table, made from its definition at a rate.
struct Signal {
    const char* name;
    int channels;
    std::function<std::vector<double>(int rate)> make;
    std::optional<double> integrated; // LUFS; none where the weighting makes it the rate's own
    double range;                     // LU
    double truePeak;                  // of full scale
    bool peakBetweenSamples = false;  // the samples stay 3 dB below the true peak
};

const Signal signals[] = {
    // A stereo sine at -23 dBFS on each channel reads -23 LUFS: the weighting's gain at 1 kHz
    // and the -0.691 dB of the definition cancel.
    {"Sine1kHzStereoAt23dBFS", 2, [](int rate) { return sine(20, 2, rate, 1000, fromDb(-23)); },
     -23.0, 0.0, fromDb(-23)},
    {"Sine1kHzStereoAt33dBFS", 2, [](int rate) { return sine(20, 2, rate, 1000, fromDb(-33)); },
     -33.0, 0.0, fromDb(-33)},
    // One channel carries half the power of two.
    {"Sine1kHzMonoAt23dBFS", 1, [](int rate) { return sine(20, 1, rate, 1000, fromDb(-23)); },
     -26.0, 0.0, fromDb(-23)},
    // A quarter of the rate at 45 degrees: every sample at 0.707 of the amplitude, the crests
    // halfway between two samples, and above full scale. Faded in and out: a tone this high
    // that starts at once rings in any interpolator, above its amplitude.
    {"QuarterRateSineOverBetweenSamples", 2,
     [](int rate) {
         return faded(sine(20, 2, rate, rate / 4.0, 1.12, std::numbers::pi / 4), 2, rate, 0.1);
     },
     std::nullopt, 0.0, 1.12, true},
    // 10 s at -20 dBFS then 10 s at -30 dBFS: both halves pass the gates, so the integrated
    // loudness is their mean power, and the range spans the 10 LU between them.
    {"StepFrom20To30dBFS", 2,
     [](int rate) {
         return joined(sine(10, 2, rate, 1000, fromDb(-20)), sine(10, 2, rate, 1000, fromDb(-30)));
     },
     10 * std::log10((fromDb(-20) * fromDb(-20) + fromDb(-30) * fromDb(-30)) / 2), 10.0,
     fromDb(-20)},
};

void PrintTo(const Signal& signal, std::ostream* out) {
    *out << signal.name;
}

class LoudnessOfSignals : public testing::TestWithParam<std::tuple<Signal, int>> {};

TEST_P(LoudnessOfSignals, MatchDefinitionAndFfmpeg) {
    const auto& [signal, rate] = GetParam();
    const std::vector<std::int16_t> pcm = toPcm16(signal.make(rate));
    TempDir dir;
    const std::string wav = pathIn(dir, "signal.wav");
    writeWav16(wav, pcm, signal.channels, rate);

    const Loudness ours = measure(pcm, signal.channels, rate);
    const FfmpegSummary ffmpeg = measureWithFfmpeg(wav);

    ASSERT_TRUE(ours.integrated);
    ASSERT_TRUE(ours.range);
    if (signal.integrated) {
        EXPECT_NEAR(*ours.integrated, *signal.integrated, 0.1);
    }
    EXPECT_NEAR(*ours.integrated, ffmpeg.integrated, 0.1);
    EXPECT_NEAR(*ours.range, signal.range, 0.1);
    EXPECT_NEAR(*ours.range, ffmpeg.range, 0.1);
    EXPECT_NEAR(toDb(ours.truePeak), toDb(signal.truePeak), 0.2);
    EXPECT_NEAR(toDb(ours.truePeak), ffmpeg.truePeakDb, 0.2);
    if (signal.peakBetweenSamples) {
        const auto samplePeak =
            *std::ranges::max_element(pcm, {}, [](std::int16_t s) { return std::abs(s); });
        EXPECT_NEAR(toDb(std::abs(samplePeak) / 32768.0), toDb(signal.truePeak) - 3.0, 0.1);
    }

    RecordProperty("integrated", std::to_string(*ours.integrated));
    RecordProperty("integratedMinusFfmpeg", std::to_string(*ours.integrated - ffmpeg.integrated));
    RecordProperty("range", std::to_string(*ours.range));
    RecordProperty("rangeMinusFfmpeg", std::to_string(*ours.range - ffmpeg.range));
    RecordProperty("truePeakDb", std::to_string(toDb(ours.truePeak)));
    RecordProperty("truePeakMinusFfmpegDb",
                   std::to_string(toDb(ours.truePeak) - ffmpeg.truePeakDb));
}

INSTANTIATE_TEST_SUITE_P(, LoudnessOfSignals,
                         testing::Combine(testing::ValuesIn(signals),
                                          testing::Values(44100, 48000, 22050)),
                         [](const testing::TestParamInfo<LoudnessOfSignals::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param));
                         });

// What has no integrated loudness: nothing at all, digital silence, a tone shorter than the 400 ms
// of one gating block, and a tone below the absolute gate (-70 LUFS).
struct Ungated {
    const char* name;
    double seconds;
    double amplitude;
};

void PrintTo(const Ungated& audio, std::ostream* out) {
    *out << audio.name;
}

class UngatedAudio : public testing::TestWithParam<Ungated> {};

TEST_P(UngatedAudio, HasNoLoudnessAndOnlyFiniteValues) {
    const Ungated& audio = GetParam();
    const auto pcm = toPcm16(sine(audio.seconds, 2, 48000, 1000, audio.amplitude));
    const Loudness loudness = measure(pcm, 2, 48000);
    EXPECT_FALSE(loudness.integrated);
    EXPECT_FALSE(loudness.range);
    EXPECT_TRUE(std::isfinite(loudness.truePeak));
    if (audio.amplitude == 0) {
        EXPECT_EQ(loudness.truePeak, 0.0);
    } else {
        // Within 0.2 dB, or one step of 16 bits for the faint tone.
        EXPECT_NEAR(loudness.truePeak, audio.amplitude,
                    std::max(audio.amplitude * (fromDb(0.2) - 1), 1 / 32768.0));
    }
}

INSTANTIATE_TEST_SUITE_P(, UngatedAudio,
                         testing::Values(Ungated{"Nothing", 0, 0}, Ungated{"Silence", 5, 0},
                                         Ungated{"ToneOf200ms", 0.2, 0.5},
                                         Ungated{"ToneBelowTheGate", 5, fromDb(-80)}),
                         [](const testing::TestParamInfo<Ungated>& row) {
                             return std::string(row.param.name);
                         });

TEST(LoudnessTogether, MeasuresTheStreamsAsOneAndLeavesTheMetersAlone) {
    const int rate = 48000;
    // Whole 100 ms steps each, so that the streams' blocks fall as in the one stream.
    const auto loud = toPcm16(sine(10, 2, rate, 1000, fromDb(-20)));
    const auto quiet = toPcm16(sine(10, 2, rate, 440, fromDb(-30)));
    Bs1770Meters meters;
    auto first = meters.make(2, rate);
    auto second = meters.make(2, rate);
    auto both = meters.make(2, rate);
    // The louder last, so that a true peak taken from the first meter alone would show.
    feed(*first, quiet, 2);
    feed(*second, loud, 2);
    feed(*both, quiet, 2);
    feed(*both, loud, 2);
    const Loudness firstAlone = first->result(), secondAlone = second->result();
    const Loudness oneStream = both->result();

    const Loudness album = meters.together({first.get(), second.get()});

    ASSERT_TRUE(album.integrated && album.range && oneStream.integrated && oneStream.range);
    EXPECT_NEAR(*album.integrated, *oneStream.integrated, 0.01);
    EXPECT_NEAR(*album.range, *oneStream.range, 0.1);
    EXPECT_EQ(album.truePeak, std::max(firstAlone.truePeak, secondAlone.truePeak));
    EXPECT_NEAR(toDb(album.truePeak), -20.0, 0.2);
    for (const auto& [meter, before] :
         {std::pair{first.get(), firstAlone}, std::pair{second.get(), secondAlone}}) {
        const Loudness after = meter->result();
        EXPECT_EQ(after.integrated, before.integrated);
        EXPECT_EQ(after.range, before.range);
        EXPECT_EQ(after.truePeak, before.truePeak);
    }
    const Loudness again = meters.together({first.get(), second.get()});
    EXPECT_EQ(again.integrated, album.integrated);
    EXPECT_EQ(again.range, album.range);
    const Loudness none = meters.together({});
    EXPECT_FALSE(none.integrated);
    EXPECT_FALSE(none.range);
    EXPECT_EQ(none.truePeak, 0.0);

    RecordProperty("integratedMinusOneStream",
                   std::to_string(*album.integrated - *oneStream.integrated));
    RecordProperty("rangeMinusOneStream", std::to_string(*album.range - *oneStream.range));
}

struct Format {
    const char* name;
    int channels;
    int rate;
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.channels << " channels at " << format.rate << " Hz";
}

class RefusedFormat : public testing::TestWithParam<Format> {};

TEST_P(RefusedFormat, IsAFailureOfTheLoudnessRange) {
    Bs1770Meters meters;
    try {
        meters.make(GetParam().channels, GetParam().rate);
        ADD_FAILURE() << "a meter was made";
    } catch (const Failure& failure) {
        EXPECT_GE(failure.number(), errors::base);
        EXPECT_LT(failure.number(), errors::base + 1000);
        EXPECT_FALSE(failure.description().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(, RefusedFormat,
                         testing::Values(Format{"NoChannels", 0, 48000}, Format{"RateZero", 2, 0},
                                         Format{"NegativeChannels", -2, 48000},
                                         Format{"RateOf10Hz", 2, 10},
                                         Format{"SixtyFiveChannels", 65, 48000}),
                         [](const testing::TestParamInfo<Format>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace kestrova::loudness
