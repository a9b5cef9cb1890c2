// Loudness in the window's run, on the window's core with the real codec, the real loudness meter
// and the real tag carrier: MP3 outputs tagged with their ReplayGain values (each track's, and
// each folder's as an album), WAV outputs brought to a loudness in a first pass over their
// inputs, and how that pass shows in the bars and stops. Inputs are made by FFmpeg here; the
// outputs' tags are read back by ffprobe and their loudness measured by FFmpeg's ebur128 filter.
#include <algorithm>
#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/tags/TagLibCarrier.h"
#include "tests/conversion/ConversionTestSupport.h"
#include "tests/loudness/FfmpegLoudness.h"

using namespace kestrova;
using namespace kestrova::conversion::test;
using Answer = platform::MessageBox::Answer;
using kestrova::loudness::test::measureWithFfmpeg;
namespace fs = std::filesystem;

namespace {

// Digits, a point and `decimals` digits (std::regex is avoided: GCC 12 warns inside it when
// sanitizers are on).
bool decimalWith(std::string_view text, std::size_t decimals) {
    const auto point = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return point != std::string_view::npos && digits(text.substr(0, point)) &&
           text.size() - point - 1 == decimals && digits(text.substr(point + 1));
}

// "-6.52 dB", as the common players read a gain.
bool spelledAsGain(std::string_view text) {
    if (!text.ends_with(" dB"))
        return false;
    text.remove_suffix(3);
    if (text.starts_with('-'))
        text.remove_prefix(1);
    return decimalWith(text, 2);
}

// "0.987654", a peak as a linear value with six decimals.
bool spelledAsPeak(std::string_view text) {
    return decimalWith(text, 6);
}

using codec::test::run;
using codec::test::shellQuote;

std::string make(const fs::path& path, const std::string& source, const std::string& options) {
    return loudness::test::makeWithFfmpeg(path, source, options);
}

// A 997 Hz tone `seconds` long at `decibels` below full scale, as a 16-bit stereo WAV.
std::string tone(const fs::path& path, double decibels, int seconds = 4) {
    return make(path, "sine=frequency=997:duration=" + std::to_string(seconds),
                "-af volume=" + std::to_string(decibels) + "dB -ac 2 -ar 44100 -c:a pcm_s16le");
}

std::string tag(const std::string& path, const std::string& name) {
    return loudness::test::tagOf(path, name);
}

// The integrated loudness FFmpeg measures on files played one after the other.
double loudnessOfAll(const std::vector<std::string>& paths) {
    return loudness::test::measureJoinedWithFfmpeg(paths).integrated;
}

double decibels(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

class LoudnessQueue : public ::testing::Test {
protected:
    void SetUp() override {
        window.load();
        // 320 kbit/s: at 128 the encoder takes some 0.4 dB from a tone, which the values, measured
        // on what goes into it, do not follow.
        window.movie.SetVariable("_root.mp3CurrentBitrate", "14");
        window.form.onMovieCommand("mp3optionupdated", "");
        window.movie.sets.clear();
    }

    void add(const std::string& path) { window.add(path); }
    fs::path in(const std::string& name) const { return window.dir / name; }
    std::string output(const std::string& name) const { return window.file(name); }
    // Runs the list; answers what the run said on standard error.
    std::string convert() {
        testing::internal::CaptureStderr();
        window.movie.command("startconversion");
        return testing::internal::GetCapturedStderr();
    }
    std::string phase() { return window.movie.variables["_root.mainData.filePhase"]; }
    std::string filePercent() { return window.movie.variables["_root._root.currFPV"]; }
    void expectCompleteAndQuiet() {
        EXPECT_EQ(window.movie.variables["_root.conversionComplete"], "1");
        for (const auto& shown : window.shown())
            ADD_FAILURE() << "a message: " << shown.text;
    }
    void wavToLoudness(int target) {
        window.settings().wavNormalize = true;
        window.settings().wavLoudness = true;
        window.settings().wavLoudnessTarget = static_cast<std::int16_t>(target);
    }

    tags::TagLibCarrier carrier;
    loudness::Bs1770Meters meters;
    CoreWindow window{&carrier, &meters};
};

// ---- ReplayGain values of MP3 outputs --------------------------------------------------------

void expectTrackValues(const std::string& mp3) {
    SCOPED_TRACE(mp3);
    const std::string gain = tag(mp3, "REPLAYGAIN_TRACK_GAIN");
    const std::string peak = tag(mp3, "REPLAYGAIN_TRACK_PEAK");
    EXPECT_TRUE(spelledAsGain(gain)) << gain;
    EXPECT_TRUE(spelledAsPeak(peak)) << peak;
    // Measured on what went into the encoder, which changes the level of a tone very little.
    const auto measured = measureWithFfmpeg(mp3);
    EXPECT_NEAR(decibels(gain), -18.0 - measured.integrated, 0.2);
    EXPECT_NEAR(20 * std::log10(std::strtod(peak.c_str(), nullptr)), measured.truePeakDb, 0.5);
}

struct TrackCase {
    const char* label;
    const char* source;  // FFmpeg's lavfi source of the WAV input
    const char* options; // and its output options
    bool silent;         // no integrated loudness: no values, a warning
};

void PrintTo(const TrackCase& c, std::ostream* os) {
    *os << c.label;
}

class TrackValues : public LoudnessQueue, public ::testing::WithParamInterface<TrackCase> {};

// The input carries values of its own, which describe other audio: the output never keeps them.
TEST_P(TrackValues, EachMp3GetsItsOwnInPlaceOfThoseItsInputCarried) {
    const TrackCase& c = GetParam();
    window.settings().mp3ReplayGain = settings::Settings::replayGainTrack;
    add(make(in("input.wav"), c.source,
             std::string(c.options) + " -c:a pcm_s16le -write_id3v2 1 -metadata title=Input "
                                      "-metadata REPLAYGAIN_TRACK_GAIN='9.99 dB'"));
    const std::string said = convert();
    expectCompleteAndQuiet();

    const std::string mp3 = output("input.mp3");
    ASSERT_EQ(decodeWithFfmpeg(mp3).codec, "mp3");
    EXPECT_EQ(tag(mp3, "title"), "Input"); // the other tags carried as ever
    if (c.silent) {
        EXPECT_EQ(tag(mp3, "REPLAYGAIN_TRACK_GAIN"), "");
        EXPECT_EQ(tag(mp3, "REPLAYGAIN_TRACK_PEAK"), "");
        EXPECT_NE(said.find("input.wav: no ReplayGain values are written: the audio is silent"),
                  std::string::npos)
            << said;
    } else {
        expectTrackValues(mp3);
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TrackValues,
    ::testing::Values(
        TrackCase{"Stereo", "sine=frequency=997:duration=5", "-af volume=-9dB -ac 2 -ar 44100",
                  false},
        // Measured on the two channels it is written on.
        TrackCase{"MonoOnTwoChannels", "sine=frequency=997:duration=5",
                  "-af volume=-20dB -ac 1 -ar 44100", false},
        TrackCase{"At48000Hz", "sine=frequency=1500:duration=4", "-ac 2 -ar 48000", false},
        TrackCase{"Silence", "anullsrc=r=44100:cl=stereo:d=3", "", true},
        TrackCase{"ShorterThanABlock", "sine=frequency=997:duration=0.3", "-ac 2 -ar 44100", true}),
    [](const auto& row) { return std::string(row.param.label); });

// The list's items of one folder are an album, measured once its last item in the list has
// ended, whatever lies between them.
TEST_F(LoudnessQueue, EachFolderIsAnAlbumOfItsOwn) {
    window.settings().mp3ReplayGain = settings::Settings::replayGainAlbum;
    add(tone(in("a/1.wav"), -6));
    add(tone(in("b/1.wav"), -20));
    add(tone(in("a/2.wav"), -14, 6));
    add(tone(in("b/2.wav"), -30));
    const std::string said = convert();
    expectCompleteAndQuiet();
    EXPECT_EQ(said, "");

    std::string albumGain[2];
    int folder = 0;
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const std::string first = output(std::string(name) + "/1.mp3");
        const std::string second = output(std::string(name) + "/2.mp3");
        expectTrackValues(first);
        expectTrackValues(second);
        const std::string gain = tag(first, "REPLAYGAIN_ALBUM_GAIN");
        EXPECT_TRUE(spelledAsGain(gain)) << gain;
        EXPECT_EQ(tag(second, "REPLAYGAIN_ALBUM_GAIN"), gain);
        // The tracks gated together, as if played one after the other.
        EXPECT_NEAR(decibels(gain), -18.0 - loudnessOfAll({first, second}), 0.2);
        // The album's peak is its loudest track's.
        const std::string peak = tag(first, "REPLAYGAIN_ALBUM_PEAK");
        EXPECT_EQ(tag(second, "REPLAYGAIN_ALBUM_PEAK"), peak);
        const std::string peaks[] = {tag(first, "REPLAYGAIN_TRACK_PEAK"),
                                     tag(second, "REPLAYGAIN_TRACK_PEAK")};
        EXPECT_EQ(peak, std::stod(peaks[0]) > std::stod(peaks[1]) ? peaks[0] : peaks[1]);
        albumGain[folder++] = gain;
    }
    EXPECT_GT(decibels(albumGain[1]), decibels(albumGain[0]) + 10); // b is far quieter
}

// An album with a failed track gets no album values, and says so; the other albums are as ever.
TEST_F(LoudnessQueue, AnAlbumWithAFailedTrackGetsNone) {
    window.settings().mp3ReplayGain = settings::Settings::replayGainAlbum;
    add(tone(in("c/1.wav"), -10));
    add(makeCorrupt(in("c/2.wav")));
    add(tone(in("d/1.wav"), -10));
    add(tone(in("d/2.wav"), -16));
    window.messages.scripted.answers = {Answer::Ok};
    const std::string said = convert();
    ASSERT_EQ(window.shown().size(), 1u);
    EXPECT_NE(window.shown()[0].text.find("2.wav"), std::string::npos) << window.shown()[0].text;

    expectTrackValues(output("c/1.mp3"));
    EXPECT_EQ(tag(output("c/1.mp3"), "REPLAYGAIN_ALBUM_GAIN"), "");
    EXPECT_EQ(tag(output("c/1.mp3"), "REPLAYGAIN_ALBUM_PEAK"), "");
    EXPECT_NE(said.find(in("c").string() + ": no album values are written: '" +
                        in("c/2.wav").string() + "' failed"),
              std::string::npos)
        << said;
    EXPECT_NE(tag(output("d/1.mp3"), "REPLAYGAIN_ALBUM_GAIN"), "");
    EXPECT_EQ(tag(output("d/1.mp3"), "REPLAYGAIN_ALBUM_GAIN"),
              tag(output("d/2.mp3"), "REPLAYGAIN_ALBUM_GAIN"));
}

// A track whose output the user kept is read back from it to measure its album, and gets the
// album's values too; an album the run converted nothing of is left as it is.
TEST_F(LoudnessQueue, AKeptOutputIsReadBackForItsAlbum) {
    window.settings().mp3ReplayGain = settings::Settings::replayGainAlbum;
    add(tone(in("e/1.wav"), -8));
    add(tone(in("e/2.wav"), -22));
    make(output("e/2.mp3"), "sine=frequency=997:duration=4",
         "-af volume=-22dB -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k");
    add(tone(in("g/1.wav"), -8));
    make(output("g/1.mp3"), "sine=frequency=997:duration=4",
         "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k");
    window.messages.scripted.answers = {Answer::No, Answer::No};
    const std::string said = convert();
    EXPECT_EQ(said, "");
    ASSERT_EQ(window.shown().size(), 2u);

    const std::string converted = output("e/1.mp3"), kept = output("e/2.mp3");
    expectTrackValues(converted);
    EXPECT_EQ(tag(kept, "REPLAYGAIN_TRACK_GAIN"), ""); // kept as it was
    const std::string gain = tag(converted, "REPLAYGAIN_ALBUM_GAIN");
    EXPECT_EQ(tag(kept, "REPLAYGAIN_ALBUM_GAIN"), gain);
    EXPECT_NEAR(decibels(gain), -18.0 - loudnessOfAll({converted, kept}), 0.2);
    EXPECT_EQ(tag(output("g/1.mp3"), "REPLAYGAIN_ALBUM_GAIN"), "");
}

// Cancelled before an album's last track: its tracks keep their own values only.
TEST_F(LoudnessQueue, ARunCancelledBeforeAnAlbumsEndLeavesItWithoutAlbumValues) {
    window.settings().mp3ReplayGain = settings::Settings::replayGainAlbum;
    add(tone(in("f/1.wav"), -10, 1));
    add(tone(in("f/2.wav"), -10, 10));
    window.loop.at([&] { return window.run.currentItem() == 2 && filePercent() == "25"; },
                   [&] { window.movie.command("cancel"); });
    const std::string said = convert();
    EXPECT_TRUE(window.run.idle());
    EXPECT_FALSE(fs::exists(output("f/2.mp3")));
    expectTrackValues(output("f/1.mp3"));
    EXPECT_EQ(tag(output("f/1.mp3"), "REPLAYGAIN_ALBUM_GAIN"), "");
    EXPECT_NE(said.find(in("f").string() + ": no album values are written: the run was stopped "
                                           "before the album's last track"),
              std::string::npos)
        << said;
}

// ---- WAV outputs brought to a loudness ---------------------------------------------------------

struct TargetCase {
    const char* label;
    const char* source;  // FFmpeg's lavfi source of the MP3 input
    const char* options; // its output options before the encoder's
    bool cdFormat;
    int target;
    int channels; // of the WAV output
    enum { Reached, HeldBack, Silent } end;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.label;
}

class LoudnessTarget : public LoudnessQueue, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LoudnessTarget, EachWavIsBroughtToTheTargetUnderTheCeiling) {
    const TargetCase& c = GetParam();
    wavToLoudness(c.target);
    window.settings().wavDecodeToCD = c.cdFormat;
    window.settings().wavNormalizeValue = 50; // the peak normaliser's level, unused
    const std::string mp3 =
        make(in("input.mp3"), c.source, std::string(c.options) + " -c:a libmp3lame -b:a 192k");
    add(mp3);
    const std::string said = convert();
    expectCompleteAndQuiet();

    const std::string wav = output("input.wav");
    const Decoded out = decodeWithFfmpeg(wav);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.frames(), decodeWithFfmpeg(mp3).frames());
    const char* target = c.target == -16 ? "-16 LUFS" : "-5 LUFS";
    switch (c.end) {
    case TargetCase::Reached: {
        const auto measured = measureWithFfmpeg(wav);
        EXPECT_NEAR(measured.integrated, c.target, 0.2);
        EXPECT_LE(measured.truePeakDb, -1.0 + 0.2);
        EXPECT_EQ(said, "");
        break;
    }
    case TargetCase::HeldBack: {
        const auto measured = measureWithFfmpeg(wav);
        EXPECT_LT(measured.integrated, c.target - 0.5);
        EXPECT_LE(measured.truePeakDb, -1.0 + 0.2);
        EXPECT_GT(measured.truePeakDb, -2.0); // as close to the ceiling as it may come
        EXPECT_NE(said.find(std::string(" dB short of ") + target +
                            ": more gain would take its true peak above -1.0 dBTP"),
                  std::string::npos)
            << said;
        break;
    }
    case TargetCase::Silent:
        EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(),
                                [](std::int16_t s) { return s == 0; }));
        EXPECT_NE(
            said.find(std::string("input.mp3: not brought to ") + target + ": the audio is silent"),
            std::string::npos)
            << said;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LoudnessTarget,
    ::testing::Values(TargetCase{"QuietRaised", "sine=frequency=997:duration=5",
                                 "-af volume=-35dB -ac 2", false, -16, 2, TargetCase::Reached},
                      TargetCase{"LoudLowered", "sine=frequency=997:duration=5",
                                 "-af volume=-1dB -ac 2", false, -16, 2, TargetCase::Reached},
                      // Measured on the channels it is written with, as FFmpeg measures each WAV.
                      TargetCase{"MonoKeptMono", "sine=frequency=997:duration=5",
                                 "-af volume=-30dB -ac 1", false, -16, 1, TargetCase::Reached},
                      TargetCase{"MonoInCdFormat",
                                 "sine=frequency=997:duration=5:sample_rate=44100",
                                 "-af volume=-30dB -ac 1", true, -16, 2, TargetCase::Reached},
                      // Noise peaks far above its loudness: the ceiling holds the gain back.
                      TargetCase{"NoiseHeldBackByTheCeiling",
                                 "anoisesrc=color=pink:amplitude=0.05:duration=5", "-ac 2", false,
                                 -5, 2, TargetCase::HeldBack},
                      TargetCase{"SilenceKeepsItsLevel", "anullsrc=r=44100:cl=stereo:d=3", "",
                                 false, -16, 2, TargetCase::Silent}),
    [](const auto& row) { return std::string(row.param.label); });

// The first pass is the first half of the file's bar, shown as Measuring; the conversion the
// second. The peak normaliser needs no first pass.
TEST_F(LoudnessQueue, AFirstPassShowsAsMeasuringInTheFirstHalfOfTheBar) {
    wavToLoudness(-16);
    add(make(in("ten.mp3"), "sine=frequency=997:duration=10", "-ac 2 -c:a libmp3lame -b:a 128k"));
    convert();
    expectCompleteAndQuiet();
    EXPECT_EQ(window.valuesOf("_root.mainData.filePhase"),
              (std::vector<std::string>{"measuring", "converting"}));
    std::string shown = "converting";
    int last = 0;
    for (const auto& [name, value] : window.movie.sets) {
        if (name == "_root.mainData.filePhase")
            shown = value;
        if (name != "_root._root.currFPV")
            continue;
        const int percent = std::stoi(value);
        EXPECT_GE(percent, last) << "the bar goes back";
        if (shown == "measuring")
            EXPECT_LE(percent, 50);
        else
            EXPECT_TRUE(percent == 0 || percent >= 50) << percent;
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(window.valuesOf("_root._root.currFPV").front(), "0");

    window.settings().wavLoudness = false;
    window.movie.sets.clear();
    window.messages.scripted.answers = {Answer::Yes};
    convert();
    EXPECT_EQ(window.valuesOf("_root.mainData.filePhase"), std::vector<std::string>{});
}

// Cancel stops the first pass as it stops a copy: no output, nothing hidden left, and the next
// run measures again from the start.
TEST_F(LoudnessQueue, CancelStopsTheFirstPass) {
    wavToLoudness(-16);
    const std::string mp3 = make(in("ten.mp3"), "sine=frequency=997:duration=10",
                                 "-af volume=-30dB -ac 2 -c:a libmp3lame -b:a 128k");
    add(mp3);
    window.loop.at([&] { return phase() == "measuring" && filePercent() == "10"; },
                   [&] { window.movie.command("cancel"); });
    convert();
    EXPECT_TRUE(window.run.idle());
    EXPECT_FALSE(window.pro.visible);
    EXPECT_NE(window.movie.variables["_root.conversionComplete"], "1");
    EXPECT_EQ(window.valuesOf("_root._root.currFPV").back(), "0"); // cancel's
    EXPECT_FALSE(fs::exists(output("ten.wav")));
    for (const auto& entry : fs::directory_iterator(window.dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".partial.", 0), 0u) << entry.path();

    convert();
    expectCompleteAndQuiet();
    EXPECT_EQ(window.valuesOf("_root.mainData.filePhase"),
              (std::vector<std::string>{"measuring", "converting", "measuring", "converting"}));
    EXPECT_NEAR(measureWithFfmpeg(output("ten.wav")).integrated, -16, 0.2);
}

} // namespace
