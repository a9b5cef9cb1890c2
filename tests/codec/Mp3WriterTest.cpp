// MP3 writing: presets, custom settings, the fallback format, the settings text, gapless
// round trips and files closed early.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "CodecTestSupport.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/codec/Mp3Settings.h"
#include "common/Failure.h"

using namespace kestrova::codec;
using namespace kestrova::codec::test;

namespace {

std::unique_ptr<AudioFile> makeFile() {
    return LibraryCodecFactory().createAudioFile();
}

// Round trips through MP3 must match the source at least this well, sample-aligned (the
// information tag removes delay and padding). Measured on these tone signals: correlation
// 0.998 and SNR 20 dB at the lowest (32 kbit/s at 44100 Hz, ABR 128), 26 dB for CBR 128, 44 dB
// and up for the VBR presets above Medium.
constexpr double minCorrelation = 0.995;
constexpr double minSnrDb = 18.0;

std::vector<std::int16_t> monoMix(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int16_t> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = std::int16_t((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    return mono;
}

// Converts a stereo tone file of the given rate to MP3 and checks the common promises: FFmpeg
// decodes it at the expected rate and channel count, to exactly the source's frame count, and
// the waveform matches.
Decoded roundTrip(const TempDir& dir, AudioFile& writer, int rate, int outChannels,
                  std::int64_t frames) {
    const std::string wav = pathIn(dir, "source.wav");
    const std::string mp3 = pathIn(dir, "out.mp3");
    const auto source = tones(frames, 2, rate);
    writeSoundFile(wav, source, 2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto reader = makeFile();
    convert(*reader, writer, wav, mp3);

    Decoded decoded = decodeWithFfmpeg(mp3);
    EXPECT_EQ(decoded.codec, "mp3");
    EXPECT_EQ(decoded.rate, rate);
    EXPECT_EQ(decoded.channels, outChannels);
    EXPECT_EQ(decoded.frames(), frames) << "the LAME tag must trim delay and padding exactly";
    const auto pcm = toPcm16(source);
    const auto expected = outChannels == 1 ? monoMix(pcm) : pcm;
    const double corr = correlation(expected, decoded.samples);
    const double snr = snrDb(expected, decoded.samples);
    EXPECT_GE(corr, minCorrelation);
    EXPECT_GE(snr, minSnrDb);
    testing::Test::RecordProperty("correlation", std::to_string(corr));
    testing::Test::RecordProperty("snr_db", std::to_string(snr));

    // Our own reader (libmpg123, gapless) agrees on the length.
    const ReadResult back = readAll(*reader, mp3);
    EXPECT_EQ(back.length, frames);
    EXPECT_EQ(back.frames(), frames);
    return decoded;
}

// ---- Presets ------------------------------------------------------------------------------

class PresetEncoding : public testing::TestWithParam<mp3::Preset> {};

TEST_P(PresetEncoding, GivesAValidGaplessMp3) {
    const mp3::Preset& preset = GetParam();
    TempDir dir;
    auto writer = makeFile();
    EncoderSettings settings;
    settings.setPreset(std::int16_t(preset.number));
    writer->setMp3Format(44100, 128, 2);
    writer->setEncoderSettings(settings);
    EXPECT_EQ(writer->getSettingsText(), preset.text);
    const Decoded decoded = roundTrip(dir, *writer, 44100, 2, 44100 * 2 + 321);
    if (std::string(preset.text).find("CBR") != std::string::npos)
        EXPECT_EQ(decoded.bitRate, 320000);
    else
        EXPECT_GT(decoded.bitRate, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PresetEncoding, testing::ValuesIn(mp3::presets()),
                         [](const auto& row) {
                             return "Preset" + std::to_string(row.param.number);
                         });

// ---- Custom settings ----------------------------------------------------------------------

struct CustomCase {
    const char* name;
    int rate;
    int kbps;
    int channels; // 1 or 2 (setChannels)
    int mode;     // setChannelMode, for two channels
    int expectedKbps;
    int expectedModeBits; // of the frame header
};

class CustomEncoding : public testing::TestWithParam<CustomCase> {};

TEST_P(CustomEncoding, FollowsTheSettings) {
    const CustomCase& c = GetParam();
    TempDir dir;
    auto writer = makeFile();
    EncoderSettings settings;
    settings.setPreset(0);
    settings.setSampleRate(c.rate);
    settings.setBitrate(c.kbps);
    settings.setChannels(c.channels);
    if (c.channels == 2)
        settings.setChannelMode(c.mode);
    settings.setBitrateQuality(8);
    writer->setMp3Format(44100, 128, 2);
    writer->setEncoderSettings(settings);
    const Decoded decoded = roundTrip(dir, *writer, c.rate, c.channels, c.rate * 2 + 77);
    EXPECT_GT(decoded.bitRate, 0);
    // The first frame holds the information tag; every audio frame after it follows the
    // settings. (FFmpeg's figure averages the tag frame in, so it is not used here.)
    const auto frames = mp3Frames(pathIn(dir, "out.mp3"));
    ASSERT_GT(frames.size(), 2u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].kbps, c.expectedKbps) << "frame " << i;
        EXPECT_EQ(frames[i].modeBits, c.expectedModeBits) << "frame " << i;
        if (testing::Test::HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CustomEncoding,
    testing::Values(CustomCase{"Joint44100At128", 44100, 128, 2, 2, 128, 1},
                    CustomCase{"Stereo48000At320", 48000, 320, 2, 1, 320, 0},
                    CustomCase{"Dual32000At192", 32000, 192, 2, 3, 192, 2},
                    CustomCase{"Mono32000At64", 32000, 64, 1, 0, 64, 3},
                    CustomCase{"ModeNumber100IsJoint24000At56", 24000, 56, 2, 100, 56, 1},
                    CustomCase{"Mono22050At160", 22050, 160, 1, 0, 160, 3},
                    CustomCase{"Stereo16000At32", 16000, 32, 2, 1, 32, 0},
                    CustomCase{"Joint12000At48", 12000, 48, 2, 2, 48, 1},
                    CustomCase{"Joint11025At64", 11025, 64, 2, 2, 64, 1},
                    // The first-run settings: 112 kbit/s does not exist at 8000 Hz.
                    CustomCase{"FirstRun8000At112MapsTo64", 8000, 112, 2, 100, 64, 1},
                    CustomCase{"Rate44100At8MapsTo32", 44100, 8, 2, 2, 32, 1},
                    CustomCase{"Rate16000At320MapsTo160", 16000, 320, 2, 2, 160, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Settings text, fallback and refusals -------------------------------------------------

TEST(Mp3Settings, TextFollowsWhatTheEncoderWillUse) {
    auto writer = makeFile();
    EXPECT_EQ(writer->getSettingsText(), "Custom: 44100 Hz, 128 kbit/s, joint stereo")
        << "before anything is attached: the writer's initial settings";

    EncoderSettings settings; // the first-run settings
    settings.setSampleRate(8000);
    settings.setBitrate(112);
    settings.setChannels(2);
    settings.setChannelMode(100);
    settings.setBitrateQuality(8);
    writer->setEncoderSettings(settings);
    EXPECT_EQ(writer->getSettingsText(), "Custom: 8000 Hz, 64 kbit/s, joint stereo");

    settings.setPreset(2);
    writer->setEncoderSettings(settings);
    EXPECT_EQ(writer->getSettingsText(), "Standard (VBR, about 190 kbit/s)");

    settings.setPreset(-3); // back to custom, the earlier values still apply
    settings.setChannels(1);
    writer->setEncoderSettings(settings);
    EXPECT_EQ(writer->getSettingsText(), "Custom: 8000 Hz, 64 kbit/s, mono");

    // A failed table lookup hands over 0: the fallback format fills in.
    settings.setSampleRate(0);
    settings.setBitrate(0);
    writer->setEncoderSettings(settings);
    EXPECT_EQ(writer->getSettingsText(), "Custom: 44100 Hz, 128 kbit/s, mono");

    settings.setPreset(7);
    try {
        writer->setEncoderSettings(settings);
        FAIL() << "preset 7 does not exist";
    } catch (const kestrova::Failure& failure) {
        EXPECT_EQ(failure.number(), 380);
        EXPECT_NE(failure.description().find("preset 7"), std::string::npos);
    }
    EXPECT_EQ(writer->getSettingsText(), "Custom: 44100 Hz, 128 kbit/s, mono")
        << "a refused preset leaves the attached settings as they were";
}

TEST(Mp3Settings, AttachedSettingsWinOverTheFallbackFormat) {
    TempDir dir;
    auto writer = makeFile();
    writer->setMp3Format(44100, 128, 2);
    roundTrip(dir, *writer, 44100, 2, 10000);
    EXPECT_EQ(decodeWithFfmpeg(pathIn(dir, "out.mp3")).bitRate, 128000) << "fallback alone";

    EncoderSettings settings;
    settings.setSampleRate(22050);
    settings.setBitrate(64);
    settings.setChannels(1);
    writer->setEncoderSettings(settings);
    writer->setMp3Format(44100, 128, 2); // as every WAV to MP3 job does, after the attachment
    roundTrip(dir, *writer, 22050, 1, 10000);
    EXPECT_EQ(decodeWithFfmpeg(pathIn(dir, "out.mp3")).bitRate, 64000);
}

TEST(Mp3Settings, EncoderQualityNeverDropsBelowLamesStandardOrThePsychoacousticModel) {
    // LAME's -q: 3 is its default, 8 and 9 leave out the psychoacoustic model.
    EXPECT_LE(mp3::lameQualityFor(mp3::initialEncoderQuality), 3);
    for (int quality = -10; quality <= 20; ++quality) {
        EXPECT_LE(mp3::lameQualityFor(quality), 7) << quality;
        EXPECT_GE(mp3::lameQualityFor(quality), 2) << quality;
    }
}

TEST(Mp3Settings, EveryMovieQualityEncodes) {
    TempDir dir;
    for (int quality : {0, 5, 9}) {
        auto writer = makeFile();
        writer->setEncoderQuality(quality);
        roundTrip(dir, *writer, 44100, 2, 5000);
    }
}

// ---- Files closed early and empty ---------------------------------------------------------

TEST(Mp3Writing, ClosedAfterAPartialWriteLeavesAPlayableFileOfWhatWasWritten) {
    TempDir dir;
    const std::string mp3 = pathIn(dir, "cancelled.mp3");
    const auto pcm = toPcm16(tones(44100 * 10, 2, 44100));
    auto writer = makeFile();
    writer->createOutput(mp3, 0);
    writer->setOutputFormat(44100, 2);
    const std::size_t written = 44100 * 2 * 3 / 2; // one and a half blocks of a second
    writer->writeBlock({pcm.data(), 44100 * 2});
    writer->writeBlock({pcm.data() + 44100 * 2, written - 44100 * 2});
    writer->close(); // as after a cancel
    const Decoded decoded = decodeWithFfmpeg(mp3);
    EXPECT_EQ(decoded.frames(), std::int64_t(written / 2));
    EXPECT_GE(
        correlation(std::vector<std::int16_t>(pcm.begin(), pcm.begin() + written), decoded.samples),
        minCorrelation);
    writer->close(); // a second close has no effect
}

TEST(Mp3Writing, NothingWrittenGivesAnEmptyButValidMp3) {
    TempDir dir;
    const std::string mp3 = pathIn(dir, "empty.mp3");
    auto writer = makeFile();
    writer->createOutput(mp3, 0);
    writer->setOutputFormat(44100, 2);
    writer->close();
    // The same bytes as the lame program writes for an empty input: the information frame
    // saying "no samples" and one frame of padding. (FFmpeg 5.1 refuses such a file, as it
    // refuses lame's; libmpg123 reads it as empty.)
    const auto frames = mp3Frames(mp3);
    EXPECT_GE(frames.size(), 1u);
    auto reader = makeFile();
    reader->openInput(mp3, 0, 1);
    EXPECT_EQ(reader->getLength(), 0);
    EXPECT_TRUE(reader->readBlock(4410).empty());
}

TEST(Mp3Writing, InputAtAnotherRateIsResampledToTheSettingsRate) {
    TempDir dir;
    const std::string mp3 = pathIn(dir, "resampled.mp3");
    auto writer = makeFile();
    EncoderSettings settings;
    settings.setSampleRate(32000);
    settings.setBitrate(96);
    settings.setChannels(2);
    writer->setEncoderSettings(settings);
    writer->createOutput(mp3, 0);
    writer->setOutputFormat(48000, 2);
    const auto pcm = toPcm16(tones(48000, 2, 48000));
    writer->writeBlock(pcm);
    writer->close();
    const Decoded decoded = decodeWithFfmpeg(mp3);
    EXPECT_EQ(decoded.rate, 32000);
    EXPECT_NEAR(double(decoded.frames()), 32000.0, 2.0);
}

// LAME resamples the input to the settings' rate; raised from a low rate, a block gives many
// times its samples, and all of them reach the file.
struct Resampling {
    const char* name;
    int inputRate;
    int rate; // of the settings
    int kbps;
};

class ResampledInput : public testing::TestWithParam<Resampling> {};

TEST_P(ResampledInput, ComesOutWholeAtTheSettingsRate) {
    const Resampling& c = GetParam();
    TempDir dir;
    const std::string mp3 = pathIn(dir, "resampled.mp3");
    auto writer = makeFile();
    EncoderSettings settings;
    settings.setSampleRate(c.rate);
    settings.setBitrate(c.kbps);
    settings.setChannels(2);
    writer->setEncoderSettings(settings);
    writer->setOutputFormat(c.inputRate, 2);
    writer->createOutput(mp3, 0);
    // Two seconds in blocks of half a second, as the conversion writes them.
    const auto pcm = toPcm16(tones(c.inputRate * 2, 2, c.inputRate, 0.3));
    for (std::size_t at = 0; at < pcm.size(); at += std::size_t(c.inputRate))
        writer->writeBlock({pcm.data() + at, std::min<std::size_t>(c.inputRate, pcm.size() - at)});
    writer->close();
    const Decoded decoded = decodeWithFfmpeg(mp3);
    EXPECT_EQ(decoded.rate, c.rate);
    EXPECT_NEAR(double(decoded.frames()), 2.0 * c.rate, 2.0 * c.rate / c.inputRate + 2);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledInput,
                         testing::Values(Resampling{"From8000To44100At320", 8000, 44100, 320},
                                         Resampling{"From1000To48000At320", 1000, 48000, 320},
                                         Resampling{"From4000To32000At128", 4000, 32000, 128},
                                         Resampling{"From192000To8000At64", 192000, 8000, 64}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
