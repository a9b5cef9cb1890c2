/*
 * Tests how encoder options are built from the saved MP3 settings. Each row sets the preset,
 * frequency index, channel mode and bitrate index, runs applyEncoderOptions and inspects what was
 * attached to the note-taking writer. Preset 3 attaches only the preset. Other presets, negative
 * ones included, attach preset 0 plus a rate, bitrate, channel count, mode and the raw bitrate
 * index. An index outside a table yields 0 and one "Error in the frequency" message.
 */
#include <gtest/gtest.h>

#include "shared/encoding/EncoderOptions.h"
#include "tests/support/NoteTakingWriter.h"
#include "tests/support/ScriptedMessageBox.h"

using namespace kestrova;

namespace {

struct OptionsCase {
    const char* name;
    // The four raw settings copied into Settings before the call.
    std::int16_t preset, frequencyIndex, channelMode, bitrateIndex;
    std::int16_t expectedPreset;
    // The expected values, where nullopt means applyEncoderOptions must not set that option at
    // all.
    std::optional<std::int32_t> rate, bitrate, channels, mode;
    std::optional<std::int16_t> slider;
    // True when exactly one table message is expected.
    bool tableMessage;
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyEncoderOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ApplyEncoderOptions, SetsOnlyWhatTheModeNeedsThenAttaches) {
    const OptionsCase& c = GetParam();
    settings::Settings settings;
    settings.mp3PresetType = c.preset;
    settings.mp3SamplingFreq = c.frequencyIndex;
    settings.mp3ChannelMode = c.channelMode;
    settings.mp3BitRateQuality = c.bitrateIndex;
    codec::EncoderSettings encoder;
    test::ScriptedMessageBox messages;
    test::NoteTakingWriter writer;

    encoding::EncoderOptions(settings, encoder, messages).applyEncoderOptions(writer);

    // applyEncoderOptions must always attach its options to the writer, whatever the row.
    ASSERT_TRUE(writer.attached);
    const auto& a = *writer.attached;
    EXPECT_EQ(a.preset(), c.expectedPreset);
    EXPECT_EQ(a.sampleRate(), c.rate);
    EXPECT_EQ(a.bitrate(), c.bitrate);
    EXPECT_EQ(a.channels(), c.channels);
    EXPECT_EQ(a.channelMode(), c.mode);
    EXPECT_EQ(a.bitrateQuality(), c.slider);
    if (c.tableMessage) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Error in the frequency");
        EXPECT_EQ(messages.shown[0].caption, "Kestrova Converter");
        EXPECT_EQ(messages.shown[0].buttons, platform::MessageBox::Buttons::Ok);
    } else {
        EXPECT_TRUE(messages.shown.empty());
    }
}

constexpr auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyEncoderOptions,
    ::testing::Values(
        OptionsCase{"custom_mono", 0, 7, 0, 9, 0, 44100, 128, 1, none, 9, false},
        OptionsCase{"custom_stereo_mode_2", 0, 7, 2, 9, 0, 44100, 128, 2, 2, 9, false},
        OptionsCase{"first_run", 0, 0, 100, 8, 0, 8000, 112, 2, 100, 8, false},
        OptionsCase{"preset_3_alone", 3, 7, 0, 9, 3, none, none, none, none, none, false},
        OptionsCase{"negative_bitrate_index", 0, 7, 1, -9, 0, 44100, 128, 2, 1, -9, false},
        OptionsCase{"frequency_index_9", 0, 9, 1, 9, 0, 0, 128, 2, 1, 9, true},
        OptionsCase{"bitrate_index_15", 0, 8, 1, 15, 0, 48000, 0, 2, 1, 15, true},
        OptionsCase{"negative_preset_is_custom", -2, 4, 3, 14, 0, 22050, 320, 2, 3, 14, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Both tables are checked at their ends. A negative bitrate index reads the same entry as its
// positive twin (-14 gives 320). The first four in-range lookups must show no message; -1 and
// -32768 each add one, making two.
TEST(EncoderTables, EdgesOfBothTables) {
    settings::Settings settings;
    codec::EncoderSettings encoder;
    test::ScriptedMessageBox messages;
    encoding::EncoderOptions options(settings, encoder, messages);
    EXPECT_EQ(options.samplingFrequencyFor(0), 8000);
    EXPECT_EQ(options.samplingFrequencyFor(8), 48000);
    EXPECT_EQ(options.bitrateFor(0), 8);
    EXPECT_EQ(options.bitrateFor(14), 320);
    EXPECT_EQ(options.bitrateFor(-14), 320);
    EXPECT_EQ(options.bitrateFor(10), 160);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(options.samplingFrequencyFor(-1), 0);
    EXPECT_EQ(options.bitrateFor(-32768), 0);
    EXPECT_EQ(messages.shown.size(), 2u);
}

} // namespace
