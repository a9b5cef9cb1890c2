// MPEG audio decoded in segments on several threads: the same samples as one thread gives, for
// every kind of stream; and the streams that are read on one thread, with the reason.
//
// Segments are short here (32 frames, streams of 64 frames and more are cut) so that files of
// a few seconds cut into many.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "CodecTestSupport.h"
#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "common/Failure.h"

using namespace kestrova;
using namespace kestrova::codec;
using namespace kestrova::codec::test;

namespace {

DecodeOptions segmented(unsigned threads = 2) {
    DecodeOptions options;
    options.threads = threads;
    options.segmentFrames = 32;
    options.minimumFrames = 64;
    return options;
}

struct Decoding {
    bool opened = false;
    std::int64_t length = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    long failure = 0;      // the number of the failure that ended the reading, if one did
    Decoder::Route before; // as planned when opened
    Decoder::Route after;  // once read to the end
};

// Reads the whole stream; `varied` asks for blocks of changing sizes, so that they end
// anywhere in a segment.
Decoding decode(const std::string& path, const DecodeOptions& options, bool varied) {
    Decoding result;
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = openDecoder(path, options);
    } catch (const Failure& failure) {
        result.failure = failure.number();
        return result;
    }
    result.opened = true;
    result.length = decoder->length();
    result.channels = decoder->channels();
    result.before = decoder->route();
    std::vector<std::int16_t> block(2 * 4096);
    try {
        for (std::size_t call = 0;; ++call) {
            const std::size_t want = varied ? 1 + (call * 1237) % 4096 : 4096;
            const std::size_t got = decoder->read(block.data(), want);
            if (got == 0)
                break;
            result.samples.insert(result.samples.end(), block.begin(),
                                  block.begin() + std::ptrdiff_t(got) * result.channels);
        }
    } catch (const Failure& failure) {
        result.failure = failure.number();
    }
    result.after = decoder->route();
    return result;
}

void expectSameDecoding(const Decoding& one, const Decoding& many) {
    ASSERT_EQ(one.opened, many.opened);
    EXPECT_EQ(one.length, many.length);
    EXPECT_EQ(one.channels, many.channels);
    ASSERT_EQ(one.samples.size(), many.samples.size());
    const auto [a, b] = std::mismatch(one.samples.begin(), one.samples.end(), many.samples.begin());
    EXPECT_TRUE(a == one.samples.end())
        << "the samples differ from frame " << (a - one.samples.begin()) / one.channels << " on";
    EXPECT_EQ(one.failure, many.failure);
}

std::string ffmpeg(const std::string& arguments) {
    return run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y " + arguments);
}

std::string lame(const std::string& arguments) {
    return run(std::string(KESTROVA_LAME) + " --quiet " + arguments);
}

// Music-like input: a sweep with some noise, which keeps Layer III's bit reservoir busy.
std::string source(const TempDir& dir, double seconds, int rate, int channels,
                   const std::string& name = "source.wav") {
    const auto frames = std::int64_t(seconds * rate);
    std::vector<double> samples = sweep(frames, channels, rate, 0.4);
    const std::vector<double> hiss = noise(frames, channels, 0.1);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += hiss[i];
    const std::string path = pathIn(dir, name);
    writeSoundFile(path, samples, channels, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return path;
}

std::string readBytes(const std::string& path) {
    return kestrova::test::readFile(path);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    kestrova::test::writeFile(path, bytes);
}

// MPEG-1 Layer I, mono, 48 kHz, 192 kbit/s: no packaged encoder writes it, so it is made here,
// frame by frame: eight subbands with 5 bits a sample, varying scale factors and samples. With
// `silent`, frames 0 to 19 and 300 to 339 allocate no bits at all: coded silence.
void writeLayer1(const std::string& path, int frames, bool silent = false) {
    std::string bytes;
    std::mt19937 random(7);
    for (int f = 0; f < frames; ++f) {
        std::string frame(192, '\0'); // 12 * 192000 / 48000 slots of 4 bytes
        frame[0] = char(0xFF);
        frame[1] = char(0xFF); // MPEG-1, Layer I, no CRC
        frame[2] = char(0x64); // 192 kbit/s, 48 kHz, no padding
        frame[3] = char(0xC0); // mono
        std::size_t bit = 32;
        auto put = [&](unsigned value, int count) {
            for (int i = count - 1; i >= 0; --i, ++bit)
                if ((value >> i) & 1)
                    frame[bit / 8] = char(frame[bit / 8] | (0x80 >> (bit % 8)));
        };
        const bool quiet = silent && (f < 20 || (f >= 300 && f < 340));
        const int used = quiet ? 0 : 8;
        for (int sb = 0; sb < 32; ++sb)
            put(sb < used ? 4 : 0, 4); // allocation 4: 5 bits a sample
        for (int sb = 0; sb < used; ++sb)
            put(8 + (f + sb * 3) % 30, 6);
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < used; ++sb)
                put(random() % 31, 5); // 31, all ones, is no sample code
        bytes += frame;
    }
    writeBytes(path, bytes);
}

// Where frame `index` of an MPEG-1 Layer III stream without CRC or tags starts.
void findLayer3Frame(const std::string& bytes, int index, std::size_t& at) {
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    at = 0;
    for (int frame = 0; frame < index; ++frame) {
        ASSERT_LE(at + 4, bytes.size());
        const auto byte = [&](std::size_t i) {
            return unsigned(static_cast<unsigned char>(bytes[at + i]));
        };
        ASSERT_EQ(byte(0), 0xFFu);
        ASSERT_EQ(byte(1), 0xFBu) << "MPEG-1 Layer III without CRC";
        const unsigned bitrateIndex = byte(2) >> 4, rateIndex = (byte(2) >> 2) & 3;
        ASSERT_TRUE(bitrateIndex >= 1 && bitrateIndex <= 14 && rateIndex <= 2);
        at += std::size_t(144000 * kbps[bitrateIndex] / rates[rateIndex] + ((byte(2) >> 1) & 1));
    }
    ASSERT_LE(at + 4 + 32, bytes.size());
}

// Side information of a stereo frame: 9 + 3 + 8 bits before the first granule's first channel,
// 59 bits for each granule and channel.
void setSideInfoBit(std::string& bytes, std::size_t frame, std::size_t bit, bool value) {
    char& byte = bytes[frame + 4 + bit / 8];
    const auto mask = char(0x80 >> (bit % 8));
    byte = value ? char(byte | mask) : char(byte & ~mask);
}

// An MPEG-1 Layer III file without CRC or tags whose frame `damaged` claims 4095 bits of main
// data for each of its granules and channels: far more than the bytes up to its end, so a
// decoder reads on into bytes it has not received.
void overlongGranule(const std::string& path, int damaged) {
    std::string bytes = readBytes(path);
    std::size_t at = 0;
    findLayer3Frame(bytes, damaged, at);
    if (testing::Test::HasFatalFailure())
        return;
    for (std::size_t field = 0; field < 4; ++field)
        for (std::size_t bit = 20 + 59 * field; bit < 32 + 59 * field; ++bit)
            setSideInfoBit(bytes, at, bit, true);
    writeBytes(path, bytes);
}

// The same kind of file, whose frame `damaged` switches the first granule's window to a block
// type of 0, which no stream may: libmpg123 gives the frame up and outputs silence for it.
void windowSwitchedToNothing(const std::string& path, int damaged) {
    std::string bytes = readBytes(path);
    std::size_t at = 0;
    findLayer3Frame(bytes, damaged, at);
    if (testing::Test::HasFatalFailure())
        return;
    // After 20 bits, part2_3_length, big_values, global_gain and scalefac_compress take 33.
    setSideInfoBit(bytes, at, 53, true);  // window switching
    setSideInfoBit(bytes, at, 54, false); // block type, two bits
    setSideInfoBit(bytes, at, 55, false);
    writeBytes(path, bytes);
}

// Layer II frames coded as silence, as some encoders write them (others spend bits on
// silence): every byte after the header of frames 0 to 19 and 200 to 239 of a Layer II file
// without CRC is cleared, which leaves every allocation at zero.
void silenceLayer2Frames(const std::string& path) {
    std::string bytes = readBytes(path);
    static const int mpeg1[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int lsf[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[] = {44100, 48000, 32000};
    std::size_t at = 0;
    for (int frame = 0; at + 4 <= bytes.size(); ++frame) {
        const auto byte = [&](std::size_t i) {
            return unsigned(static_cast<unsigned char>(bytes[at + i]));
        };
        ASSERT_EQ(byte(0), 0xFFu) << "frame " << frame;
        const bool isLsf = (byte(1) & 0x08) == 0;
        const unsigned bitrateIndex = byte(2) >> 4, rateIndex = (byte(2) >> 2) & 3;
        ASSERT_TRUE(bitrateIndex >= 1 && bitrateIndex <= 14 && rateIndex <= 2) << "frame " << frame;
        const int kbps = isLsf ? lsf[bitrateIndex] : mpeg1[bitrateIndex];
        const int rate = rates[rateIndex] / (isLsf ? 2 : 1);
        const std::size_t size = std::size_t(144000 * kbps / rate + ((byte(2) >> 1) & 1));
        ASSERT_EQ(byte(1) & 0x07, 0x05u) << "Layer II without CRC";
        if (frame < 20 || (frame >= 200 && frame < 240))
            std::fill_n(bytes.begin() + std::ptrdiff_t(at + 4),
                        std::min(size, bytes.size() - at) - 4, '\0');
        at += size;
    }
    writeBytes(path, bytes);
}

// ---- The table: streams that decode on several threads, or on one for a reason -----------

enum class Expect {
    Segments,   // cut into segments, every one of them proven in step
    Sequential, // read on one thread; `reason` says why
    Refused,    // not opened, with the failure `refusal`
    Either,     // damage: whichever way, the same samples
};

struct SegmentCase {
    const char* name;
    void (*make)(const TempDir& dir, const std::string& path);
    Expect expect = Expect::Segments;
    const char* reason = "";
    long refusal = 0;
};

const SegmentCase cases[] = {
    {"CbrJointStereoWithInfoTag",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 12, 44100, 2)) + " -c:a libmp3lame -b:a 128k " +
                shellQuote(p));
     }},
    {"VbrWithXingHeader",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 12, 44100, 2)) + " -c:a libmp3lame -q:a 2 " +
                shellQuote(p));
     }},
    {"VbrWithoutXingHeader",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 12, 48000, 2)) +
                " -c:a libmp3lame -q:a 6 -write_xing 0 " + shellQuote(p));
     }},
    {"Mpeg2Mono22050",
     [](const TempDir& d, const std::string& p) {
         lame("-b 32 " + shellQuote(source(d, 10, 22050, 1)) + " " + shellQuote(p));
     }},
    {"Mpeg25Mono8000",
     [](const TempDir& d, const std::string& p) {
         lame("-b 8 " + shellQuote(source(d, 12, 8000, 1)) + " " + shellQuote(p));
     }},
    {"Mpeg2StereoVbr24000",
     [](const TempDir& d, const std::string& p) {
         lame("-V 4 " + shellQuote(source(d, 10, 24000, 2)) + " " + shellQuote(p));
     }},
    {"PlainStereo",
     [](const TempDir& d, const std::string& p) {
         lame("-m s -b 192 " + shellQuote(source(d, 8, 44100, 2)) + " " + shellQuote(p));
     }},
    {"DualChannel",
     [](const TempDir& d, const std::string& p) {
         lame("-m d -b 128 " + shellQuote(source(d, 8, 32000, 2)) + " " + shellQuote(p));
     }},
    {"Mono44100",
     [](const TempDir& d, const std::string& p) {
         lame("-m m -b 64 " + shellQuote(source(d, 8, 44100, 1)) + " " + shellQuote(p));
     }},
    {"LowBitRateStereoLeansOnTheReservoir",
     [](const TempDir& d, const std::string& p) {
         lame("-b 32 --resample 44.1 " + shellQuote(source(d, 10, 44100, 2)) + " " + shellQuote(p));
     }},
    // Each frame carries a CRC after its header, and so do the primer frames.
    {"CrcProtected",
     [](const TempDir& d, const std::string& p) {
         lame("-p -b 96 " + shellQuote(source(d, 8, 44100, 2)) + " " + shellQuote(p));
     }},
    {"FreeFormat",
     [](const TempDir& d, const std::string& p) {
         lame("--freeformat -b 40 " + shellQuote(source(d, 8, 32000, 1)) + " " + shellQuote(p));
     }},
    // Every decoder of the stream passes over the tag in front without parsing its frames.
    {"BehindATagOfAHundredThousandFrames",
     [](const TempDir& d, const std::string& p) {
         const std::string bare = pathIn(d, "bare.mp3");
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -id3v2_version 0 " + shellQuote(bare));
         writeBytes(p, id3v2OfSmallFrames(4, 100000) + readBytes(bare));
     }},
    {"FrameReadsPastItsEnd",
     [](const TempDir& d, const std::string& p) {
         lame("-m s -b 128 " + shellQuote(source(d, 10, 44100, 2)) + " " + shellQuote(p));
         overlongGranule(p, 150);
     },
     Expect::Sequential, "main data runs past the frame's end"},
    // Given up far into the stream, after several segments went out: the sequential decoder
    // decodes those once more, without delivering them, and goes on.
    {"FrameGivenUpInALaterSegment",
     [](const TempDir& d, const std::string& p) {
         lame("-m s -b 128 " + shellQuote(source(d, 10, 44100, 2)) + " " + shellQuote(p));
         windowSwitchedToNothing(p, 230);
     },
     Expect::Sequential, "a frame may have been decoded in part"},
    {"DigitalSilence",
     [](const TempDir& d, const std::string& p) {
         const std::string wav = pathIn(d, "silence.wav");
         writeSoundFile(wav, std::vector<double>(44100 * 2 * 8, 0.0), 2, 44100,
                        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         lame("-b 128 " + shellQuote(wav) + " " + shellQuote(p));
     }},
    {"Layer2Stereo48000",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 48000, 2)) + " -c:a mp2 -b:a 192k -f mp2 " +
                shellQuote(p));
     }},
    {"Layer2Mono22050",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 22050, 1)) + " -c:a mp2 -b:a 48k -f mp2 " +
                shellQuote(p));
     }},
    {"Layer1Mono48000", [](const TempDir&, const std::string& p) { writeLayer1(p, 600); }},
    // Frames coded as silence decode on every core; one per allocation table of Layer II.
    {"Layer1WithSilence", [](const TempDir&, const std::string& p) { writeLayer1(p, 600, true); }},
    {"Layer2WithSilenceTableA",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 10, 48000, 2)) + " -c:a mp2 -b:a 128k -f mp2 " +
                shellQuote(p));
         silenceLayer2Frames(p);
     }},
    {"Layer2WithSilenceTableB",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 10, 44100, 2)) + " -c:a mp2 -b:a 256k -f mp2 " +
                shellQuote(p));
         silenceLayer2Frames(p);
     }},
    {"Layer2WithSilenceTableC",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 10, 44100, 1)) + " -c:a mp2 -b:a 48k -f mp2 " +
                shellQuote(p));
         silenceLayer2Frames(p);
     }},
    {"Layer2WithSilenceTableD",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 12, 32000, 2)) + " -c:a mp2 -b:a 64k -f mp2 " +
                shellQuote(p));
         silenceLayer2Frames(p);
     }},
    {"Layer2WithSilenceMpeg2",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 16, 24000, 2)) + " -c:a mp2 -b:a 64k -f mp2 " +
                shellQuote(p));
         silenceLayer2Frames(p);
     }},
    {"Mp3InsideWav",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) + " -c:a libmp3lame -b:a 96k -f wav " +
                shellQuote(p));
     }},
    {"TagsAtBothEnds",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 -metadata "
                "title=Segments -metadata artist=Kestrova " +
                shellQuote(p));
     }},
    // The boundaries keep their warm-up clear of anything between frames; the last frame of each
    // part, which ends in the encoder's padding, does not pass for a frame given up.
    {"JunkBetweenFrames",
     [](const TempDir& d, const std::string& p) {
         const std::string half = pathIn(d, "half.mp3");
         ffmpeg("-i " + shellQuote(source(d, 5, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(half));
         const std::string bytes = readBytes(half);
         writeBytes(p, bytes + std::string(700, 'j') + bytes + "\x01\x02junk" + bytes);
     }},
    {"Id3TagBetweenFrames",
     [](const TempDir& d, const std::string& p) {
         const std::string half = pathIn(d, "half.mp3");
         ffmpeg("-i " + shellQuote(source(d, 5, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(half));
         const std::string bytes = readBytes(half);
         const std::string tag("ID3\x03\x00\x00\x00\x00\x01\x00", 10);
         writeBytes(p, bytes + tag + std::string(128, '\0') + bytes);
     }},
    {"CutInsideTheLastFrame",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(p));
         const std::string bytes = readBytes(p);
         writeBytes(p, bytes.substr(0, bytes.size() - 150));
     }},
    // Bytes overwritten in the middle: frames the decoders may read otherwise than the walk.
    {"DamagedFramesInTheMiddle",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(p));
         std::string bytes = readBytes(p);
         std::mt19937 random(3);
         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 900; ++i)
             bytes[i] = char(random());
         writeBytes(p, bytes);
     },
     Expect::Either},
    {"ShortStream",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 1, 44100, 2)) + " -c:a libmp3lame -b:a 128k " +
                shellQuote(p));
     },
     Expect::Sequential, "short"},
    {"LayerChangesInsideTheStream",
     [](const TempDir& d, const std::string& p) {
         const std::string wav = source(d, 4, 44100, 1);
         ffmpeg("-i " + shellQuote(wav) + " -c:a libmp3lame -b:a 64k -write_xing 0 " +
                shellQuote(pathIn(d, "a.mp3")));
         ffmpeg("-i " + shellQuote(wav) + " -c:a mp2 -b:a 64k -f mp2 " +
                shellQuote(pathIn(d, "b.mp2")));
         writeBytes(p, readBytes(pathIn(d, "a.mp3")) + readBytes(pathIn(d, "b.mp2")));
     },
     Expect::Sequential, "layer or MPEG version changes"},
    {"RateChangesInsideTheStream",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 4, 44100, 2, "a.wav")) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(pathIn(d, "a.mp3")));
         ffmpeg("-i " + shellQuote(source(d, 4, 48000, 2, "b.wav")) +
                " -c:a libmp3lame -b:a 128k -write_xing 0 " + shellQuote(pathIn(d, "b.mp3")));
         writeBytes(p, readBytes(pathIn(d, "a.mp3")) + readBytes(pathIn(d, "b.mp3")));
     },
     Expect::Refused, "", errors::formatChanged},
    {"InfoTagDeclaresMoreThanIsLeft",
     [](const TempDir& d, const std::string& p) {
         ffmpeg("-i " + shellQuote(source(d, 8, 44100, 2)) + " -c:a libmp3lame -b:a 128k " +
                shellQuote(p));
         const std::string bytes = readBytes(p);
         writeBytes(p, bytes.substr(0, bytes.size() * 2 / 3));
     },
     Expect::Refused, "", errors::truncated},
};

void PrintTo(const SegmentCase& row, std::ostream* os) {
    *os << row.name;
}

class SegmentedRead : public testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentedRead, DeliversTheSamplesOfOneThread) {
    const SegmentCase& row = GetParam();
    TempDir dir;
    const std::string path = pathIn(dir, "input.mp3");
    row.make(dir, path);

    const Decoding one = decode(path, {}, false);
    const Decoding many = decode(path, segmented(), true);
    expectSameDecoding(one, many);
    switch (row.expect) {
    case Expect::Segments:
        EXPECT_GT(many.before.segments, 2u) << many.before.sequentialReason;
        EXPECT_EQ(many.after.sequentialReason, "");
        EXPECT_EQ(many.failure, 0);
        EXPECT_EQ(std::int64_t(many.samples.size()), many.length * many.channels);
        break;
    case Expect::Sequential:
        EXPECT_NE(many.after.sequentialReason.find(row.reason), std::string::npos)
            << many.after.sequentialReason;
        break;
    case Expect::Refused:
        EXPECT_FALSE(many.opened);
        EXPECT_EQ(many.failure, row.refusal);
        break;
    case Expect::Either:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SegmentedRead, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Threads and their lifetime -----------------------------------------------------------

TEST(SegmentedReadThreads, MoreThreadsThanSegmentsAheadGiveTheSameSamples) {
    TempDir dir;
    const std::string path = pathIn(dir, "input.mp3");
    ffmpeg("-i " + shellQuote(source(dir, 12, 44100, 2)) + " -c:a libmp3lame -q:a 3 " +
           shellQuote(path));
    const Decoding one = decode(path, {}, false);
    for (unsigned threads : {3u, 5u}) {
        const Decoding many = decode(path, segmented(threads), true);
        expectSameDecoding(one, many);
        EXPECT_EQ(many.after.sequentialReason, "") << threads << " threads";
    }
}

// A job cancelled in the middle drops its reader while the workers decode ahead: they stop,
// nothing waits for the segments nobody reads.
TEST(SegmentedReadThreads, ClosingInTheMiddleStopsTheWorkers) {
    TempDir dir;
    const std::string path = pathIn(dir, "input.mp3");
    ffmpeg("-i " + shellQuote(source(dir, 20, 44100, 2)) + " -c:a libmp3lame -b:a 128k " +
           shellQuote(path));
    std::vector<std::int16_t> block(2 * 1000);
    for (int reads : {0, 1, 37, 300}) {
        auto decoder = openDecoder(path, segmented(2));
        ASSERT_GT(decoder->route().segments, 2u);
        for (int i = 0; i < reads; ++i)
            ASSERT_GT(decoder->read(block.data(), 1000), 0u);
        decoder.reset();
    }
}

// The whole path of a conversion job: the component's blocks, through a factory that decodes
// each file on two threads.
TEST(SegmentedReadThreads, TheComponentReadsTheSameBlocks) {
    TempDir dir;
    const std::string path = pathIn(dir, "input.mp3");
    ffmpeg("-i " + shellQuote(source(dir, 40, 44100, 2)) + " -c:a libmp3lame -b:a 128k " +
           shellQuote(path));
    DecodeOptions twoThreads;
    twoThreads.threads = 2; // the shipped segment sizes
    auto one = LibraryCodecFactory().createAudioFile();
    auto two = LibraryCodecFactory(twoThreads).createAudioFile();
    const ReadResult a = readAll(*one, path);
    const ReadResult b = readAll(*two, path);
    EXPECT_EQ(a.length, 40 * 44100);
    EXPECT_EQ(a.length, b.length);
    EXPECT_TRUE(a.samples == b.samples);
    EXPECT_GT(openDecoder(path, twoThreads)->route().segments, 2u);
}

struct Share {
    unsigned cores;
    std::size_t filesAtOnce;
    unsigned threads;
};

void PrintTo(const Share& row, std::ostream* os) {
    *os << row.cores << " cores, " << row.filesAtOnce << " files at once";
}

class ThreadsPerFile : public testing::TestWithParam<Share> {};

TEST_P(ThreadsPerFile, NeverMoreInAllThanCores) {
    const Share& row = GetParam();
    EXPECT_EQ(decodeThreadsPerFile(row.cores, row.filesAtOnce), row.threads);
}

INSTANTIATE_TEST_SUITE_P(Shares, ThreadsPerFile,
                         testing::Values(Share{2, 1, 2}, Share{2, 2, 1}, Share{2, 5, 1},
                                         Share{8, 3, 2}, Share{1, 1, 1},
                                         // An unknown number of cores: one thread.
                                         Share{0, 1, 1}, Share{4, 0, 4}),
                         [](const auto& row) {
                             return std::to_string(row.param.cores) + "Cores" +
                                    std::to_string(row.param.filesAtOnce) + "Files";
                         });

} // namespace
