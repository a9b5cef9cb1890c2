// The MP3 options page of the movie, through the real encoder settings object and writer, as
// far as the file written: the options sent last decide how it is encoded.
#include <set>
#include <variant>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "CodecTestSupport.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "converter/startup/MovieEncoderOptions.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/ScriptedMessageBox.h"

using namespace kestrova;
using namespace kestrova::codec::test;

namespace {

// mp3optionupdated with these values in the movie's variables.
struct SendOptions {
    const char* preset;
    const char* sampling;    // index into the sampling-frequency table (7: 44100 Hz)
    const char* channelMode; // 0 mono
    const char* bitrate;     // index into the bit-rate table (9: 128 kbit/s)
};
// presetupdated.
struct PickPreset {
    std::int16_t preset;
};
using Step = std::variant<SendOptions, PickPreset>;

const SendOptions preset3{"3", "7", "2", "9"};
const SendOptions customMono128{"0", "7", "0", "9"};

struct Expected {
    const char* tag; // LAME's information tag: "Xing" for VBR, "Info" for CBR
    int channels;
    int kbps;     // of every audio frame; 0 for any (VBR)
    int modeBits; // 3 mono, 1 joint stereo
};
const Expected customMono{"Info", 1, 128, 3};
const Expected presetVbr{"Xing", 2, 0, 1};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    Expected expected;
};

class Mp3OptionsSentLast : public testing::TestWithParam<Sequence> {};

TEST_P(Mp3OptionsSentLast, DecideTheFileWritten) {
    const Sequence& c = GetParam();
    settings::Settings settings;
    codec::EncoderSettings encoder;
    kestrova::test::ScriptedMessageBox messages;
    kestrova::test::FakeMovie movie;
    startup::MovieEncoderOptions options(settings, encoder, messages);
    codec::LibraryCodecFactory codecs;
    auto writer = codecs.createAudioFile();
    auto reader = codecs.createAudioFile();
    options.applyEncoderOptions(*writer); // as at start-up

    for (const Step& step : c.steps) {
        if (const auto* send = std::get_if<SendOptions>(&step)) {
            movie.variables["_root.mp3Preset"] = send->preset;
            movie.variables["_root.mp3Sampling"] = send->sampling;
            movie.variables["_root.mp3ChannelMode"] = send->channelMode;
            movie.variables["_root.mp3EncoderQuality"] = "8";
            movie.variables["_root.mp3CurrentBitrate"] = send->bitrate;
            options.readMp3Options(movie, *writer);
        } else {
            options.selectPreset(std::get<PickPreset>(step).preset, movie, *writer);
        }
    }

    TempDir dir;
    const std::string wav = pathIn(dir, "source.wav");
    const std::string mp3 = pathIn(dir, "out.mp3");
    const std::int64_t frames = 44100 + 333;
    writeSoundFile(wav, tones(frames, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writer->setMp3Format(44100, 128, 2); // as every WAV to MP3 job does
    convert(*reader, *writer, wav, mp3);

    const Expected& e = c.expected;
    EXPECT_EQ(mp3InfoTagName(mp3), e.tag);
    const auto headers = mp3Frames(mp3);
    ASSERT_GT(headers.size(), 2u);
    std::set<int> kbps, modes, rates;
    for (std::size_t i = 1; i < headers.size(); ++i) {
        kbps.insert(headers[i].kbps);
        modes.insert(headers[i].modeBits);
        rates.insert(headers[i].rate);
    }
    if (e.kbps > 0) {
        EXPECT_EQ(kbps, std::set<int>{e.kbps});
    }
    EXPECT_EQ(modes, std::set<int>{e.modeBits});
    EXPECT_EQ(rates, std::set<int>{44100});
    const Decoded decoded = decodeWithFfmpeg(mp3);
    EXPECT_EQ(decoded.channels, e.channels);
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.frames(), frames);
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Mp3OptionsSentLast,
    testing::Values(
        Sequence{"PresetThenCustom", {preset3, customMono128}, customMono},
        Sequence{"PresetPickedThenCustom", {PickPreset{2}, customMono128}, customMono},
        Sequence{"RefusedPresetThenCustom", {preset3, PickPreset{99}, customMono128}, customMono},
        Sequence{"RefusedPresetSentThenCustom",
                 {SendOptions{"99", "7", "2", "9"}, customMono128},
                 customMono},
        Sequence{"CustomThenPreset", {customMono128, preset3}, presetVbr}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
