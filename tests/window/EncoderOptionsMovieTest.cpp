// The MP3 options page of the movie against the real encoder settings and writer.
#include <gtest/gtest.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "converter/startup/MovieEncoderOptions.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/ScriptedMessageBox.h"

using namespace kestrova;

namespace {

const char* const counter = "_root.mainData.mp3Setting.noneOption.bitrate.currCounter";
const char* const presetValue = "_root.mainData.mp3Setting.noneOption.presetValue";

class Mp3OptionsPage : public ::testing::Test {
protected:
    void SetUp() override { options.applyEncoderOptions(*writer); }

    settings::Settings settings; // the first-run values
    codec::EncoderSettings encoder;
    test::ScriptedMessageBox messages;
    codec::LibraryCodecFactory codecs;
    std::unique_ptr<codec::AudioFile> writer = codecs.createAudioFile();
    test::FakeMovie movie;
    startup::MovieEncoderOptions options{settings, encoder, messages};
};

TEST_F(Mp3OptionsPage, SliderIsAnsweredWithItsBitRateAndNothingElseChanges) {
    const std::string before = writer->getSettingsText();
    struct Case {
        const char* position;
        const char* answer;
    };
    // At the first run's 44100 Hz: 8 kbit/s is written as 32, the lowest MPEG-1 has.
    for (const Case c : {Case{"10", "160"}, Case{"0", "32"}, Case{"14", "320"}, Case{"-9", "128"},
                         Case{"9.5", "160"}}) {
        movie.variables["_root.mp3CurrentBitrate"] = c.position;
        options.updateBitrateText(movie);
        EXPECT_EQ(movie.variables[counter], c.answer) << c.position;
    }
    EXPECT_EQ(settings.mp3BitRateQuality, 9);
    EXPECT_EQ(encoder.bitrate(), 128);
    EXPECT_EQ(writer->getSettingsText(), before);
    EXPECT_TRUE(messages.shown.empty());

    // A slider variable that holds no number: no answer, no message.
    movie.sets.clear();
    movie.variables["_root.mp3CurrentBitrate"] = "fast";
    options.updateBitrateText(movie);
    EXPECT_TRUE(movie.sets.empty());
    // Past the table: the table's message, and 0.
    movie.variables["_root.mp3CurrentBitrate"] = "15";
    options.updateBitrateText(movie);
    EXPECT_EQ(movie.variables[counter], "0");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error in the frequency");
}

TEST_F(Mp3OptionsPage, PresetAppliesAtOnceButIsStoredOnlyWithTheOptions) {
    const std::string custom = writer->getSettingsText();
    options.selectPreset(2, movie, *writer);
    EXPECT_EQ(encoder.preset(), 2);
    const std::string presetText = writer->getSettingsText();
    EXPECT_NE(presetText, custom);
    EXPECT_EQ(movie.variables[presetValue], presetText);
    EXPECT_EQ(movie.variables["_root.mp3PresetText"], presetText);
    EXPECT_EQ(settings.mp3PresetType, 0) << "the record follows only on mp3optionupdated";
}

TEST_F(Mp3OptionsPage, PresetTheWriterDoesNotKnowKeepsTheOldSettings) {
    const std::string before = writer->getSettingsText();
    options.selectPreset(999, movie, *writer);
    EXPECT_EQ(writer->getSettingsText(), before);
    EXPECT_EQ(movie.variables["_root.mp3PresetText"], before);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Mp3OptionsPage, OptionsReadBackSkipOnlyTheVariableThatHoldsNoNumber) {
    movie.variables["_root.mp3Preset"] = "0";
    movie.variables["_root.mp3Sampling"] = "not a number";
    movie.variables["_root.mp3ChannelMode"] = "2";
    movie.variables["_root.mp3EncoderQuality"] = "5";
    movie.variables["_root.mp3CurrentBitrate"] = "11";
    options.readMp3Options(movie, *writer);
    EXPECT_EQ(settings.mp3SamplingFreq, 7);
    EXPECT_EQ(settings.mp3ChannelMode, 2);
    EXPECT_EQ(settings.mp3Encoderquality, 5);
    EXPECT_EQ(settings.mp3BitRateQuality, 11);
    EXPECT_EQ(encoder.sampleRate(), 44100);
    EXPECT_EQ(encoder.bitrate(), 192);
    EXPECT_EQ(encoder.channelMode(), 2);
    EXPECT_EQ(encoder.bitrateQuality(), 11);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Mp3OptionsPage, FrequencyIndexPastTheTableShowsTheMessageAndTheRestApplies) {
    movie.variables["_root.mp3Preset"] = "0";
    movie.variables["_root.mp3Sampling"] = "9";
    movie.variables["_root.mp3ChannelMode"] = "0";
    movie.variables["_root.mp3EncoderQuality"] = "8";
    movie.variables["_root.mp3CurrentBitrate"] = "9";
    options.readMp3Options(movie, *writer);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error in the frequency");
    EXPECT_EQ(encoder.sampleRate(), 0);
    EXPECT_EQ(encoder.bitrate(), 128);
    EXPECT_EQ(encoder.channels(), 1);
    EXPECT_EQ(encoder.bitrateQuality(), 9);
    // The writer still holds a format it can write.
    EXPECT_FALSE(writer->getSettingsText().empty());
}

} // namespace
