// Reading: every input kind by content, exact lengths, bad inputs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CodecTestSupport.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "common/Failure.h"

using namespace kestrova::codec;
using namespace kestrova::codec::test;

namespace {

std::unique_ptr<AudioFile> makeFile() {
    return LibraryCodecFactory().createAudioFile();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    kestrova::test::writeFile(path, bytes);
}

std::string readBytes(const std::string& path) {
    return kestrova::test::readFile(path);
}

// ---- WAV in its common forms -------------------------------------------------------------

struct WavForm {
    const char* name;
    int format;
    int channels;
    int rate;
    std::int64_t frames;
    double minSnrDb; // of the 16-bit samples read against the source rounded to 16 bits
    std::size_t blockSamples = 0;
};

class WavFormRead : public testing::TestWithParam<WavForm> {};

TEST_P(WavFormRead, DeliversExactLengthAndSamples) {
    const WavForm& form = GetParam();
    TempDir dir;
    const std::string path = pathIn(dir, "input.wav");
    const auto source = tones(form.frames, form.channels, form.rate);
    writeSoundFile(path, source, form.channels, form.rate, form.format);

    auto reader = makeFile();
    const ReadResult read = readAll(*reader, path, form.blockSamples);
    const int expectedChannels = std::min(form.channels, 2);
    EXPECT_EQ(read.channels, expectedChannels);
    EXPECT_EQ(read.rate, form.rate);
    EXPECT_EQ(read.frames(), read.length) << "getLength must count what readBlock delivers";
    if ((form.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM ||
        (form.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM)
        EXPECT_GE(read.length, form.frames); // ADPCM fills its last block
    else
        EXPECT_EQ(read.length, form.frames);
    if (form.channels <= 2) {
        auto expected = toPcm16(source);
        expected.resize(read.samples.size(), 0);
        EXPECT_GE(snrDb(expected, read.samples), form.minSnrDb);
    } else {
        // Mixed down: every source channel carries tones, so both sides do too.
        double energy = 0;
        for (auto s : read.samples)
            energy += double(s) * s;
        EXPECT_GT(energy / read.samples.size(), 1000.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WavFormRead,
    testing::Values(
        WavForm{"Pcm16Stereo44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 30001, 200},
        WavForm{"Pcm8Mono8000", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 8000, 30},
        WavForm{"Pcm24Stereo48000", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 24000, 80},
        WavForm{"Pcm32Mono16000", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 16000, 9999, 80},
        WavForm{"FloatStereo22050", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, 22050, 80},
        WavForm{"ExtensibleStereo32000", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 32000, 16000, 200},
        WavForm{"ImaAdpcmMono11025", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 11025, 11025, 15},
        WavForm{"MsAdpcmStereo24000", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 24000, 12000, 15},
        WavForm{"SixChannels48000", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 4800, 0},
        WavForm{"TinyBlocksMono12000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 1000, 200, 7},
        WavForm{"OddBlocksStereo44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 5000, 200,
                999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavRead, EmptyValidWavHasLengthZeroAndAnEmptyFirstBlock) {
    TempDir dir;
    const std::string path = pathIn(dir, "empty.wav");
    writeSoundFile(path, {}, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto reader = makeFile();
    reader->openInput(path, 0, 1);
    EXPECT_EQ(reader->getLength(), 0);
    EXPECT_EQ(reader->getChannels(), 2);
    EXPECT_TRUE(reader->readBlock(88200).empty());
    reader->close();
}

TEST(WavRead, ContentDecidesNotTheName) {
    TempDir dir;
    const std::string wavNamedMp3 = pathIn(dir, "really-a-wav.mp3");
    writeSoundFile(wavNamedMp3, tones(4410, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto reader = makeFile();
    const ReadResult read = readAll(*reader, wavNamedMp3);
    EXPECT_EQ(read.length, 4410);
    EXPECT_EQ(read.samples, toPcm16(tones(4410, 2, 44100)));
}

// ---- MPEG audio and MPEG program streams --------------------------------------------------

struct MpegInput {
    const char* name;
    const char* file;   // output name; its extension need not match the content
    const char* encode; // ffmpeg options between input and output
    int channels;
    int rate;
    bool gapless; // carries an information header: decodes to the source's length
};

class MpegRead : public testing::TestWithParam<MpegInput> {};

TEST_P(MpegRead, LengthIsExactAndSamplesMatchFfmpeg) {
    const MpegInput& input = GetParam();
    TempDir dir;
    const std::string source = pathIn(dir, "source.wav");
    const std::int64_t frames = input.rate * 3 + 123; // not a whole number of MPEG frames
    writeSoundFile(source, sweep(frames, input.channels, input.rate), input.channels, input.rate,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string path = pathIn(dir, input.file);
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(source) + " " +
        input.encode + " " + shellQuote(path));

    auto reader = makeFile();
    const ReadResult read = readAll(*reader, path);
    const Decoded reference = decodeWithFfmpeg(path);
    EXPECT_EQ(read.channels, input.channels);
    EXPECT_EQ(read.rate, input.rate);
    EXPECT_EQ(read.frames(), read.length) << "getLength must count what readBlock delivers";
    EXPECT_EQ(read.length, reference.frames()) << "FFmpeg decodes another length";
    if (input.gapless) {
        EXPECT_EQ(read.length, frames);
    }
    EXPECT_GE(correlation(reference.samples, read.samples), 0.999);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MpegRead,
    testing::Values(
        MpegInput{"Mp3WithInfoTag", "tagged.mp3", "-c:a libmp3lame -b:a 128k", 2, 44100, true},
        MpegInput{"Mp3WithoutInfoHeader", "bare.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0", 2,
                  44100, false},
        // FFmpeg's own muxer writes a tag whose padding is 14 frames off for this case, and
        // FFmpeg decodes the same length we do; our writer's exactness is tested separately.
        MpegInput{"Mp3MonoVbr22050", "mono.mp3", "-c:a libmp3lame -q:a 4", 1, 22050, false},
        MpegInput{"Mp3NamedWav", "really-an-mp3.wav", "-c:a libmp3lame -b:a 96k -f mp3", 2, 32000,
                  true},
        MpegInput{"Mp2Stereo48000", "audio.mp2", "-c:a mp2 -b:a 192k", 2, 48000, false},
        MpegInput{"Mp2Mono44100", "audio.mp2", "-c:a mp2 -b:a 96k", 1, 44100, false},
        MpegInput{"ProgramStreamMp2", "movie.mpg", "-c:a mp2 -b:a 192k -f mpeg", 2, 44100, false},
        MpegInput{"ProgramStreamMp3", "movie.mpg", "-c:a libmp3lame -b:a 128k -f mpeg", 2, 48000,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bad inputs ---------------------------------------------------------------------------

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// A valid 16-bit stereo WAV of one second, as bytes.
std::string validWavBytes(const TempDir& dir) {
    const std::string path = pathIn(dir, "valid-source.wav");
    writeSoundFile(path, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return readBytes(path);
}

std::string validMp3Bytes(const TempDir& dir) {
    const std::string wav = pathIn(dir, "mp3-source.wav");
    const std::string mp3 = pathIn(dir, "mp3-source.mp3");
    writeSoundFile(wav, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(wav) +
        " -c:a libmp3lame -b:a 128k " + shellQuote(mp3));
    return readBytes(mp3);
}

struct BadInput {
    const char* name;
    // Makes the input inside the folder and returns its path.
    std::string (*make)(const TempDir&);
};

class BadInputRead : public testing::TestWithParam<BadInput> {};

// Opening or reading fails with a number and a description; nothing crashes or hangs (the test
// run's time limit would catch a hang).
TEST_P(BadInputRead, FailsWithNumberAndDescription) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    auto reader = makeFile();
    try {
        readAll(*reader, path);
        FAIL() << "reading succeeded";
    } catch (const kestrova::Failure& failure) {
        EXPECT_GT(failure.number(), 0);
        EXPECT_FALSE(failure.description().empty());
        RecordProperty("failure", std::to_string(failure.number()) + " " + failure.description());
    }
    reader->close();
    EXPECT_THROW(reader->getLength(), kestrova::Failure) << "a failed open leaves nothing open";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputRead,
    testing::Values(
        BadInput{"RandomBytesNamedMp3",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "noise.mp3"), randomBytes(100000, 1));
                     return pathIn(d, "noise.mp3");
                 }},
        BadInput{"RandomBytesNamedWav",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "noise.wav"), randomBytes(100000, 2));
                     return pathIn(d, "noise.wav");
                 }},
        BadInput{"RandomBytesNamedMpg",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "noise.mpg"), randomBytes(3000, 3));
                     return pathIn(d, "noise.mpg");
                 }},
        BadInput{"TruncatedWav",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "cut.wav"), validWavBytes(d).substr(0, 30000));
                     return pathIn(d, "cut.wav");
                 }},
        BadInput{"WavHeaderCutShort",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "header.wav"), validWavBytes(d).substr(0, 30));
                     return pathIn(d, "header.wav");
                 }},
        BadInput{"WavHeaderLiesAboutSize",
                 [](const TempDir& d) {
                     std::string bytes = validWavBytes(d);
                     // The data chunk of a plain libsndfile WAV starts at byte 36;
                     // claim ten times the audio that is there.
                     const std::uint32_t size = 44100 * 4 * 10;
                     EXPECT_EQ(bytes.substr(36, 4), "data");
                     std::memcpy(bytes.data() + 40, &size, 4);
                     writeBytes(pathIn(d, "liar.wav"), bytes);
                     return pathIn(d, "liar.wav");
                 }},
        BadInput{"ZeroLengthFile",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "zero.mp3"), "");
                     return pathIn(d, "zero.mp3");
                 }},
        BadInput{"Folder",
                 [](const TempDir& d) {
                     mkdir(pathIn(d, "folder.wav").c_str(), 0755);
                     return pathIn(d, "folder.wav");
                 }},
        BadInput{"MissingFile", [](const TempDir& d) { return pathIn(d, "missing.mp3"); }},
        // Root opens files whatever their permission bits; a path through a plain file
        // cannot be opened by anyone.
        BadInput{"PathThroughAFile",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "plain"), "x");
                     return pathIn(d, "plain") + "/song.mp3";
                 }},
        BadInput{"NamedPipeWithoutWriter",
                 [](const TempDir& d) {
                     mkfifo(pathIn(d, "pipe.mp3").c_str(), 0644);
                     return pathIn(d, "pipe.mp3");
                 }},
        BadInput{"EndlessDevice", [](const TempDir&) { return std::string("/dev/zero"); }},
        BadInput{"Mp3CutInsideItsHeader",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "stub.mp3"), validMp3Bytes(d).substr(0, 40));
                     return pathIn(d, "stub.mp3");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputRead, UnreadableFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permission bits; the path through a "
                        "plain file (PathThroughAFile) covers a file that cannot be opened";
    TempDir dir;
    const std::string path = pathIn(dir, "locked.wav");
    writeSoundFile(path, tones(100, 1, 8000), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    chmod(path.c_str(), 0);
    auto reader = makeFile();
    EXPECT_THROW(reader->openInput(path, 0, 1), kestrova::Failure);
}

// An MP3 cut short: with an information tag the file is known to be incomplete and fails;
// without one, the frames that are there are all there is, and the length says so exactly.
TEST(MpegReadDamage, TruncatedMp3) {
    TempDir dir;
    const std::string tagged = validMp3Bytes(dir);
    const std::string cutTagged = pathIn(dir, "cut-tagged.mp3");
    writeBytes(cutTagged, tagged.substr(0, tagged.size() / 2 + 77));
    auto reader = makeFile();
    try {
        reader->openInput(cutTagged, 0, 1);
        FAIL() << "a cut MP3 with an information tag was accepted";
    } catch (const kestrova::Failure& failure) {
        EXPECT_EQ(failure.number(), 303) << failure.description();
    }

    const std::string wav = pathIn(dir, "bare-source.wav");
    const std::string bare = pathIn(dir, "bare.mp3");
    writeSoundFile(wav, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(wav) +
        " -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 " + shellQuote(bare));
    const std::string bytes = readBytes(bare);
    const std::string cutBare = pathIn(dir, "cut-bare.mp3");
    writeBytes(cutBare, bytes.substr(0, bytes.size() / 2 + 77));
    const ReadResult read = readAll(*reader, cutBare);
    EXPECT_EQ(read.frames(), read.length);
    // The cut last frame: libmpg123 leaves it out, FFmpeg decodes what is left of it.
    EXPECT_NEAR(double(read.length), double(decodeWithFfmpeg(cutBare).frames()), 1152.0);
    EXPECT_GT(read.length, 44100 / 3);
}

TEST(ReaderCalls, QueriesWithoutInputAndTooSmallBlocksFail) {
    auto reader = makeFile();
    EXPECT_THROW(reader->getLength(), kestrova::Failure);
    EXPECT_THROW(reader->readBlock(100), kestrova::Failure);
    reader->close(); // nothing open: no effect
    TempDir dir;
    writeSoundFile(pathIn(dir, "s.wav"), tones(100, 2, 8000), 2, 8000,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    reader->openInput(pathIn(dir, "s.wav"), 0, 1);
    try {
        reader->readBlock(1);
        FAIL() << "a block smaller than one stereo frame was accepted";
    } catch (const kestrova::Failure& failure) {
        EXPECT_EQ(failure.number(), 380);
    }
}

} // namespace
