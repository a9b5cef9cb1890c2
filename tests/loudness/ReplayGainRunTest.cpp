// arvelle-batch --replaygain track: each output's loudness measured as it is written, its
// ReplayGain values in its tags in place of those its input carried (read back by FFmpeg), the
// report's loudness agreeing with FFmpeg's ebur128 filter on the output, and audio without an
// integrated loudness left untagged with a warning.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/gain/Gain.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/loudness/FfmpegLoudness.h"

namespace kestrova::loudness {
namespace {

namespace fs = std::filesystem;
using codec::test::run;
using codec::test::shellQuote;
using codec::test::TempDir;
using nlohmann::json;
using test::measureWithFfmpeg;

void make(const std::string& path, const std::string& source, const std::string& options) {
    test::makeWithFfmpeg(path, source, options);
}

// Runs arvelle-batch on a settings store of its own, whatever its exit status; answers the
// report's lines of `status` ("" for every file's).
std::vector<json> runBatch(const TempDir& dir, const std::string& arguments,
                           const std::string& status = "") {
    const std::string out =
        run("KESTROVA_REGISTRY=" + shellQuote((dir / "registry.db").string()) + " " +
            ARVELLE_BATCH + " --report - " + arguments + " 2>/dev/null || true");
    std::vector<json> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        json object = json::parse(line);
        if (status.empty() ? object.contains("input") : object.value("status", "") == status)
            lines.push_back(std::move(object));
    }
    return lines;
}

std::vector<json> convert(const TempDir& dir, const std::string& arguments) {
    return runBatch(dir, "--replaygain track --overwrite -j 1 " + arguments);
}

std::string tag(const std::string& path, const std::string& name) {
    return test::tagOf(path, name);
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

// The chunk names of a WAV file in their order, and whether its RIFF size is the file's.
std::vector<std::string> chunks(const std::string& bytes, bool& sizeRight) {
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        return v;
    };
    sizeRight = bytes.size() >= 12 && le32(4) == bytes.size() - 8;
    std::vector<std::string> names;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        names.push_back(bytes.substr(at, 4));
        const std::size_t size = le32(at + 4);
        at += 8 + size + size % 2;
    }
    return names;
}

TEST(ReplayGainRun, AnMp3GetsItsMeasuredGainInPlaceOfTheOneItsInputCarried) {
    TempDir dir;
    const std::string input = (dir / "tone.wav").string();
    make(input, "sine=frequency=997:duration=6",
         "-af volume=-6dB -ac 2 -ar 44100 -write_id3v2 1 "
         "-metadata title=Tone -metadata "
         "REPLAYGAIN_TRACK_GAIN='9.99 dB'");
    const auto files = convert(dir, shellQuote(input));
    ASSERT_EQ(files.size(), 1u);
    const json& file = files[0];
    ASSERT_EQ(file["status"], "converted") << file;
    const std::string output = (dir / "tone.mp3").string();
    // Measured on the audio that went into the encoder: the input's own.
    const double integrated = file["loudness"]["integrated"];
    EXPECT_NEAR(integrated, measureWithFfmpeg(input).integrated, 0.1);
    const double gain = file["replaygain"]["track_gain"];
    EXPECT_NEAR(gain, gain::replayGainReference - integrated, 1e-9);
    EXPECT_EQ(tag(output, "REPLAYGAIN_TRACK_GAIN"), gain::gainText(gain));
    EXPECT_EQ(tag(output, "REPLAYGAIN_TRACK_PEAK"),
              gain::peakText(file["replaygain"]["track_peak"].get<double>()));
    EXPECT_EQ(tag(output, "title"), "Tone");
    const std::string bytes = bytesOf(output);
    EXPECT_EQ(count(bytes, "REPLAYGAIN_TRACK_GAIN"), 1u) << "the carried value is replaced";
    EXPECT_EQ(bytes.find("9.99 dB"), std::string::npos);
    EXPECT_EQ(codec::test::decodeWithFfmpeg(output).frames(), file["output_frames"].get<int>());
}

// WAV outputs: the normaliser scales the samples after they were measured, and a one-channel
// input written in CD format goes out on two channels; the report tells the output's loudness.
struct WavCase {
    const char* name;
    const char* inputOptions;
    const char* runOptions;
    friend std::ostream& operator<<(std::ostream& out, const WavCase& c) { return out << c.name; }
};

class ReplayGainWav : public ::testing::TestWithParam<WavCase> {};

TEST_P(ReplayGainWav, TheReportAndTheTagsTellTheOutputsLoudness) {
    TempDir dir;
    const std::string input = (dir / "in.mp3").string();
    make(input, "anoisesrc=color=pink:amplitude=0.2:duration=8:seed=7",
         std::string(GetParam().inputOptions) + " -c:a libmp3lame -b:a 192k");
    const auto files = convert(dir, std::string(GetParam().runOptions) + " " + shellQuote(input));
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0]["status"], "converted") << files[0];
    const std::string output = (dir / "in.wav").string();
    const test::FfmpegSummary ffmpegReads = measureWithFfmpeg(output);
    EXPECT_NEAR(files[0]["loudness"]["integrated"].get<double>(), ffmpegReads.integrated, 0.1);
    EXPECT_NEAR(files[0]["loudness"]["true_peak"].get<double>(), ffmpegReads.truePeakDb, 0.2);
    EXPECT_EQ(tag(output, "REPLAYGAIN_TRACK_GAIN"),
              gain::gainText(files[0]["replaygain"]["track_gain"].get<double>()));
    bool sizeRight = false;
    const auto names = chunks(bytesOf(output), sizeRight);
    EXPECT_TRUE(sizeRight);
    const auto id3 = std::find(names.begin(), names.end(), "id3 ");
    const auto data = std::find(names.begin(), names.end(), "data");
    EXPECT_TRUE(id3 < data) << "the tag stays ahead of the samples";
    EXPECT_EQ(codec::test::decodeWithFfmpeg(output).frames(), files[0]["output_frames"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ReplayGainWav,
    ::testing::Values(WavCase{"StereoNormalised", "-ac 2 -ar 44100", "--normalize 90"},
                      WavCase{"MonoInCdFormat", "-ac 1 -ar 32000", "--cd-format --no-normalize"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(ReplayGainRun, SilenceAndAShortFileGetNoGainAndAWarning) {
    TempDir dir;
    const std::string silent = (dir / "silent.wav").string();
    const std::string shortOne = (dir / "short.wav").string();
    make(silent, "anullsrc=r=44100:cl=stereo",
         "-t 3 -write_id3v2 1 -metadata REPLAYGAIN_TRACK_GAIN='1.00 dB'");
    make(shortOne, "sine=frequency=440:duration=0.2", "-ac 2");
    // Warnings, not failures: the run ends well.
    const std::string mono = (dir / "mono.wav").string();
    make(mono, "sine=frequency=440:duration=2", "-ac 1");
    EXPECT_NE(run("KESTROVA_REGISTRY=" + shellQuote((dir / "registry.db").string()) + " " +
                  ARVELLE_BATCH + " --replaygain track --quiet " + shellQuote(silent) + " " +
                  shellQuote(shortOne) + " " + shellQuote(mono) +
                  " >/dev/null 2>&1; echo status $?")
                  .find("status 0"),
              std::string::npos);
    const auto files = convert(dir, shellQuote(silent) + " " + shellQuote(shortOne));
    ASSERT_EQ(files.size(), 2u);
    for (const json& file : files) {
        SCOPED_TRACE(file.dump());
        EXPECT_EQ(file["status"], "converted");
        EXPECT_TRUE(file["loudness"]["integrated"].is_null());
        EXPECT_TRUE(file["replaygain"].empty());
        ASSERT_TRUE(file.contains("warnings"));
        EXPECT_NE(file["warnings"].dump().find("no integrated loudness"), std::string::npos);
        const std::string output = file["output"];
        EXPECT_EQ(bytesOf(output).find("REPLAYGAIN"), std::string::npos)
            << "no value, and none carried from the input";
    }
}

// Two folders of a tree, each an album: every track of one carries the same album values, and
// they are those of the album's outputs played one after the other, as FFmpeg measures them.
class ReplayGainAlbum : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [folder, levels] :
             {std::pair{"A", std::vector{-6, -18}}, std::pair{"B", std::vector{-3, -9, -12}}}) {
            fs::create_directories(dir / "in" / folder);
            for (std::size_t i = 0; i < levels.size(); ++i)
                make((dir / "in" / folder / ("t" + std::to_string(i + 1) + ".mp3")).string(),
                     "anoisesrc=color=pink:amplitude=0.5:duration=" + std::to_string(3 + i) +
                         ":seed=" + std::to_string(i + 1),
                     "-af volume=" + std::to_string(levels[i]) +
                         "dB -ac 2 -ar 44100 -c:a libmp3lame -b:a 192k");
        }
    }
    std::vector<json> albums(const std::string& more = "") {
        return runBatch(dir,
                        "-r --replaygain album -j 2 --no-normalize " + more + " -o " +
                            shellQuote((dir / "out").string()) + " " +
                            shellQuote((dir / "in").string()),
                        "album");
    }
    std::vector<std::string> outputs(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir / "out" / folder))
            if (entry.path().extension() == ".wav")
                found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    double albumLoudnessByFfmpeg(const std::vector<std::string>& files) {
        return test::measureJoinedWithFfmpeg(files).integrated;
    }
    TempDir dir;
};

TEST_F(ReplayGainAlbum, EachFoldersTracksCarryTheirAlbumsValues) {
    const auto done = albums();
    ASSERT_EQ(done.size(), 2u);
    for (const json& album : done) {
        SCOPED_TRACE(album.dump());
        const std::string folder = fs::path(album["album"].get<std::string>()).filename();
        const auto files = outputs(folder);
        ASSERT_EQ(album["tracks"], files.size());
        const double integrated = album["loudness"]["integrated"];
        EXPECT_NEAR(integrated, albumLoudnessByFfmpeg(files), 0.1);
        const std::string gainTag = gain::gainText(album["replaygain"]["album_gain"].get<double>());
        for (const std::string& file : files) {
            EXPECT_EQ(tag(file, "REPLAYGAIN_ALBUM_GAIN"), gainTag) << file;
            EXPECT_NE(tag(file, "REPLAYGAIN_TRACK_GAIN"), gainTag) << file;
        }
    }
}

TEST_F(ReplayGainAlbum, ARerunWithSkipKeepsTheAlbumValues) {
    ASSERT_EQ(albums().size(), 2u);
    const std::string kept = tag(outputs("B")[0], "REPLAYGAIN_ALBUM_GAIN");
    // Nothing to convert: nothing is measured and every tag stays.
    EXPECT_TRUE(albums("--skip").empty());
    EXPECT_EQ(tag(outputs("B")[0], "REPLAYGAIN_ALBUM_GAIN"), kept);
    // One track lost: it is converted again and its album measured with the others read back.
    fs::remove(outputs("B")[1]);
    const auto again = albums("--skip");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["tracks"], 3);
    for (const std::string& file : outputs("B"))
        EXPECT_EQ(tag(file, "REPLAYGAIN_ALBUM_GAIN"), kept) << file;
}

TEST_F(ReplayGainAlbum, AnAlbumWithAFailedTrackGetsTrackValuesOnly) {
    kestrova::test::writeFile(dir / "in" / "A" / "t3.mp3", std::string(4096, 'x'));
    const auto done = albums();
    ASSERT_EQ(done.size(), 2u);
    const json& a = done[0]["album"].get<std::string>().ends_with("A") ? done[0] : done[1];
    EXPECT_FALSE(a.contains("loudness")) << a;
    ASSERT_TRUE(a.contains("warnings")) << a;
    EXPECT_NE(a["warnings"].dump().find("t3.mp3 failed"), std::string::npos) << a;
    for (const std::string& file : outputs("A")) {
        EXPECT_EQ(tag(file, "REPLAYGAIN_ALBUM_GAIN"), "") << file;
        EXPECT_NE(tag(file, "REPLAYGAIN_TRACK_GAIN"), "") << file;
    }
}

// --loudness with --replaygain album: each album as a whole measures the target and its tracks
// keep their levels against each other (the differences FFmpeg measures between the inputs are
// the differences between the outputs), WAV outputs and MP3 outputs alike.
void expectLevelledAlbum(const json& album, const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs, double albumLoudness) {
    SCOPED_TRACE(album.dump());
    ASSERT_TRUE(album.contains("gain"));
    EXPECT_NEAR(albumLoudness, -16.0 - album["gain"]["short_by"].get<double>(), 0.2);
    ASSERT_EQ(inputs.size(), outputs.size());
    const double firstIn = measureWithFfmpeg(inputs[0]).integrated;
    const double firstOut = measureWithFfmpeg(outputs[0]).integrated;
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        const test::FfmpegSummary out = measureWithFfmpeg(outputs[i]);
        EXPECT_NEAR(out.integrated - firstOut, measureWithFfmpeg(inputs[i]).integrated - firstIn,
                    0.2)
            << outputs[i];
        EXPECT_LE(out.truePeakDb, -1.0 + 0.2) << outputs[i];
    }
}

TEST_F(ReplayGainAlbum, ALoudnessTargetBringsEachAlbumThereAsAWhole) {
    const auto done = albums("--loudness -16");
    ASSERT_EQ(done.size(), 2u);
    for (const json& album : done) {
        const std::string folder = fs::path(album["album"].get<std::string>()).filename();
        const auto files = outputs(folder);
        std::vector<std::string> inputs;
        for (const std::string& file : files)
            inputs.push_back((dir / "in" / folder / fs::path(file).stem()).string() + ".mp3");
        expectLevelledAlbum(album, inputs, files, albumLoudnessByFfmpeg(files));
        EXPECT_NEAR(album["loudness"]["integrated"].get<double>(), albumLoudnessByFfmpeg(files),
                    0.1);
    }
    // A rerun that converts one lost track again gives it the gain the whole run gave it: the
    // tracks it skips are measured from their inputs.
    const std::string lost = outputs("B")[1];
    const test::FfmpegSummary before = measureWithFfmpeg(lost);
    fs::remove(lost);
    ASSERT_EQ(albums("--loudness -16 --skip").size(), 1u);
    EXPECT_NEAR(measureWithFfmpeg(lost).integrated, before.integrated, 0.05);
}

TEST(LoudnessTargetAlbum, Mp3TracksKeepTheirLevelsThroughTheEncoder) {
    TempDir dir;
    fs::create_directories(dir / "album");
    const std::vector<std::string> inputs{(dir / "album" / "1 tone.wav").string(),
                                          (dir / "album" / "2 noise.wav").string(),
                                          (dir / "album" / "3 quiet noise.wav").string()};
    make(inputs[0], "sine=frequency=440:duration=6,volume=-30dB", "-ac 2 -ar 44100");
    make(inputs[1], "anoisesrc=color=white:amplitude=0.1:duration=6:seed=8", "-ac 2 -ar 44100");
    make(inputs[2], "anoisesrc=color=pink:amplitude=0.02:duration=6:seed=9", "-ac 2 -ar 44100");
    const auto done = runBatch(
        dir, "-r --replaygain album --loudness -16 -j 2 " + shellQuote((dir / "album").string()),
        "album");
    ASSERT_EQ(done.size(), 1u);
    std::vector<std::string> outputs;
    for (const std::string& input : inputs)
        outputs.push_back(fs::path(input).replace_extension(".mp3").string());
    expectLevelledAlbum(done[0], inputs, outputs,
                        test::measureJoinedWithFfmpeg(outputs).integrated);
}

// --loudness: outputs measured by FFmpeg reach the target, except where the true-peak ceiling
// (or, before an encoder, full scale) holds the gain back, which the report states; no output's
// true peak goes above the ceiling. WAV outputs have no codec between the gain and the file; MP3
// outputs at 128 kbit/s come out of the encoder up to two dB quieter than they went in (white
// noise most, a pure tone half a dB), which the program measures and mends.
struct TargetCase {
    const char* name;
    const char* source; // lavfi
    bool mp3Output;     // a WAV input converted to MP3, else an MP3 input to WAV
    bool heldBack;
    friend std::ostream& operator<<(std::ostream& out, const TargetCase& c) {
        return out << c.name;
    }
};

class LoudnessTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LoudnessTarget, OutputsReachTheTargetUnderTheCeiling) {
    TempDir dir;
    const bool mp3 = GetParam().mp3Output;
    const std::string input = (dir / (mp3 ? "in.wav" : "in.mp3")).string();
    // The input carries gain values for its own level, which the output no longer has.
    make(input, GetParam().source,
         std::string(mp3 ? "-ac 2 -ar 44100 -c:a pcm_s16le -write_id3v2 1"
                         : "-ac 2 -ar 44100 -c:a libmp3lame -b:a 192k") +
             " -metadata title=Kept -metadata REPLAYGAIN_TRACK_GAIN='9.99 dB'");
    const auto files = runBatch(dir, "--loudness -16 --overwrite " + shellQuote(input));
    ASSERT_EQ(files.size(), 1u);
    const json& file = files[0];
    ASSERT_EQ(file["status"], "converted") << file;
    const test::FfmpegSummary output =
        measureWithFfmpeg((dir / (mp3 ? "in.mp3" : "in.wav")).string());
    EXPECT_LE(output.truePeakDb, -1.0 + 0.2) << file;
    const double shortBy = file["gain"]["short_by"];
    EXPECT_NEAR(file["loudness"]["integrated"].get<double>(), output.integrated, 0.1) << file;
    EXPECT_NEAR(file["loudness"]["true_peak"].get<double>(), output.truePeakDb, 0.2) << file;
    EXPECT_FALSE(file.contains("replaygain")) << "no ReplayGain values were asked for: " << file;
    const std::string written = (dir / (mp3 ? "in.mp3" : "in.wav")).string();
    EXPECT_EQ(tag(written, "title"), "Kept");
    EXPECT_EQ(tag(written, "REPLAYGAIN_TRACK_GAIN"), "") << "the input's value describes its level";
    if (GetParam().heldBack) {
        EXPECT_GT(shortBy, 1.0) << file;
        EXPECT_NEAR(output.integrated, -16.0 - shortBy, 0.2) << file;
        EXPECT_NE(file["warnings"].dump().find("short of -16.0 LUFS"), std::string::npos) << file;
    } else {
        EXPECT_EQ(shortBy, 0.0) << file;
        EXPECT_NEAR(output.integrated, -16.0, 0.2) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LoudnessTarget,
    ::testing::Values(
        TargetCase{"Quiet", "anoisesrc=color=pink:amplitude=0.03:duration=8:seed=3", false, false},
        TargetCase{"Loud", "anoisesrc=color=pink:amplitude=0.9:duration=8:seed=4", false, false},
        // Quiet throughout but for one click at nearly full scale: the ceiling holds the gain
        // back.
        TargetCase{"QuietWithOneClick",
                   "aevalsrc=0.01*sin(2*PI*440*t)+0.9*eq(n\\,176400):s=44100:d=8", false, true},
        TargetCase{"QuietWhiteNoiseToMp3", "anoisesrc=color=white:amplitude=0.05:duration=8:seed=5",
                   true, false},
        TargetCase{"LoudPinkNoiseToMp3", "anoisesrc=color=pink:amplitude=0.9:duration=8:seed=6",
                   true, false},
        TargetCase{"QuietToneToMp3", "sine=frequency=440:duration=8,volume=-30dB", true, false},
        TargetCase{"QuietWithOneClickToMp3",
                   "aevalsrc=0.01*sin(2*PI*440*t)+0.9*eq(n\\,176400):s=44100:d=8", true, true}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(LoudnessTarget, SilenceIsLeftAsItIsWithAWarning) {
    TempDir dir;
    const std::string input = (dir / "silent.wav").string();
    make(input, "anullsrc=r=44100:cl=stereo", "-t 3");
    const auto files = runBatch(dir, "--loudness -16 " + shellQuote(input));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["status"], "converted");
    EXPECT_FALSE(files[0].contains("gain"));
    EXPECT_NE(files[0]["warnings"].dump().find("not brought to -16.0 LUFS"), std::string::npos);
}

TEST(LoudnessTarget, SettingsThatCannotBeHonouredAreRefused) {
    TempDir dir;
    const std::string input = (dir / "a.wav").string();
    make(input, "sine=duration=1", "");
    for (const char* arguments :
         {"--true-peak -2", "--loudness -16 --normalize 90", "--replaygain album --share 1/2"}) {
        SCOPED_TRACE(arguments);
        const std::string said =
            run("KESTROVA_REGISTRY=" + shellQuote((dir / "registry.db").string()) + " " +
                ARVELLE_BATCH + " " + std::string(arguments) + " " + shellQuote(input) +
                " 2>&1; echo status $?");
        EXPECT_NE(said.find("status 2"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    }
}

} // namespace
} // namespace kestrova::loudness
