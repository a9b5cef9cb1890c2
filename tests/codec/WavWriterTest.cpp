// WAV writing: exact copies, CD format, peak normalisation, files closed early or never, outputs
// synced as they grow, and the choice of output kind by name.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "CodecTestSupport.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/codec/SyncBehind.h"
#include "common/Failure.h"

using namespace kestrova::codec;
using namespace kestrova::codec::test;

namespace {

// Each call builds a factory with default options and returns a new AudioFile, so a reader and a
// writer in one test never share state.
std::unique_ptr<AudioFile> makeFile() {
    return LibraryCodecFactory().createAudioFile();
}

// Reads at most n bytes and cuts the result to what was actually read. A file shorter than n, or
// one that cannot be opened, gives fewer bytes, so a four-byte check against "RIFF" then simply
// fails instead of comparing padding zeros.
std::string firstBytes(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// Each sample is widened to int before std::abs, so -32768 counts as 32768 rather than overflowing
// 16 bits. An empty vector gives 0.
int peakOf(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (auto s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// Squares are summed in double, and the empty case returns 0 before dividing by a zero size. For
// example, {3, -4} gives sqrt(25 / 2), about 3.54.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (auto s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// ---- Copies as the conversion does them ---------------------------------------------------

struct CopyCase {
    const char* name;
    int channels;
    int rate;
    int expectedRate; // the conversion writes mono samples in pairs at half the rate
};

class WavCopy : public testing::TestWithParam<CopyCase> {};

// The source is written as 24-bit WAV, converted to a 16-bit stereo WAV, and then compared sample
// for sample with what the reader delivers from that same source.
TEST_P(WavCopy, WritesExactlyTheSamplesRead) {
    const CopyCase& c = GetParam();
    TempDir dir;
    const std::string input = pathIn(dir, "in.wav");
    const std::string output = pathIn(dir, "out.wav");
    // Two seconds plus 31 frames. For Mono22050 that is 44131 samples, an odd count that exercises
    // the padding below. Stereo counts are always even.
    const std::int64_t frames = c.rate * 2 + 31;
    writeSoundFile(input, noise(frames, c.channels), c.channels, c.rate,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    auto reader = makeFile();
    auto writer = makeFile();
    convert(*reader, *writer, input, output);

    // The reference samples come from reading the input again through the reader, so the check
    // compares against the reader's 16-bit output, not against the 24-bit values in the file.
    const ReadResult source = readAll(*reader, input);
    const Decoded decoded = decodeWithFfmpeg(output);
    EXPECT_EQ(decoded.codec, "pcm_s16le");
    EXPECT_EQ(decoded.rate, c.expectedRate);
    EXPECT_EQ(decoded.channels, 2);
    // A WAV copy is bit-exact. An odd count of mono samples, written in pairs, ends with a
    // half frame that the writer completes with one silent sample.
    auto expected = source.samples;
    // For Mono22050: 44131 samples become 44132 with a trailing zero. That is 22066 stereo frames
    // at 11025 Hz, which is what ffmpeg decodes.
    if (expected.size() % 2)
        expected.push_back(0);
    EXPECT_EQ(decoded.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavCopy,
                         testing::Values(CopyCase{"Stereo48000", 2, 48000, 48000},
                                         CopyCase{"Stereo8000", 2, 8000, 8000},
                                         CopyCase{"Mono22050", 1, 22050, 11025}),
                         [](const auto& row) { return std::string(row.param.name); });

// ffmpeg encodes the sweep to MP2, and ffmpeg's own decode of that MP2 is the reference. The frame
// counts must match exactly, while a correlation of 0.999 leaves room for small differences
// between decoders.
TEST(WavWriting, MpegInputDecodesToAWavOfExactlyItsLength) {
    TempDir dir;
    const std::string wav = pathIn(dir, "source.wav");
    const std::string mp2 = pathIn(dir, "source.mp2");
    writeSoundFile(wav, sweep(48000 + 500, 2, 48000), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(wav) +
        " -c:a mp2 -b:a 192k " + shellQuote(mp2));
    auto reader = makeFile();
    auto writer = makeFile();
    const std::string out = pathIn(dir, "decoded.wav");
    convert(*reader, *writer, mp2, out);
    const Decoded original = decodeWithFfmpeg(mp2);
    const Decoded decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.frames(), original.frames());
    EXPECT_GE(correlation(original.samples, decoded.samples), 0.999);
}

// ---- CD format ----------------------------------------------------------------------------

struct CdCase {
    const char* name;
    int channels;
    int rate;
};

class CdFormat : public testing::TestWithParam<CdCase> {};

// One second at the source rate must come out as about one second at 44100 Hz stereo, with the
// loudness kept within 3 percent.
TEST_P(CdFormat, Gives44100HzStereoOfTheSameDurationAndLevel) {
    const CdCase& c = GetParam();
    TempDir dir;
    const std::string out = pathIn(dir, "cd.wav");
    const std::int64_t frames = c.rate; // one second
    const auto pcm = toPcm16(tones(frames, c.channels, c.rate));
    auto writer = makeFile();
    // The CD option is set before the output is created and before its format is given, the same
    // order the other tests use.
    writer->setWavOptions({.cdFormat = true});
    writer->createOutput(out, 0);
    writer->setOutputFormat(c.rate, c.channels);
    // The first block is half the samples, rounded down to whole frames. For Stereo48000 that is
    // 96000 / 2 / 2 * 2 = 48000 samples. For Mono22050 it is 11025. Both blocks therefore start on
    // a frame boundary.
    writer->writeBlock({pcm.data(), pcm.size() / 2 / c.channels * c.channels});
    writer->writeBlock({pcm.data() + pcm.size() / 2 / c.channels * c.channels,
                        pcm.size() - pcm.size() / 2 / c.channels * c.channels});
    writer->close();

    const Decoded decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    // A tolerance of two frames allows for the resampler's handling of the start and end of the
    // signal.
    EXPECT_NEAR(double(decoded.frames()), 44100.0, 2.0);
    if (c.channels == 1) {
        // A mono source reaches both sides at its own level.
        for (std::size_t i = 0; i + 1 < decoded.samples.size(); i += 2)
            ASSERT_EQ(decoded.samples[i], decoded.samples[i + 1]) << "frame " << i / 2;
    }
    // The RMS is taken over the interleaved samples. A mono source copied to both sides at its own
    // level keeps the same RMS as the mono input.
    EXPECT_NEAR(rms(decoded.samples), rms(pcm), rms(pcm) * 0.03);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdFormat,
                         testing::Values(CdCase{"Stereo48000", 2, 48000},
                                         CdCase{"Mono22050", 1, 22050},
                                         CdCase{"Stereo8000", 2, 8000},
                                         CdCase{"Stereo44100Unchanged", 2, 44100}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Peak normalisation -------------------------------------------------------------------

struct NormalizeCase {
    const char* name;
    double sourcePeak; // of the signal written, share of full scale
    int level;         // percent
};

class Normalization : public testing::TestWithParam<NormalizeCase> {};

// After peak normalisation, the loudest decoded sample must sit at the requested percentage of
// 32767, within one step. A high correlation with the input shows the waveform is only scaled.
TEST_P(Normalization, LoudestSampleReachesTheLevel) {
    const NormalizeCase& c = GetParam();
    TempDir dir;
    const std::string out = pathIn(dir, "normalised.wav");
    // Longer than the rescaling block, so the in-place pass crosses block borders.
    const auto pcm = toPcm16(sweep(100000, 2, 44100, c.sourcePeak));
    auto writer = makeFile();
    writer->setWavOptions({.normalize = true, .normalizeLevel = c.level});
    writer->createOutput(out, 0);
    writer->setOutputFormat(44100, 2);
    for (std::size_t pos = 0; pos < pcm.size(); pos += 88200)
        writer->writeBlock({pcm.data() + pos, std::min<std::size_t>(88200, pcm.size() - pos)});
    writer->close();

    const Decoded decoded = decodeWithFfmpeg(out);
    ASSERT_EQ(decoded.samples.size(), pcm.size());
    // For example, LoudTo30 must bring a 0.99 source peak down to about 9830, so normalisation
    // also lowers the level, not only raises it. QuietTo50 expects about 16383.
    EXPECT_NEAR(peakOf(decoded.samples), 32767.0 * c.level / 100, 1.0);
    EXPECT_GE(correlation(pcm, decoded.samples), 0.9999) << "only the level changes";
}

INSTANTIATE_TEST_SUITE_P(Cases, Normalization,
                         testing::Values(NormalizeCase{"QuietTo100", 0.25, 100},
                                         NormalizeCase{"QuietTo50", 0.25, 50},
                                         NormalizeCase{"LoudTo30", 0.99, 30},
                                         NormalizeCase{"QuietTo1", 0.25, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// All-zero input has no peak to scale from, so the output must decode as the same zeros.
TEST(Normalization, SilenceStaysSilentAndBadLevelsAreRefused) {
    TempDir dir;
    const std::string out = pathIn(dir, "silence.wav");
    const std::vector<std::int16_t> silence(8000, 0);
    auto writer = makeFile();
    writer->setWavOptions({.normalize = true, .normalizeLevel = 100});
    writer->createOutput(out, 0);
    writer->setOutputFormat(8000, 2);
    writer->writeBlock(silence);
    writer->close();
    EXPECT_EQ(decodeWithFfmpeg(out).samples, silence);

    // Levels 0, 101 and -5 must throw, while 1 and 100 are accepted in the cases above. This same
    // writer is reused after close for these option calls.
    for (int level : {0, 101, -5})
        EXPECT_THROW(writer->setWavOptions({.normalize = true, .normalizeLevel = level}),
                     kestrova::Failure)
            << level;
}

// ---- Files closed early, never closed, or empty -------------------------------------------

TEST(WavWriting, ClosedAfterAPartialWriteLeavesAValidFileOfWhatWasWritten) {
    TempDir dir;
    const std::string out = pathIn(dir, "cancelled.wav");
    // Five seconds of noise are prepared, but only 88200 + 1000 = 89200 samples are written before
    // close.
    const auto pcm = toPcm16(noise(44100 * 5, 2));
    auto writer = makeFile();
    writer->createOutput(out, 0);
    writer->setOutputFormat(44100, 2);
    writer->writeBlock({pcm.data(), 88200});
    writer->writeBlock({pcm.data() + 88200, 1000});

    // Even before close, the header already describes what was written, so a process that
    // ends in the middle leaves a playable file.
    const Decoded early = decodeWithFfmpeg(out);
    // 89200 interleaved samples in two channels make 44600 frames.
    EXPECT_EQ(early.frames(), (88200 + 1000) / 2);

    writer->close();
    const Decoded decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.samples, std::vector<std::int16_t>(pcm.begin(), pcm.begin() + 89200));
    // The first four bytes of a small file must be the plain RIFF tag.
    EXPECT_EQ(firstBytes(out, 4), "RIFF") << "below 4 GiB the file is plain RIFF WAVE";
}

TEST(WavWriting, NothingWrittenGivesAValidEmptyWav) {
    TempDir dir;
    const std::string out = pathIn(dir, "empty.wav");
    auto writer = makeFile();
    // The output is created and its format set, but no block is ever written.
    writer->createOutput(out, 0);
    writer->setOutputFormat(22050, 2);
    writer->close();
    const Decoded decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.rate, 22050);
    EXPECT_EQ(decoded.frames(), 0);
    auto reader = makeFile();
    // Besides ffmpeg, the library's own reader must open the empty WAV and report a length of 0.
    reader->openInput(out, 0, 1);
    EXPECT_EQ(reader->getLength(), 0);
}

// ---- Outputs synced as they grow ----------------------------------------------------------

std::string wholeFile(const std::string& path) {
    // Reads every byte of the file, so two outputs can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SyncedCase {
    const char* name;
    const char* file;
    bool tags;
    bool normalize;
};

class SyncedOutput : public testing::TestWithParam<SyncedCase> {};

// Syncing behind the writer (the batch's way) changes nothing in the bytes written: the same
// output with a sync every 4 KiB and with none, in blocks as the conversion writes them.
TEST_P(SyncedOutput, HasTheSameBytesAsAnUnsyncedOne) {
    const SyncedCase& c = GetParam();
    TempDir dir;
    const auto pcm = toPcm16(tones(44100 * 3 + 17, 2, 44100));
    std::string bytes[2];
    // Pass 0 writes with no sync step and pass 1 with a step of 4096 bytes. Everything else is
    // identical: same tags, same options, same blocks. Only the file name prefix differs.
    for (int synced = 0; synced < 2; ++synced) {
        WriteOptions writing;
        writing.syncEvery = synced ? 4096 : 0;
        // The sync step is a factory option, so each pass builds its own factory.
        auto writer = LibraryCodecFactory({}, writing).createAudioFile();
        const std::string path = pathIn(dir, std::to_string(synced) + c.file);
        WavOptions options;
        options.normalize = c.normalize;
        options.normalizeLevel = 90;
        writer->setWavOptions(options);
        if (c.tags) {
            OutputTags tags;
            // The tag blocks are fixed byte strings given with explicit lengths, because they
            // contain zero bytes that would otherwise end the literal early.
            const std::string info = std::string("INFOINAM\x06\0\0\0Title\0", 18);
            tags.riffInfo.assign(info.begin(), info.end());
            const std::string id3 = std::string("ID3\x03\0\0\0\0\0\x05", 10) + std::string(5, '\0');
            tags.id3v2.assign(id3.begin(), id3.end());
            writer->setOutputTags(tags);
        }
        writer->createOutput(path, 0);
        writer->setOutputFormat(44100, 2);
        // Blocks of 8820 samples are 4410 stereo frames. The last block is shorter because the
        // sample count is not a multiple of 8820.
        for (std::size_t at = 0; at < pcm.size(); at += 8820)
            writer->writeBlock({pcm.data() + at, std::min<std::size_t>(8820, pcm.size() - at)});
        writer->close();
        bytes[synced] = wholeFile(path);
    }
    // This guarantees the output grew past the 4096-byte step more than ten times, so the synced
    // pass really synced.
    EXPECT_GT(bytes[0].size(), std::size_t(10 * 4096)) << "synced ten times and more";
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the synced output differs";
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncedOutput,
                         testing::Values(SyncedCase{"Wav", "out.wav", false, false},
                                         SyncedCase{"TaggedWav", "out.wav", true, false},
                                         SyncedCase{"NormalizedTaggedWav", "out.wav", true, true},
                                         SyncedCase{"Mp3", "out.mp3", false, false},
                                         SyncedCase{"TaggedMp3", "out.mp3", true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Step 1000 on a regular file: growth below the step must not sync, growth of the full step must
// sync in the background, and finish returns 0 on success or the sync error.
TEST(SyncBehind, SyncsOnlyOnceTheFileGrewByItsStepAndReportsAFailedSync) {
    TempDir dir;
    const std::string path = pathIn(dir, "growing");
    handles::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    {
        // Each SyncBehind lives in its own scope, so it is destroyed before the next one uses the
        // same descriptor.
        SyncBehind behind(fd.get(), 1000);
        behind.grew(999);
        EXPECT_EQ(behind.finish(), 0);
        EXPECT_EQ(behind.syncs(), 0) << "a small file never meets the thread";
    }
    // Polls every 10 ms, up to 1000 times (about ten seconds), until at least one sync is counted,
    // and reports whether one happened.
    const auto syncedWithin = [](SyncBehind& behind) {
        for (int i = 0; i < 1000 && behind.syncs() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return behind.syncs() > 0;
    };
    {
        SyncBehind behind(fd.get(), 1000);
        behind.grew(1000);
        EXPECT_TRUE(syncedWithin(behind));
        EXPECT_EQ(behind.finish(), 0);
    }
    // A descriptor that cannot be synced: the failure comes out at the end, for the writer to
    // report.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    handles::Fd readEnd(ends[0]), writeEnd(ends[1]);
    // With a step of 1, growth of 10 bytes is enough to start a sync on the pipe's write end.
    SyncBehind behind(writeEnd.get(), 1);
    behind.grew(10);
    EXPECT_TRUE(syncedWithin(behind));
    // Syncing a pipe fails with EINVAL, and finish returns that error number instead of throwing
    // it.
    EXPECT_EQ(behind.finish(), EINVAL);
}

// ---- Output kind, replacement and refusals ------------------------------------------------

TEST(OutputKind, FollowsTheNameInAnyLetterCaseAndReplacesAnExistingFile) {
    TempDir dir;
    const auto pcm = toPcm16(tones(4410, 2, 44100));
    auto writer = makeFile();
    // Each name is one letter, a dot, then the extension, so name[2] is the extension's first
    // letter whatever its case.
    for (const char* name : {"A.WAV", "b.Wav", "c.MP3", "d.mP3"}) {
        const std::string path = pathIn(dir, name);
        // A 500000-byte file already exists under each name. The checks below would catch old
        // bytes left in place by an output that did not replace the file.
        std::ofstream(path) << std::string(500000, 'x'); // an older, larger file of that name
        writer->createOutput(path, 0);
        writer->setOutputFormat(44100, 2);
        writer->writeBlock(pcm);
        writer->close();
        const Decoded decoded = decodeWithFfmpeg(path);
        const bool wav = std::tolower(name[2]) == 'w';
        EXPECT_EQ(decoded.codec, wav ? "pcm_s16le" : "mp3") << name;
        EXPECT_EQ(decoded.frames(), 4410) << name;
        // Only WAV outputs start with RIFF. MP3 outputs must not.
        EXPECT_EQ(firstBytes(path, 4) == "RIFF", wav) << name;
    }
}

// Each misuse must throw a Failure with a non-empty description and the expected number. The
// checks run on one writer, in order.
TEST(OutputKind, OtherNamesAndMisuseFailWithNumbers) {
    TempDir dir;
    auto writer = makeFile();
    // Returns the Failure's number, or 0 if nothing was thrown, so a call that wrongly succeeds
    // fails the equality check.
    auto number = [](auto&& call) {
        try {
            call();
        } catch (const kestrova::Failure& failure) {
            EXPECT_FALSE(failure.description().empty());
            return failure.number();
        }
        return 0L;
    };
    EXPECT_EQ(number([&] { writer->createOutput(pathIn(dir, "out.ogg"), 0); }), 305);
    EXPECT_EQ(number([&] { writer->createOutput(pathIn(dir, "no-extension"), 0); }), 305);
    // This block is written before any output has been created on this writer.
    EXPECT_EQ(number([&] { writer->writeBlock(std::vector<std::int16_t>(4, 0)); }), 301);
    // A missing directory must give a number above 10000. Per the message, this is the system's
    // error plus an offset.
    EXPECT_GT(number([&] { writer->createOutput(pathIn(dir, "missing/out.wav"), 0); }), 10000)
        << "the system's own error, offset";
    EXPECT_EQ(number([&] { writer->setOutputFormat(44100, 3); }), 380);

    writer->createOutput(pathIn(dir, "out.wav"), 0);
    writer->setOutputFormat(44100, 2);
    // Three samples are one and a half stereo frames. The fourth sample in the next call completes
    // the second frame.
    writer->writeBlock(std::vector<std::int16_t>(3, 0)); // a half frame waits for the next
    writer->writeBlock(std::vector<std::int16_t>(1, 0));
    EXPECT_EQ(number([&] { writer->setOutputFormat(48000, 2); }), 304)
        << "the format is fixed once samples are written";
    writer->setOutputFormat(44100, 2); // the same format again is fine
    writer->close();
    // The four samples written decode as exactly two frames, so nothing was dropped or padded.
    EXPECT_EQ(decodeWithFfmpeg(pathIn(dir, "out.wav")).frames(), 2);
}

// A format the writer refuses is refused before the output is touched: an existing file of that
// name keeps every byte, and no new file is left behind. The calls come in the conversion's
// order: the format, then the output.
struct RefusedFormat {
    const char* name;
    const char* file;
    int rate;
    int channels;
    bool cdFormat = false;
};

class RefusedOutputFormat : public testing::TestWithParam<RefusedFormat> {};

// Each refused format is tried against an existing file and a new name. Any Failure with a
// positive number and a description counts as a refusal, but the old file must keep its bytes and
// the new name must not appear.
TEST_P(RefusedOutputFormat, LeavesTheOutputUntouched) {
    const RefusedFormat& c = GetParam();
    TempDir dir;
    const std::string existing = pathIn(dir, c.file);
    const std::string older = "an older file of that name, kept byte for byte";
    kestrova::test::writeFile(existing, older);
    const std::string fresh = pathIn(dir, std::string("new-") + c.file);
    auto writer = makeFile();
    kestrova::codec::WavOptions options;
    options.cdFormat = c.cdFormat;
    writer->setWavOptions(options);
    // The existing file comes first, so a writer left half-set by a refusal is also exercised on
    // the second path.
    for (const std::string& path : {existing, fresh}) {
        try {
            // The format is given before the output is created, so a refusal here happens before
            // the file is opened.
            writer->setOutputFormat(c.rate, c.channels);
            writer->createOutput(path, 0);
            writer->writeBlock(std::vector<std::int16_t>(4, 0));
            writer->close();
            ADD_FAILURE() << c.rate << " Hz, " << c.channels << " channels was written to " << path;
        } catch (const kestrova::Failure& failure) {
            EXPECT_GT(failure.number(), 0);
            EXPECT_FALSE(failure.description().empty());
        }
        // close runs after the try as well, so the writer is reset before the next path whether or
        // not a call threw.
        writer->close();
    }
    EXPECT_EQ(kestrova::test::readFile(existing), older);
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // The writer is still good for a format it can write.
    writer->setOutputFormat(44100, 2);
    writer->createOutput(existing, 0);
    writer->writeBlock(toPcm16(tones(4410, 2, 44100)));
    writer->close();
    EXPECT_EQ(decodeWithFfmpeg(existing).frames(), 4410);
}

// MP3 cases cover rates too low, too high and zero, and three channels. WAV cases cover an
// excessive rate, a negative rate and no channels. The last case combines the CD option with a 1
// Hz source.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutputFormat,
    testing::Values(RefusedFormat{"Mp3At1Hz", "out.mp3", 1, 2},
                    RefusedFormat{"Mp3At800kHz", "out.mp3", 800000, 2},
                    RefusedFormat{"Mp3At0Hz", "out.mp3", 0, 2},
                    RefusedFormat{"Mp3WithThreeChannels", "out.mp3", 44100, 3},
                    RefusedFormat{"WavAt800kHz", "out.wav", 800000, 2},
                    RefusedFormat{"WavAtMinus1Hz", "out.wav", -1, 2},
                    RefusedFormat{"WavWithNoChannels", "out.wav", 44100, 0},
                    // CD format resamples; a header that says 1 Hz is a broken one.
                    RefusedFormat{"WavInCdFormatFrom1Hz", "out.wav", 1, 2, true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
