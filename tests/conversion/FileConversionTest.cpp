// One file's conversion as every front end uses it: output naming, the job chosen by extension,
// the progress arithmetic, the error text, and whole files through the real codec.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <optional>
#include <sndfile.h>
#include <sys/resource.h>

#include "shared/conversion/ConversionErrors.h"
#include "shared/conversion/FileConversion.h"
#include "tests/conversion/ConversionTestSupport.h"

using namespace kestrova;
using namespace kestrova::conversion;
using namespace kestrova::conversion::test;

namespace {

struct NamingCase {
    std::string input;
    std::string extension;
    OutputPlace place;
    std::string output;
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, FolderBaseNameAndExtension) {
    const NamingCase& c = GetParam();
    EXPECT_EQ(makeOutputPath(c.input, c.extension, c.place), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OutputNaming,
    ::testing::Values(
        NamingCase{"/music/song.wav", ".mp3", {true, "/ignored"}, "/music/song.mp3"},
        NamingCase{"/song.wav", ".mp3", {true, ""}, "/song.mp3"},
        NamingCase{"/music/song.wav", ".mp3", {false, "/out"}, "/out/song.mp3"},
        NamingCase{"/music/song.wav", ".mp3", {false, "/out/"}, "/out/song.mp3"},
        NamingCase{"/music/song.wav", ".mp3", {false, ""}, "/song.mp3"},
        NamingCase{"/music/live.take2.wav", ".mp3", {true, ""}, "/music/live.take2.mp3"},
        NamingCase{"/music/song.MP2", ".wav", {false, "/out"}, "/out/song.wav"},
        NamingCase{"/music/untitled", ".wav", {true, ""}, "/music/untitled.wav"},
        NamingCase{"/music.d/untitled", ".wav", {true, ""}, "/music.d/untitled.wav"}));

struct KindCase {
    std::string input;
    JobKind kind;
};

class JobChoice : public ::testing::TestWithParam<KindCase> {};

TEST_P(JobChoice, WavInAnyCaseGoesToMp3EverythingElseToWav) {
    EXPECT_EQ(jobKindFor(GetParam().input), GetParam().kind) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, JobChoice,
    ::testing::Values(
        KindCase{"/a/x.wav", JobKind::WavToMp3}, KindCase{"/a/x.WAV", JobKind::WavToMp3},
        KindCase{"/a/x.Wav", JobKind::WavToMp3}, KindCase{"/a/x.mp3", JobKind::MpegToWav},
        KindCase{"/a/x.MP3", JobKind::MpegToWav}, KindCase{"/a/x.mp2", JobKind::MpegToWav},
        KindCase{"/a/x.mp1", JobKind::MpegToWav}, KindCase{"/a/x.mpg", JobKind::MpegToWav},
        KindCase{"/a/x.flac", JobKind::MpegToWav}, KindCase{"/a/x", JobKind::MpegToWav},
        KindCase{"/a.wav/x", JobKind::MpegToWav}, KindCase{"/a/x.wav.bak", JobKind::MpegToWav}));

TEST(Progress, PercentRoundsHalvesToEvenOnExactCounts) {
    EXPECT_EQ(percentOf(0, 882000), 0);
    EXPECT_EQ(percentOf(44100, 882000), 5);
    EXPECT_EQ(percentOf(1, 200), 0);     // 0.5
    EXPECT_EQ(percentOf(3, 200), 2);     // 1.5
    EXPECT_EQ(percentOf(5, 200), 2);     // 2.5
    EXPECT_EQ(percentOf(199, 200), 100); // 99.5
    EXPECT_EQ(percentOf(882000, 882000), 100);
    // Sixty minutes of stereo at 48 kHz, one sample short of the end: not yet 100 in float.
    const std::int64_t hour = 2LL * 48000 * 3600;
    EXPECT_EQ(percentOf(hour - 1, hour), 100);
    EXPECT_EQ(percentOf(hour / 3, hour), 33);
    EXPECT_EQ(percentOf(0, 0), 100);
}

TEST(Progress, OverallTextHasFifteenSignificantDigitsInPlainDecimals) {
    EXPECT_EQ(progressText(0), "0");
    EXPECT_EQ(progressText(50), "50");
    EXPECT_EQ(progressText(100), "100");
    EXPECT_EQ(progressText(12.5), "12.5");
    EXPECT_EQ(progressText(0.0 / 3 * 100 + 50.0 / 3), "16.6666666666667");
    EXPECT_EQ(progressText(1.0 / 3 * 100 + 50.0 / 3), "50");
    EXPECT_EQ(progressText(1.0 / 32767), "0.0000305185094759972");
}

TEST(ErrorMessage, ExactTextWithALoneCarriageReturn) {
    EXPECT_EQ(errors::conversionErrorMessage(Failure(20001, "Cannot open 'x': not audio")),
              "Erro No20001 occured.\r Error Description Cannot open 'x': not audio");
    EXPECT_EQ(errors::conversionErrorMessage(Failure(-5, "odd")),
              "Erro No-5 occured.\r Error Description odd");
}

TEST(ErrorTable, ExceptionsBecomeNumberedFailures) {
    EXPECT_EQ(errors::failureOf(std::bad_alloc()).number(), errors::outOfMemory);
    const Failure disk = errors::failureOf(
        std::system_error(std::make_error_code(std::errc::no_space_on_device), "Cannot write x"));
    EXPECT_EQ(disk.number(), errors::osBase + ENOSPC);
    EXPECT_NE(disk.description().find("No space left on device"), std::string::npos);
    EXPECT_EQ(errors::failureOf(std::logic_error("odd")).number(), errors::unexpected);
    EXPECT_EQ(errors::failureOf(Failure(42, "kept")).number(), 42);
}

// Counts the blocks and stops after a given number of them.
class CountingObserver final : public CopyObserver {
public:
    explicit CountingObserver(int stopAfter = -1) : stopAfter_(stopAfter) {}
    void blockWritten(int percent) override { percents.push_back(percent); }
    bool stopRequested() override { return int(percents.size()) == stopAfter_; }
    std::vector<int> percents;

private:
    int stopAfter_;
};

class OneFile : public ::testing::Test {
protected:
    void SetUp() override { isolateUserFolders(); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    TempDir dir;
    codec::LibraryCodecFactory codecs;
    std::unique_ptr<codec::AudioFile> reader = codecs.createAudioFile();
    std::unique_ptr<codec::AudioFile> writer = codecs.createAudioFile();
};

// Power of one frequency in a signal (Goertzel).
double powerAt(const std::vector<std::int16_t>& samples, double frequency, int rate) {
    const double w = 2 * std::numbers::pi * frequency / rate, coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::int16_t x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

std::vector<double> sine(std::int64_t frames, double frequency, int rate) {
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.5 * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
    return out;
}

// A one-channel input keeps its one channel in a WAV of its own format, and every sample
// arrives; the CD format and MP3 output have it on both channels, and a tone above a quarter of
// the rate keeps its pitch.
TEST_F(OneFile, MonoStaysMonoInItsOwnFormatAndIsOnBothChannelsElsewhere) {
    const std::int64_t frames = 22050 * 3 + 17;
    const std::vector<double> tone = sine(frames, 7000, 22050);
    codec::test::writeSoundFile(file("mono.wav"), tone, 1, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    CountingObserver observer;
    EXPECT_EQ(convertFile(*reader, *writer, JobKind::MpegToWav, file("mono.wav"),
                          file("mono-out.wav"), {}, observer),
              CopyEnd::Finished);
    const Decoded wav = decodeWithFfmpeg(file("mono-out.wav"));
    EXPECT_EQ(wav.rate, 22050);
    ASSERT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, codec::test::toPcm16(tone));
    // Progress counts input samples, in blocks of two seconds of one channel.
    EXPECT_EQ(observer.percents, (std::vector<int>{67, 100}));

    EXPECT_EQ(convertFile(*reader, *writer, JobKind::MpegToWav, file("mono.wav"),
                          file("mono-cd.wav"), {true, false, 100}, observer),
              CopyEnd::Finished);
    const Decoded cd = decodeWithFfmpeg(file("mono-cd.wav"));
    EXPECT_EQ(cd.rate, 44100);
    ASSERT_EQ(cd.channels, 2);
    EXPECT_EQ(channelOf(cd, 0), channelOf(cd, 1));
    EXPECT_EQ(cd.frames(), frames * 2);

    // The MP3 job: both channels alike, and 7 kHz stays 7 kHz (pairing samples as left and
    // right at half the rate would fold it to 4025 Hz).
    EXPECT_EQ(convertFile(*reader, *writer, JobKind::WavToMp3, file("mono.wav"),
                          file("mono-out.mp3"), {}, observer),
              CopyEnd::Finished);
    const Decoded mp3 = decodeWithFfmpeg(file("mono-out.mp3"));
    ASSERT_EQ(mp3.channels, 2);
    const std::vector<std::int16_t> left = channelOf(mp3, 0), right = channelOf(mp3, 1);
    EXPECT_GT(codec::test::correlation(left, right), 0.999);
    EXPECT_NEAR(double(mp3.frames()) / mp3.rate, double(frames) / 22050, 0.001);
    EXPECT_GT(powerAt(left, 7000, mp3.rate), 100 * powerAt(left, 4025, mp3.rate));
}

// Counted in single precision, 16,784,001 samples round to 16,784,000, which the copy reaches
// after 1049 blocks of 16,000 with one sample still unread. Exact counts copy every sample.
TEST_F(OneFile, InputLongerThanFloatCountsConvertsCompletely) {
    const std::int64_t frames = 16'784'001; // one channel at 8 kHz: 35 minutes
    ASSERT_GT(frames, 1LL << 24);
    makeWithFfmpeg(dir / "long.flac", frames, 1, 8000, "-c:a flac");
    // FFmpeg's reader is loaded with the first file that needs it: once, before the peak is
    // taken, as its code is no memory of the conversion's.
    makeWithFfmpeg(dir / "short.flac", 100, 1, 8000, "-c:a flac");
    reader->openInput(file("short.flac"), 0, 1);
    reader->close();

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    CountingObserver observer;
    EXPECT_EQ(convertFile(*reader, *writer, JobKind::MpegToWav, file("long.flac"), file("long.wav"),
                          {}, observer),
              CopyEnd::Finished);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(observer.percents.size(), 1050u);
    EXPECT_EQ(observer.percents.back(), 100);

    SF_INFO info{};
    SNDFILE* out = sf_open(file("long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(out, nullptr);
    sf_close(out);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 8000);

#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory in quarantine and adds shadow memory: the peak says
    // nothing about the converter there, and the limit is not loosened for it.
    (void)before;
    (void)after;
    GTEST_SKIP() << "the peak-memory ceiling is not measured under AddressSanitizer";
#else
    // One block at a time: the peak grows by far less than the 34 MB written.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kB";
#endif
}

TEST_F(OneFile, AnInputWithoutSamplesGivesAnEmptyOutput) {
    makeWav(dir / "empty.wav", 0, 2, 44100);
    CountingObserver observer;
    EXPECT_EQ(convertFile(*reader, *writer, JobKind::WavToMp3, file("empty.wav"), file("empty.mp3"),
                          {}, observer),
              CopyEnd::Finished);
    EXPECT_TRUE(observer.percents.empty());
    EXPECT_TRUE(std::filesystem::exists(file("empty.mp3")));
    // (FFmpeg refuses an MP3 without audio frames; the component's own reader reads it.)
    reader->openInput(file("empty.mp3"));
    EXPECT_EQ(reader->getLength(), 0);
    EXPECT_TRUE(reader->readBlock(4410).empty());
}

TEST_F(OneFile, AStoppedCopyLeavesAValidPartialOutput) {
    makeWav(dir / "ten.wav", 441000, 2, 44100);
    CountingObserver observer(4);
    EXPECT_EQ(convertFile(*reader, *writer, JobKind::WavToMp3, file("ten.wav"), file("ten.mp3"), {},
                          observer),
              CopyEnd::Stopped);
    EXPECT_EQ(observer.percents, (std::vector<int>{5, 10, 15, 20}));
    const Decoded partial = decodeWithFfmpeg(file("ten.mp3"));
    EXPECT_EQ(partial.channels, 2);
    EXPECT_EQ(partial.frames(), 4 * 22050);
}

// An input that cannot be read fails before the output is created: a file of that name stays.
TEST_F(OneFile, AnUnreadableInputLeavesTheOutputAlone) {
    makeCorrupt(dir / "broken.mp3");
    kestrova::test::writeFile(dir / "broken.wav", "the user's own file");
    CountingObserver observer;
    try {
        convertFile(*reader, *writer, JobKind::MpegToWav, file("broken.mp3"), file("broken.wav"),
                    {}, observer);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_GE(failure.number(), 300);
        EXPECT_NE(failure.description().find("broken.mp3"), std::string::npos);
    }
    EXPECT_EQ(kestrova::test::readFile(dir / "broken.wav"), "the user's own file");
}

TEST_F(OneFile, AnOutputThatCannotBeCreatedIsAFailureWithTheSystemsReason) {
    makeWav(dir / "in.wav", 4410, 2, 44100);
    CountingObserver observer;
    try {
        convertFile(*reader, *writer, JobKind::WavToMp3, file("in.wav"),
                    file("no-such-folder/in.mp3"), {}, observer);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), errors::osBase + ENOENT);
        EXPECT_NE(failure.description().find("No such file or directory"), std::string::npos);
    }
    // A write that the system refuses half-way, for real: past the file-size limit the write
    // fails with EFBIG, as one fails with ENOSPC on a full disk (the signal that would end the
    // process is ignored, as the programs ignore it).
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limited);
    std::optional<Failure> caught;
    try {
        convertFile(*reader, *writer, JobKind::WavToMp3, file("in.wav"), file("big.mp3"), {},
                    observer);
    } catch (const Failure& failure) {
        caught = failure;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(caught) << "no failure";
    EXPECT_EQ(caught->number(), errors::osBase + EFBIG) << caught->description();
    EXPECT_NE(caught->description().find("File too large"), std::string::npos);
    // A device is never an output, not even the one that is always full.
    std::filesystem::create_symlink("/dev/full", dir / "full.mp3");
    try {
        convertFile(*reader, *writer, JobKind::WavToMp3, file("in.wav"), file("full.mp3"), {},
                    observer);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), errors::outputNotAFile) << failure.description();
        EXPECT_NE(failure.description().find("is a device"), std::string::npos);
    }
}

// A reader that reports what a test wants.
class ReportingReader final : public codec::AudioFile {
public:
    ReportingReader(int channels, int rate) : channels_(channels), rate_(rate) {}
    void openInput(const std::string&, int, int) override {}
    std::int64_t getLength() override { return 1000; }
    int getChannels() override { return channels_; }
    int getSampleRate() override { return rate_; }
    std::span<const std::int16_t> readBlock(std::size_t) override { return {}; }
    void createOutput(const std::string&, int) override {}
    void setOutputFormat(int, int) override {}
    void setMp3Format(int, int, int) override {}
    void writeBlock(std::span<const std::int16_t>) override {}
    void setEncoderSettings(const codec::EncoderSettings&) override {}
    std::string getSettingsText() override { return {}; }
    void setEncoderQuality(int) override {}
    void setWavOptions(const codec::WavOptions&) override {}
    void close() override {}

private:
    int channels_, rate_;
};

struct FactsCase {
    int channels;
    int rate;
    long number;
    std::string description;
};

class InputFacts : public OneFile, public ::testing::WithParamInterface<FactsCase> {};

TEST_P(InputFacts, AreCheckedBeforeTheOutputIsCreated) {
    const FactsCase& c = GetParam();
    ReportingReader facts(c.channels, c.rate);
    FileConversion conversion(facts, *writer, JobKind::MpegToWav);
    try {
        conversion.open("in.mp3", file("out.wav"));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), c.number);
        EXPECT_EQ(failure.description(), c.description);
    }
    EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, InputFacts,
    ::testing::Values(
        FactsCase{0, 44100, 11, "Division by zero: the input reports 0 channels"},
        FactsCase{3, 44100, 601,
                  "The input reports 3 channels; only inputs of 1 or 2 channels can be converted"},
        FactsCase{2, 0, 602, "The input reports a sampling rate of 0 Hz; it cannot be converted"}));

} // namespace
