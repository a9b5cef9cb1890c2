// Reading: every input kind by content, exact lengths, bad inputs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CodecTestSupport.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "common/Failure.h"
#include "shared/conversion/FileConversion.h"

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

std::uint32_t le32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[offset + std::size_t(i)]);
    return value;
}

void putLe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Offset of the size field of a RIFF file's data chunk.
std::size_t dataSizeField(const std::string& bytes) {
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        if (bytes.compare(offset, 4, "data") == 0)
            return offset + 4;
        const std::uint32_t size = le32At(bytes, offset + 4);
        offset += 8 + std::size_t(size) + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return 0;
}

// What a recorder that never finished its file leaves: a data chunk of size 0.
void zeroDataSize(std::string& bytes) {
    putLe32(bytes, dataSizeField(bytes), 0);
}

// A LIST chunk of 34 bytes in all; the RIFF size grows with it.
const std::string listChunk =
    std::string("LIST\x1a\0\0\0INFOISFT\x0e\0\0\0", 20) + std::string("Kestrova test\0", 14);

void appendListChunk(std::string& bytes) {
    bytes += listChunk;
    putLe32(bytes, 4, std::uint32_t(bytes.size() - 8));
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
    [](const auto& row) { return std::string(row.param.name); });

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

// ---- WAV data chunks that declare no size -------------------------------------------------

// Recorders that stop without finishing their file and streaming writers leave the data
// chunk's size at 0 (some the RIFF size too): all that follows the chunk's header is read as
// audio, up to the last whole frame, as FFmpeg reads it. A chunk after such data cannot be told
// from audio and is read as audio, as other readers do.
struct UnsizedData {
    const char* name;
    int format;
    int channels;
    std::int64_t frames;
    bool zeroRiffSize;
    std::string after; // bytes after the audio
};

class UnsizedDataRead : public testing::TestWithParam<UnsizedData> {};

TEST_P(UnsizedDataRead, ReadsToTheEndOfTheFile) {
    const UnsizedData& c = GetParam();
    TempDir dir;
    const std::string path = pathIn(dir, "unsized.wav");
    const auto source = tones(c.frames, c.channels, 44100);
    writeSoundFile(path, source, c.channels, 44100, c.format);
    std::string bytes = readBytes(path);
    const std::size_t field = dataSizeField(bytes);
    const std::size_t audioBytes = le32At(bytes, field);
    bytes.resize(field + 4 + audioBytes); // without the pad byte of an odd size
    zeroDataSize(bytes);
    if (c.zeroRiffSize)
        putLe32(bytes, 4, 0);
    bytes += c.after;
    writeBytes(path, bytes);

    auto reader = makeFile();
    const ReadResult read = readAll(*reader, path);
    const std::size_t frameBytes = audioBytes / std::size_t(c.frames ? c.frames : 1);
    const std::int64_t expected =
        c.frames == 0 ? 0 : std::int64_t((audioBytes + c.after.size()) / frameBytes);
    EXPECT_EQ(read.length, expected);
    EXPECT_EQ(read.frames(), read.length) << "getLength must count what readBlock delivers";
    EXPECT_EQ(read.length, decodeWithFfmpeg(path).frames()) << "FFmpeg reads another length";
    if (c.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
        const auto pcm = toPcm16(source);
        ASSERT_GE(read.samples.size(), pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), read.samples.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsizedDataRead,
    testing::Values(
        UnsizedData{"Pcm16Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100 + 17, false, ""},
        UnsizedData{"RiffSizeZeroToo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 20000, true, ""},
        UnsizedData{"Pcm24Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 9999, false, ""},
        UnsizedData{"ExtensibleFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 5000, false, ""},
        UnsizedData{"PartialFrameAtTheEndIsLeftOut", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000,
                    false, "\x01\x02\x03"},
        UnsizedData{"ListChunkAfterTheData", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000, false,
                    listChunk},
        UnsizedData{"NoAudioAtAll", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0, true, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- WAV data that ends before its declared size -------------------------------------------

// A recorder that stopped, a copy cut short: the data chunk declares more bytes than the file
// holds. The conversion takes what the file holds, up to its last whole frame, tells what is
// missing, and counts (and reaches 100 % of) what is there. A file without a whole frame is
// refused (BadInputRead).
struct EarlyEnd {
    std::string path;
    std::string warning;               // how the one warning begins
    std::int64_t frames = -1;          // found; -1: as FFmpeg decodes the file, give or take
    double slack = 0;                  // frames
    std::vector<std::int16_t> samples; // the output's, where known exactly
};

struct EarlyEndCase {
    const char* name;
    EarlyEnd (*make)(const TempDir&);
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

// A WAV of `frames` test tones written by libsndfile, then cut `cut` bytes short.
EarlyEnd cutSoundFile(const TempDir& dir, int format, int channels, std::int64_t frames,
                      std::size_t cut) {
    EarlyEnd end;
    end.path = pathIn(dir, "cut.wav");
    const auto source = tones(frames, channels, 44100);
    writeSoundFile(end.path, source, channels, 44100, format);
    const std::string bytes = readBytes(end.path);
    const std::size_t field = dataSizeField(bytes);
    // An RF64 file's data size is in its ds64 chunk.
    const std::size_t declared = bytes.size() - field - 4;
    if (le32At(bytes, field) != 0xFFFFFFFFu) {
        EXPECT_EQ(le32At(bytes, field), declared) << "the data chunk does not end the file";
    }
    writeBytes(end.path, bytes.substr(0, bytes.size() - cut));
    const std::size_t frameBytes = declared / std::size_t(frames);
    end.frames = std::int64_t((declared - cut) / frameBytes);
    end.warning = "the file ends early: " + std::to_string(frames) + " frames promised, " +
                  std::to_string(end.frames) + " found";
    if (format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) && channels == 2) {
        end.samples = toPcm16(source);
        end.samples.resize(std::size_t(end.frames) * 2);
    }
    return end;
}

// A WAV FFmpeg encodes with `encode` from a second of tones, then cut `cut` bytes short.
EarlyEnd cutEncodedFile(const TempDir& dir, const std::string& encode, int channels, int rate,
                        std::size_t cut) {
    EarlyEnd end;
    const std::string source = pathIn(dir, "source.wav");
    writeSoundFile(source, tones(rate, channels, rate), channels, rate,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    end.path = pathIn(dir, "cut.wav");
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(source) + " " +
        encode + " -f wav " + shellQuote(end.path));
    const std::string bytes = readBytes(end.path);
    const std::size_t field = dataSizeField(bytes);
    const std::size_t declared = le32At(bytes, field);
    EXPECT_EQ(field + 4 + declared, bytes.size()) << "the data chunk does not end the file";
    writeBytes(end.path, bytes.substr(0, bytes.size() - cut));
    end.warning = "the file ends early: its header promises " + std::to_string(declared) +
                  " bytes of audio, " + std::to_string(declared - cut) + " are there (";
    return end;
}

class WavEndingEarly : public testing::TestWithParam<EarlyEndCase> {};

class Progress : public kestrova::conversion::CopyObserver {
public:
    void blockWritten(int percent) override { last = percent; }
    int last = -1;
};

TEST_P(WavEndingEarly, ConvertsWhatItHoldsAndSaysWhatIsMissing) {
    TempDir dir;
    const EarlyEnd end = GetParam().make(dir);
    if (HasFatalFailure())
        return;
    using namespace kestrova::conversion;
    auto reader = makeFile();
    auto writer = makeFile();
    const std::string output = pathIn(dir, "out.wav");
    FileConversion conversion(*reader, *writer, JobKind::MpegToWav);
    conversion.prepareWriter();
    conversion.open(end.path, output);
    ASSERT_EQ(conversion.warnings().size(), 1u) << testing::PrintToString(conversion.warnings());
    EXPECT_EQ(conversion.warnings()[0].rfind(end.warning, 0), 0u) << conversion.warnings()[0];
    const std::int64_t found = conversion.frames();
    if (end.frames >= 0) {
        EXPECT_EQ(found, end.frames);
    } else {
        EXPECT_NEAR(double(found), double(decodeWithFfmpeg(end.path).frames()), end.slack);
        EXPECT_NE(conversion.warnings()[0].find("(" + std::to_string(found) + " frames)"),
                  std::string::npos)
            << conversion.warnings()[0];
    }
    Progress progress;
    EXPECT_EQ(conversion.copy(progress), CopyEnd::Finished);
    EXPECT_EQ(progress.last, 100);
    EXPECT_EQ(conversion.writtenSamples(), conversion.totalSamples());
    conversion.close();

    const ReadResult written = readAll(*reader, output);
    EXPECT_EQ(written.length, found);
    if (!end.samples.empty()) {
        EXPECT_TRUE(written.samples == end.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavEndingEarly,
    testing::Values(
        // What a recorder that stopped mid-frame leaves: the last, partial frame is left out.
        EarlyEndCase{"ThreeBytesShort",
                     [](const TempDir& d) {
                         return cutSoundFile(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3);
                     }},
        EarlyEndCase{"CutInTheMiddle",
                     [](const TempDir& d) {
                         return cutSoundFile(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                                             44100 * 2);
                     }},
        EarlyEndCase{"Pcm24Mono",
                     [](const TempDir& d) {
                         return cutSoundFile(d, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 20000, 1000);
                     }},
        EarlyEndCase{"ExtensibleFloat",
                     [](const TempDir& d) {
                         return cutSoundFile(d, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 20000, 5);
                     }},
        EarlyEndCase{"Rf64",
                     [](const TempDir& d) {
                         return cutSoundFile(d, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, 1001);
                     }},
        // A size field that claims ten times the audio: the file holds all it ever had.
        EarlyEndCase{"SizeClaimsTenTimesTheAudio",
                     [](const TempDir& d) {
                         EarlyEnd end =
                             cutSoundFile(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0);
                         std::string bytes = readBytes(end.path);
                         putLe32(bytes, dataSizeField(bytes), 44100 * 4 * 10);
                         writeBytes(end.path, bytes);
                         end.warning = "the file ends early: 441000 frames promised, 44100 found";
                         return end;
                     }},
        // Compressed data: its whole blocks are read, where FFmpeg decodes what is left of the
        // cut one too (a block of 1024 bytes holds 1017 frames of two channels).
        EarlyEndCase{"ImaAdpcm",
                     [](const TempDir& d) {
                         EarlyEnd end = cutEncodedFile(d, "-c:a adpcm_ima_wav", 2, 22050, 777);
                         end.slack = 1017;
                         return end;
                     }},
        // libmpg123 reads the MPEG audio of the data chunk and leaves the cut frame out, where
        // FFmpeg decodes what is left of it.
        EarlyEndCase{"Mp3InWav",
                     [](const TempDir& d) {
                         EarlyEnd end =
                             cutEncodedFile(d, "-c:a libmp3lame -b:a 128k", 2, 44100, 1000);
                         end.slack = 1152;
                         return end;
                     }},
        // A codec libsndfile lacks: FFmpeg reads the file.
        EarlyEndCase{"YamahaAdpcmInWav",
                     [](const TempDir& d) {
                         return cutEncodedFile(d, "-c:a adpcm_yamaha", 1, 22050, 100);
                     }}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- MPEG audio, MPEG program streams and the other containers FFmpeg reads ----------------

struct MpegInput {
    const char* name;
    const char* file;   // output name; its extension need not match the content
    const char* encode; // ffmpeg options between input and output
    int channels;
    int rate;
    bool gapless; // an information header or a lossless format: decodes to the source's length
    void (*edit)(std::string& bytes) = nullptr; // applied to the file after encoding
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
    if (input.edit) {
        std::string bytes = readBytes(path);
        input.edit(bytes);
        writeBytes(path, bytes);
    }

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
                  false},
        // MPEG audio in a WAV container (format tags 0x55 and 0x50), as some recorders and
        // broadcast tools write it; the chunks after the data (FFmpeg writes none) are no audio.
        MpegInput{"Mp3InWav", "in-container.wav", "-c:a libmp3lame -b:a 128k -f wav", 2, 44100,
                  false},
        MpegInput{"Mp3MonoInWav", "mono-in-container.wav", "-c:a libmp3lame -b:a 64k -f wav", 1,
                  22050, false},
        MpegInput{"Mp3InWavWithChunkAfterTheData", "listed.wav", "-c:a libmp3lame -b:a 128k -f wav",
                  2, 48000, false, appendListChunk},
        MpegInput{"Mp3InWavWithoutDataSize", "unsized.wav", "-c:a libmp3lame -b:a 96k -f wav", 2,
                  32000, false, zeroDataSize},
        MpegInput{"Mp2InWav", "layer2.wav", "-c:a mp2 -b:a 192k -f wav", 2, 48000, false},
        // The other containers FFmpeg is asked to read; the lossless ones keep every sample.
        MpegInput{"TransportStreamNamedMpg", "broadcast.mpg", "-c:a mp2 -b:a 192k -f mpegts", 2,
                  48000, false},
        MpegInput{"Flac", "lossless.flac", "-c:a flac", 2, 44100, true},
        MpegInput{"FlacInOgg", "lossless.ogg", "-c:a flac -f ogg", 2, 44100, true},
        MpegInput{"SunAu", "sun.au", "-c:a pcm_s16be -f au", 1, 22050, true},
        MpegInput{"CoreAudio", "apple.caf", "-c:a pcm_s16le -f caf", 2, 32000, true},
        MpegInput{"AacInMp4", "song.m4a", "-c:a aac -b:a 128k", 2, 44100, false},
        MpegInput{"AlacInMp4", "lossless.m4a", "-c:a alac", 1, 48000, true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- MPEG audio behind a tag of many frames ---------------------------------------------

// The tag component reads the tags; the decoder only passes over them, in time that does not
// grow with the square of the frames in the tag.
class Mp3BehindALargeTag : public testing::TestWithParam<int> {};

TEST_P(Mp3BehindALargeTag, ReadsAsTheSameStreamWithoutIt) {
    TempDir dir;
    const std::string source = pathIn(dir, "source.wav");
    writeSoundFile(source, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string bare = pathIn(dir, "bare.mp3");
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(source) +
        " -c:a libmp3lame -b:a 128k -id3v2_version 0 " + shellQuote(bare));
    const std::string tagged = pathIn(dir, "tagged.mp3");
    writeBytes(tagged, id3v2OfSmallFrames(GetParam(), 100000) + readBytes(bare));

    auto reader = makeFile();
    const ReadResult expected = readAll(*reader, bare);
    const ReadResult read = readAll(*reader, tagged);
    EXPECT_EQ(expected.length, 44100);
    EXPECT_EQ(read.length, expected.length);
    EXPECT_TRUE(read.samples == expected.samples);
}

INSTANTIATE_TEST_SUITE_P(Versions, Mp3BehindALargeTag, testing::Values(3, 4),
                         [](const auto& row) { return "Id3v2_" + std::to_string(row.param); });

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
        // A file that ends before its data's first whole frame holds nothing to convert.
        BadInput{"WavEndingInsideItsFirstFrame",
                 [](const TempDir& d) {
                     // The data of a plain libsndfile WAV starts at byte 44.
                     writeBytes(pathIn(d, "cut.wav"), validWavBytes(d).substr(0, 44 + 3));
                     return pathIn(d, "cut.wav");
                 }},
        BadInput{"Mp3InWavEndingInsideItsFirstFrame",
                 [](const TempDir& d) {
                     const std::string wav = pathIn(d, "mp3-in.wav");
                     writeSoundFile(wav, tones(44100, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
                     const std::string inWav = pathIn(d, "cut.wav");
                     run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " +
                         shellQuote(wav) + " -c:a libmp3lame -b:a 128k -f wav " +
                         shellQuote(inWav));
                     const std::string bytes = readBytes(inWav);
                     writeBytes(inWav, bytes.substr(0, dataSizeField(bytes) + 4 + 200));
                     return inWav;
                 }},
        BadInput{"WavHeaderCutShort",
                 [](const TempDir& d) {
                     writeBytes(pathIn(d, "header.wav"), validWavBytes(d).substr(0, 30));
                     return pathIn(d, "header.wav");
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
    [](const auto& row) { return std::string(row.param.name); });

// ---- Free-format MPEG audio ---------------------------------------------------------------

// Free-format frames carry bit rate index 0 in their headers: a frame's length is the distance
// to the next header. LAME writes such streams on request.
struct FreeFormat {
    const char* name;
    const char* lameOptions;
    int channels;
    int rate;
    bool gapless; // with LAME's information tag
};

class FreeFormatRead : public testing::TestWithParam<FreeFormat> {};

TEST_P(FreeFormatRead, DecodesEveryFrame) {
    const FreeFormat& c = GetParam();
    TempDir dir;
    const std::string source = pathIn(dir, "source.wav");
    const std::string path = pathIn(dir, "free.mp3");
    const std::int64_t frames = c.rate * 2 + 77;
    const auto signal = tones(frames, c.channels, c.rate);
    writeSoundFile(source, signal, c.channels, c.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    run(std::string(KESTROVA_LAME) + " --quiet --freeformat " + c.lameOptions + " " +
        shellQuote(source) + " " + shellQuote(path));
    const std::string bytes = readBytes(path);
    ASSERT_GT(bytes.size(), 4u);
    ASSERT_EQ(std::uint8_t(bytes[2]) >> 4, 0) << "the fixture is not free-format";

    auto reader = makeFile();
    const ReadResult read = readAll(*reader, path);
    EXPECT_EQ(read.channels, c.channels);
    EXPECT_EQ(read.rate, c.rate);
    EXPECT_EQ(read.frames(), read.length) << "getLength must count what readBlock delivers";
    if (c.gapless) {
        EXPECT_EQ(read.length, frames);
        EXPECT_GE(correlation(toPcm16(signal), read.samples), 0.99);
    } else {
        // Every frame decoded: whole frames of 1152 samples that hold the encoder's delay too.
        EXPECT_EQ(read.length % 1152, 0);
        EXPECT_GE(read.length, frames);
        EXPECT_LT(read.length, frames + 3 * 1152);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FreeFormatRead,
                         testing::Values(FreeFormat{"Stereo32000At128", "-b 128", 2, 32000, true},
                                         FreeFormat{"Mono32000At64WithoutTag", "-b 64 -m m -t", 1,
                                                    32000, false},
                                         FreeFormat{"Stereo44100At400", "-b 400", 2, 44100, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Inputs whose content is not what the name says --------------------------------------

struct Misnamed {
    const char* name;
    const char* file;
    const char* says;
};

class MisnamedInput : public testing::TestWithParam<Misnamed> {};

TEST_P(MisnamedInput, IsToldWhatItIsNot) {
    TempDir dir;
    const std::string path = pathIn(dir, GetParam().file);
    auto reader = makeFile();
    for (unsigned seed : {1u, 2u, 3u}) {
        writeBytes(path, randomBytes(100000, seed));
        try {
            reader->openInput(path, 0, 1);
            FAIL() << "random bytes were read as audio";
        } catch (const kestrova::Failure& failure) {
            EXPECT_EQ(failure.number(), 302) << failure.description();
            EXPECT_NE(failure.description().find(GetParam().says), std::string::npos)
                << failure.description();
            EXPECT_NE(failure.description().find(path), std::string::npos) << failure.description();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, MisnamedInput,
                         testing::Values(Misnamed{"Mp3", "noise.mp3", "not MPEG audio"},
                                         Misnamed{"UpperCaseMp2", "NOISE.MP2", "not MPEG audio"},
                                         Misnamed{"Wav", "noise.wav", "not a known audio format"},
                                         Misnamed{"NoExtension", "noise",
                                                  "not a known audio format"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Files that name other files instead of holding audio --------------------------------

// A TCP port on the loopback address that notes whether anything connected.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no loopback port: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    bool anyoneConnected() {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return false;
        ::close(peer);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct Instructions {
    const char* name;
    const char* file;
    // The file's text, given a real WAV file's path and the loopback port.
    std::string (*text)(const std::string& wav, int port);
    const char* says;
};

void PrintTo(const Instructions& c, std::ostream* os) {
    *os << c.name;
}

class InstructionsRead : public testing::TestWithParam<Instructions> {};

// FFmpeg reads such files as scripts and playlists and follows them. The converter refuses them
// as what they are, no audio, and neither the named file nor the network is touched.
TEST_P(InstructionsRead, AreRefusedAndNotFollowed) {
    TempDir dir;
    const std::string wav = pathIn(dir, "elsewhere.wav");
    writeSoundFile(wav, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    LoopbackListener listener;
    const std::string path = pathIn(dir, GetParam().file);
    writeBytes(path, GetParam().text(wav, listener.port()));

    auto reader = makeFile();
    try {
        readAll(*reader, path);
        FAIL() << "the file was read as audio";
    } catch (const kestrova::Failure& failure) {
        EXPECT_EQ(failure.number(), 302) << failure.description();
        EXPECT_NE(failure.description().find(GetParam().says), std::string::npos)
            << failure.description();
    }
    EXPECT_FALSE(listener.anyoneConnected()) << "the reader reached the network";
}

std::string concatScript(const std::string& wav, int) {
    return "ffconcat version 1.0\nfile '" + wav + "'\n";
}
std::string concatOfSubfile(const std::string& wav, int) {
    return "ffconcat version 1.0\nfile 'subfile,,start,0,end,0,,:" + wav + "'\n";
}
std::string hlsPlaylist(const std::string&, int port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/part.ts";
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
           "#EXTINF:10.0,\n" +
           url + "\n#EXTINF:10.0,\n" + url + "?2\n#EXT-X-ENDLIST\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstructionsRead,
                         testing::Values(Instructions{"ConcatScriptNamedMpg", "script.mpg",
                                                      concatScript, "not a known audio format"},
                                         Instructions{"ConcatScriptNamedMp3", "script.mp3",
                                                      concatScript, "not MPEG audio"},
                                         Instructions{"ConcatOfASubfile", "subfile.mpg",
                                                      concatOfSubfile, "not a known audio format"},
                                         Instructions{"HlsPlaylistToLoopback", "playlist.mpg",
                                                      hlsPlaylist, "not a known audio format"},
                                         Instructions{"HlsPlaylistNamedM3u8", "playlist.m3u8",
                                                      hlsPlaylist, "not a known audio format"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Whether `action` opens or reads the file at `path`, as the kernel tells it.
bool touches(const std::string& path, const std::function<void()>& action) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS) < 0) {
        ADD_FAILURE() << "cannot watch " << path << ": " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    action();
    // The events of the action's calls are queued by the time they returned.
    alignas(inotify_event) char events[4096];
    const bool touched = ::read(fd, events, sizeof events) > 0;
    ::close(fd);
    return touched;
}

// An MP4 track may keep its samples in another file, named in its data reference. That file is
// never opened, and the MP4, which holds none of the audio it declares, is refused as such
// rather than converted to nothing.
TEST(DataReference, ToAnotherFileIsNeverFollowed) {
    TempDir dir;
    const std::string source = pathIn(dir, "source.wav");
    writeSoundFile(source, tones(44100, 2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string own = pathIn(dir, "own.m4a");
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(source) +
        " -c:a alac " + shellQuote(own));
    // The samples the reference leads to are there: followed, it would read a second of audio.
    const std::string other = pathIn(dir, "other.m4a");
    writeBytes(other, readBytes(own));
    const std::string path = pathIn(dir, "referring.m4a");
    writeBytes(path, withExternalDataReference(readBytes(own), "other.m4a"));
    ASSERT_FALSE(HasFailure());

    // The file is one FFmpeg follows the reference of when it is allowed to.
    EXPECT_TRUE(touches(other, [&] {
        run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -enable_drefs 1 -i " +
            shellQuote(path) + " -f null -");
    })) << "the fixture's data reference is not one FFmpeg follows";

    auto reader = makeFile();
    EXPECT_FALSE(touches(other, [&] {
        try {
            readAll(*reader, path);
            ADD_FAILURE() << "read as audio";
        } catch (const kestrova::Failure& failure) {
            EXPECT_EQ(failure.number(), 302) << failure.description();
            EXPECT_NE(failure.description().find("none of the audio it declares is in the file"),
                      std::string::npos)
                << failure.description();
        }
    })) << "the reader opened the file the data reference names";
}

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
