// Hostile inputs through the real arvelle-batch, one run per input. In every row the exit
// status, the lines on standard error and what is left at the output agree: a refused input is
// reported as failed, leaves no output and never touches one that was there; a converted one is
// reported as converted and leaves an output that decodes to the input's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "batch/TerminalReport.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/support/BatchProcess.h"

using namespace kestrova;
namespace fs = std::filesystem;
using codec::test::decodeWithFfmpeg;
using codec::test::run;
using codec::test::shellQuote;

namespace {

enum class Output {
    None,              // no output at all: the output folder stays empty
    Valid,             // decodes to the input's length; a WAV's header agrees with its size
    ExistingUntouched, // an output that was there before the run stays byte for byte
    Partial,           // what was written before the failure, closed: it decodes, but is short
};

enum class Setting {
    Plain,
    Unprivileged,  // as nobody when the test runs as root: permission bits bind only then
    OwnFileSystem, // the output folder is a small tmpfs of its own
};

// What a row's maker made.
struct Input {
    std::string path;                 // as given on the command line
    std::int64_t frames = -1;         // its length at the output's rate; -1: as FFmpeg decodes it
    double slack = 0;                 // frames the output's length may differ by
    int rate = 0;                     // the output's rate; 0: the input's, as FFmpeg reads it
    std::vector<std::string> options; // on the command line before the input
};

Input at(std::string path) {
    Input input;
    input.path = std::move(path);
    return input;
}

// Every run gives these; a row adds the conversion's options.
const std::vector<std::string> baseOptions{"--overwrite", "--original-format", "--no-normalize"};

const std::string usersFile = "the user's own file, not to be touched\n";

void putLe16(std::string& bytes, std::uint16_t value) {
    bytes += char(value & 0xFF);
    bytes += char(value >> 8);
}
void putLe32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// A RIFF chunk with its pad byte; `declared` replaces the true size in the header.
std::string chunk(const std::string& id, const std::string& data,
                  std::optional<std::uint32_t> declared = std::nullopt) {
    std::string bytes = id;
    putLe32(bytes, declared.value_or(std::uint32_t(data.size())));
    bytes += data;
    if (data.size() % 2)
        bytes += '\0';
    return bytes;
}

std::string fmtChunk(int channels, int rate) {
    std::string data;
    putLe16(data, 1); // PCM
    putLe16(data, std::uint16_t(channels));
    putLe32(data, std::uint32_t(rate));
    putLe32(data, std::uint32_t(rate * channels * 2));
    putLe16(data, std::uint16_t(channels * 2));
    putLe16(data, 16);
    return chunk("fmt ", data);
}

std::string riff(const std::string& body) {
    std::string bytes = "RIFF";
    putLe32(bytes, std::uint32_t(body.size() + 4));
    return bytes + "WAVE" + body;
}

// A chunk's header alone, declaring any size; what follows it is up to the caller.
std::string chunkHeader(const std::string& id, std::uint32_t declared) {
    std::string bytes = id;
    putLe32(bytes, declared);
    return bytes;
}

// 16-bit samples of the test tones, as bytes.
std::string pcm16(std::int64_t frames, int channels, int rate) {
    const auto samples = codec::test::toPcm16(codec::test::tones(frames, channels, rate));
    std::string bytes;
    for (const std::int16_t s : samples)
        putLe16(bytes, std::uint16_t(s));
    return bytes;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

// Layer I frames, written bit by bit: no packaged tool encodes Layer I. Each frame is MPEG-1
// Layer I, 384 kbit/s at 48 kHz stereo without CRC (384 bytes, no padding); subband 2 carries
// pseudo-random samples of 5 bits in both channels, every other subband is silent.
std::string layerOneFrames(int count) {
    std::string stream;
    std::uint32_t seed = 1;
    for (int f = 0; f < count; ++f) {
        std::vector<bool> bits;
        auto put = [&](std::uint32_t value, int width) {
            for (int i = width - 1; i >= 0; --i)
                bits.push_back((value >> i) & 1);
        };
        put(0xFFFF, 16); // sync, MPEG-1, Layer I, no CRC
        put(0xC4, 8);    // 384 kbit/s, 48000 Hz, no padding
        put(0x00, 8);    // stereo
        for (int subband = 0; subband < 32; ++subband)
            for (int channel = 0; channel < 2; ++channel)
                put(subband == 2 ? 4 : 0, 4); // allocation: 4 stands for 5-bit samples
        for (int channel = 0; channel < 2; ++channel)
            put(10, 6); // scale factor
        for (int sample = 0; sample < 12; ++sample)
            for (int channel = 0; channel < 2; ++channel) {
                seed = seed * 1103515245u + 12345u;
                put((seed >> 16) % 31, 5); // all ones is not a valid sample
            }
        std::string frame(384, '\0');
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                frame[i / 8] = char(std::uint8_t(frame[i / 8]) | (0x80 >> (i % 8)));
        stream += frame;
    }
    return stream;
}

// An ID3v2.3 tag holding one picture of `size` bytes.
std::string id3WithPicture(std::size_t size) {
    // Text encoding, MIME type, picture type 3 (front cover), description, the picture.
    const std::string body = std::string(1, '\0') + "image/jpeg" + '\0' + char(3) + "cover" + '\0' +
                             randomBytes(size, 7);
    std::string frame = "APIC";
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char((body.size() >> shift) & 0xFF);
    frame += std::string(2, '\0') + body;
    std::string tag = std::string("ID3\x03\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7) // the tag's size in 7-bit bytes
        tag += char((frame.size() >> shift) & 0x7F);
    return tag + frame;
}

// The folders of one row and the makers of its input. Inputs go into in/, alone, so that the
// test sees anything the run adds there; sources the makers need go into work/.
class Bench {
public:
    explicit Bench(const fs::path& root)
        : in(root / "in"), out(root / "out"), work(root / "work"), home(root / "home") {
        for (const auto& folder : {in, out, work, home})
            fs::create_directories(folder);
    }

    std::string inputPath(const std::string& name) const { return (in / name).string(); }

    // One second of tones through libsndfile, converted to MP3 at `mp3Rate` (LAME resamples
    // when it differs from the input's rate).
    Input wav(const std::string& name, int format, int channels, int rate, int mp3Rate,
              double amplitude = 0.5) {
        const std::string path = inputPath(name);
        codec::test::writeSoundFile(path, codec::test::tones(rate, channels, rate, amplitude),
                                    channels, rate, format);
        // Resampled, the length may be off by what the codec tests allow.
        const double slack = mp3Rate == rate ? 0 : 2.0 * mp3Rate / rate + 2;
        return {path, mp3Rate, slack, mp3Rate, {"--rate", std::to_string(mp3Rate)}};
    }

    // A WAV of the given bytes, holding `frames` frames of 44100 Hz stereo.
    Input wavBytes(const std::string& name, const std::string& bytes, std::int64_t frames) {
        test::writeFile(inputPath(name), bytes);
        return {inputPath(name), frames, 0, 44100, {"--rate", "44100"}};
    }

    Input bytes(const std::string& name, const std::string& content) {
        test::writeFile(inputPath(name), content);
        return at(inputPath(name));
    }

    // A second of tones made by FFmpeg from a WAV source: `options` come between the source
    // and the output.
    std::string encode(const std::string& target, const std::string& options, int channels,
                       int rate, const std::string& before = "") {
        const std::string source =
            (work / ("source-" + std::to_string(sources_++) + ".wav")).string();
        codec::test::writeSoundFile(source, codec::test::tones(rate, channels, rate), channels,
                                    rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y " + before + " -i " +
            shellQuote(source) + " " + options + " " + shellQuote(target));
        return test::readFile(target);
    }

    // An input encoded by FFmpeg; its length is what FFmpeg decodes of it.
    Input ffmpeg(const std::string& name, const std::string& options, int channels, int rate,
                 const std::string& before = "") {
        encode(inputPath(name), options, channels, rate, before);
        return at(inputPath(name));
    }

    // Encoded into work/, for makers that cut or join what FFmpeg wrote.
    std::string encoded(const std::string& options, int channels, int rate) {
        return encode((work / ("encoded-" + std::to_string(sources_) + ".out")).string(), options,
                      channels, rate);
    }

    // A second of tones through LAME's own program.
    Input lame(const std::string& name, const std::string& options, int channels, int rate) {
        const std::string source = (work / "lame-source.wav").string();
        codec::test::writeSoundFile(source, codec::test::tones(rate, channels, rate), channels,
                                    rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        run(std::string(KESTROVA_LAME) + " --quiet " + options + " " + shellQuote(source) + " " +
            shellQuote(inputPath(name)));
        Input input = at(inputPath(name));
        input.frames = input.rate = rate;
        return input;
    }

    const fs::path in, out, work, home;

private:
    int sources_ = 0;
};

using Maker = std::function<Input(Bench&)>;

struct Row {
    std::string name;
    Maker make;
    int status;
    std::vector<std::string> says; // on standard error, besides the line and summary every row has
    Output output;
    Setting setting = Setting::Plain;
    std::string tmpfs = {}; // mount options of the output folder's file system
};
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

Row converted(std::string name, Maker make, std::vector<std::string> says = {}) {
    return {std::move(name), std::move(make), 0, std::move(says), Output::Valid};
}
Row refused(std::string name, Maker make, std::vector<std::string> says,
            Output output = Output::None) {
    return {std::move(name), std::move(make), 1, std::move(says), output};
}
Row in(Row row, Setting setting, std::string tmpfs = {}) {
    row.setting = setting;
    row.tmpfs = std::move(tmpfs);
    return row;
}

Maker wavOf(std::string name, int format, int channels, int rate, int mp3Rate,
            double amplitude = 0.5) {
    return [=](Bench& b) { return b.wav(name, format, channels, rate, mp3Rate, amplitude); };
}
Maker ffmpegOf(std::string name, std::string options, int channels, int rate,
               std::string before = "") {
    return [=](Bench& b) { return b.ffmpeg(name, options, channels, rate, before); };
}
Maker bytesOf(std::string name, std::function<std::string(Bench&)> content) {
    return [=](Bench& b) { return b.bytes(name, content(b)); };
}

// What a folder holds: each entry's kind and, for regular files, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto type = entry.symlink_status().type();
        entries[entry.path().filename().string()] = type == fs::file_type::regular
                                                        ? "file:" + test::readFile(entry.path())
                                                        : "kind " + std::to_string(int(type));
    }
    return entries;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A WAV whose RIFF and data sizes agree with its size on disk. Answers its frames.
std::int64_t consistentWavFrames(const fs::path& path) {
    const std::string bytes = test::readFile(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        ADD_FAILURE() << path << " is not a RIFF WAVE file";
        return -1;
    }
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "RIFF size";
    std::size_t at = 12, blockAlign = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0)
            blockAlign = std::uint8_t(bytes[at + 20]) | std::uint8_t(bytes[at + 21]) << 8;
        if (bytes.compare(at, 4, "data") == 0) {
            EXPECT_EQ(size, bytes.size() - at - 8) << "the data chunk ends the file";
            EXPECT_GT(blockAlign, 0u);
            EXPECT_EQ(size % std::max<std::size_t>(blockAlign, 1), 0u) << "whole frames";
            return blockAlign ? std::int64_t(size / blockAlign) : -1;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return -1;
}

class HostileInput : public ::testing::TestWithParam<Row> {
protected:
    test::TempDir dir;
    Bench bench{dir.path()};
};

TEST_P(HostileInput, StatusMessageAndOutputAgree) {
    const Row& row = GetParam();
    test::ProcessOptions options;
    options.program = ARVELLE_BATCH;
    options.workingFolder = bench.in;
    options.logs = dir.path();
    options.registry = bench.home / "registry.db";
    if (row.setting == Setting::Unprivileged && ::geteuid() == 0) {
        options.user = test::nobody;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::permissions(bench.in,
                        fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        fs::permissions(bench.out, fs::perms::all);
        fs::permissions(bench.home, fs::perms::all);
    }
    if (row.setting == Setting::OwnFileSystem)
        options.tmpfs = test::Tmpfs{bench.out, row.tmpfs};

    const Input input = row.make(bench);
    if (HasFatalFailure())
        return;
    std::string extension = fs::path(input.path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool toMp3 = extension == ".wav";
    const fs::path output =
        bench.out / (fs::path(input.path).stem().string() + (toMp3 ? ".mp3" : ".wav"));
    if (row.output == Output::ExistingUntouched)
        test::writeFile(output, usersFile);
    const auto inputsBefore = snapshot(bench.in);

    options.args = baseOptions;
    options.args.insert(options.args.end(), input.options.begin(), input.options.end());
    options.args.insert(options.args.end(), {"-o", bench.out.string(), input.path});
    test::BatchProcess process(options);
    if (!process.started() && !process.notAllowed().empty())
        GTEST_SKIP() << "this machine does not allow " << process.notAllowed();
    ASSERT_TRUE(process.started());
    const test::Finished done = process.wait(std::chrono::seconds(60));

    // The status, the file's line and the summary tell one story.
    EXPECT_EQ(done.status, row.status) << done.err;
    for (const std::string& phrase : row.says)
        EXPECT_NE(done.err.find(phrase), std::string::npos) << "no \"" << phrase << "\" in\n"
                                                            << done.err;
    const std::string printedInput = batch::printable(input.path);
    if (row.status == 0) {
        EXPECT_NE(
            done.err.find("converted " + printedInput + " -> " + batch::printable(output.string())),
            std::string::npos)
            << done.err;
        EXPECT_NE(done.err.find("1 converted, 0 skipped, 0 failed"), std::string::npos) << done.err;
    } else {
        EXPECT_NE(done.err.find("failed " + printedInput + ": error "), std::string::npos)
            << done.err;
        EXPECT_NE(done.err.find("0 converted, 0 skipped, 1 failed"), std::string::npos) << done.err;
    }
    EXPECT_EQ(done.out, "") << "reports go to standard error";
    EXPECT_TRUE(snapshot(bench.in) == inputsBefore)
        << "the input folder changed; it holds " << ::testing::PrintToString(namesIn(bench.in));

    const fs::path seenOut = process.seen(bench.out);
    const fs::path seenOutput = process.seen(output);
    const auto written = namesIn(seenOut);
    switch (row.output) {
    case Output::None:
        EXPECT_TRUE(written.empty()) << "left behind: " << ::testing::PrintToString(written);
        return;
    case Output::ExistingUntouched:
        EXPECT_EQ(written, std::vector<std::string>{output.filename().string()});
        EXPECT_TRUE(test::readFile(seenOutput) == usersFile)
            << "the existing output was replaced by " << fs::file_size(seenOutput) << " bytes";
        return;
    case Output::Valid:
    case Output::Partial:
        break;
    }
    // What a failure midway wrote keeps the hidden name it was written under: never taken
    // for a complete output.
    const fs::path kept =
        row.output == Output::Partial
            ? seenOutput.parent_path() / (".partial." + output.filename().string())
            : seenOutput;
    ASSERT_EQ(written, std::vector<std::string>{kept.filename().string()});
    const auto decoded = decodeWithFfmpeg(kept.string());
    // MP3s have two channels; a WAV in its input's format keeps the input's, as the converter's
    // own reader counts them (FFmpeg's cannot read every input here).
    int inputChannels = 2;
    if (!toMp3) {
        const auto reader = codec::LibraryCodecFactory().createAudioFile();
        reader->openInput(input.path, 0, 1);
        inputChannels = reader->getChannels();
    }
    EXPECT_EQ(decoded.channels, inputChannels);
    // What FFmpeg makes of the input, where the row does not say.
    std::optional<codec::test::Decoded> reference;
    if (!input.rate || input.frames < 0)
        reference = decodeWithFfmpeg(input.path);
    const int rate = input.rate ? input.rate : reference->rate;
    EXPECT_EQ(decoded.rate, rate);
    if (toMp3)
        EXPECT_NE(codec::test::mp3InfoTagName(kept.string()), "") << "not closed";
    else
        EXPECT_EQ(consistentWavFrames(kept), decoded.frames());
    const std::int64_t frames = input.frames >= 0 ? input.frames : reference->frames();
    if (row.output == Output::Valid) {
        EXPECT_NEAR(double(decoded.frames()), double(frames), double(input.slack));
    } else {
        EXPECT_GT(decoded.frames(), 0);
        EXPECT_LT(decoded.frames(), frames);
    }
}

// ---- The rows ---------------------------------------------------------------------------

const std::string emptyFile = "the file is empty (0 bytes)";
const std::string notMpeg = "the content is not MPEG audio";
const std::string notKnown = "the content is not a known audio format";

std::vector<Row> garbageRows() {
    std::vector<Row> rows;
    unsigned seed = 11;
    for (const std::string extension : {"wav", "mp3", "mp2", "mp1", "mpg"}) {
        const bool mpegAudio = extension != "wav" && extension != "mpg";
        std::string upper = extension;
        upper[0] = char(std::toupper(upper[0]));
        rows.push_back(refused("ZeroBytes" + upper,
                               bytesOf("empty." + extension, [](Bench&) { return std::string(); }),
                               {emptyFile}));
        rows.push_back(refused(
            "RandomBytes" + upper,
            bytesOf("noise." + extension, [seed](Bench&) { return randomBytes(65536, seed); }),
            {mpegAudio ? notMpeg : notKnown}));
        ++seed;
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Garbage, HostileInput, ::testing::ValuesIn(garbageRows()),
                         [](const auto& row) { return row.param.name; });

// ---- WAV headers ---------------------------------------------------------------------------

const std::string second = pcm16(44100, 2, 44100);

Maker wavBytesOf(std::string name, std::string bytes) {
    return [=](Bench& b) { return b.wavBytes(name, bytes, 44100); };
}

INSTANTIATE_TEST_SUITE_P(
    WavHeaders, HostileInput,
    ::testing::Values(
        // What the file holds is converted, and what it lacks told.
        converted(
            "DataSizeClaimsMoreThanThere",
            wavBytesOf("more.wav", riff(fmtChunk(2, 44100) +
                                        chunk("data", second, std::uint32_t(2 * second.size())))),
            {"warning ", "more.wav: the file ends early: 88200 frames promised, 44100 found"}),
        // What a recorder that stopped mid-frame leaves.
        converted("DataEndsThreeBytesShort",
                  [](Bench& b) {
                      const std::string whole = riff(fmtChunk(2, 44100) + chunk("data", second));
                      return b.wavBytes("short.wav", whole.substr(0, whole.size() - 3), 44099);
                  },
                  {"the file ends early: 44100 frames promised, 44099 found"}),
        refused("DataEndsInsideItsFirstFrame",
                wavBytesOf("stub.wav",
                           riff(fmtChunk(2, 44100) + chunk("data", second)).substr(0, 44 + 3)),
                {"is truncated: its header declares 176400 bytes of audio, but only 3 are "
                 "present"}),
        // libmpg123 leaves the cut frame out, FFmpeg decodes what is left of it.
        converted("Mp3InWavEndingEarly",
                  [](Bench& b) {
                      const std::string whole =
                          b.encoded("-c:a libmp3lame -b:a 128k -f wav", 2, 44100);
                      Input input = b.bytes("mp3-in.wav", whole.substr(0, whole.size() - 1000));
                      input.slack = 1152;
                      input.rate = 44100;
                      input.options = {"--rate", "44100"};
                      return input;
                  },
                  {"mp3-in.wav: the file ends early: its header promises "}),
        // Recorders that never finished the file: everything after the header is the audio.
        converted("DataSizeZeroWithAudioPresent",
                  wavBytesOf("unsized.wav",
                             riff(fmtChunk(2, 44100) + chunkHeader("data", 0) + second))),
        converted("DataSizeAllOnes",
                  wavBytesOf("streamed.wav",
                             riff(fmtChunk(2, 44100) + chunkHeader("data", 0xFFFFFFFF) + second))),
        converted("FmtChunkAfterData",
                  wavBytesOf("late-format.wav", riff(chunk("data", second) + fmtChunk(2, 44100)))),
        converted("OddSizedChunksWithPadBytes",
                  wavBytesOf("padded.wav", riff(fmtChunk(2, 44100) + chunk("junk", "odd") +
                                                chunk("LIST", "INFOx") + chunk("data", second)))),
        refused(
            "ChunkClaimsAGigabyteInASmallFile",
            wavBytesOf("claims.wav", riff(fmtChunk(2, 44100) + chunkHeader("junk", 1u << 30) +
                                          std::string(100, 'x') + chunk("data", second))),
            {"is truncated or damaged: its 'junk' chunk declares 1073741824 bytes, but the file "
             "ends 176508 bytes after its start"}),
        converted("RealFiftyMegabyteJunkChunk",
                  [](Bench& b) {
                      return b.wavBytes("junky.wav",
                                        riff(fmtChunk(2, 44100) +
                                             chunk("junk", std::string(50 << 20, '\0')) +
                                             chunk("data", second)),
                                        44100);
                  })),
    [](const auto& row) { return row.param.name; });

// ---- WAV sample formats, rates and channels: all converted -------------------------------

// ADPCM fills its last block: the length is what FFmpeg decodes of the input.
Maker adpcmOf(std::string name, int format, int channels, int rate) {
    return [=](Bench& b) {
        Input input = b.wav(name, SF_FORMAT_WAV | format, channels, rate, rate);
        input.frames = -1;
        return input;
    };
}

INSTANTIATE_TEST_SUITE_P(
    WavFormats, HostileInput,
    ::testing::Values(
        converted("Unsigned8Bit",
                  wavOf("u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100, 44100)),
        converted("Int24Bit", wavOf("s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 48000)),
        converted("Int32Bit", wavOf("s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 32000, 32000)),
        // Four times full scale: clipped, never wrapped round or refused.
        converted("FloatAboveFullScale",
                  wavOf("loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 44100, 4.0)),
        converted("ALaw", wavOf("alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 8000)),
        converted("MuLaw", wavOf("ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 8000)),
        converted("ImaAdpcm", adpcmOf("ima.wav", SF_FORMAT_IMA_ADPCM, 2, 22050)),
        converted("MsAdpcm", adpcmOf("ms.wav", SF_FORMAT_MS_ADPCM, 1, 11025)),
        converted("Extensible",
                  wavOf("ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 32000, 32000)),
        // MP3 stops at 48 kHz: LAME resamples.
        converted("Rate96000", wavOf("r96.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 96000, 48000)),
        converted("Rate192000",
                  wavOf("r192.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 192000, 48000)),
        // Mixed down to two inside the reader.
        converted("SixChannels",
                  wavOf("six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 48000))),
    [](const auto& row) { return row.param.name; });

// ---- MPEG audio ----------------------------------------------------------------------------

const std::string mp3At128 = "-c:a libmp3lame -b:a 128k";
const std::string noTags = " -write_xing 0 -id3v2_version 0";

// An MP3 cut in the middle of a frame.
Maker cutMp3Of(std::string name, std::string options) {
    return [=](Bench& b) {
        const std::string whole = b.encoded(mp3At128 + options + " -f mp3", 2, 44100);
        Input input = b.bytes(name, whole.substr(0, whole.size() / 2 + 77));
        input.slack = 1152; // libmpg123 leaves the cut frame out, FFmpeg decodes what is left
        return input;
    };
}

// Two MP3 streams of different rates and channels, one after the other.
std::string joinedMp3(Bench& b) {
    return b.encoded(mp3At128 + noTags + " -f mp3", 2, 44100) +
           b.encoded("-c:a libmp3lame -b:a 32k" + noTags + " -f mp3", 1, 22050);
}
std::string joinedProgramStreams(Bench& b) {
    return b.encoded("-c:a mp2 -b:a 192k -f mpeg", 2, 44100) +
           b.encoded("-c:a mp2 -b:a 64k -f mpeg", 1, 22050);
}

INSTANTIATE_TEST_SUITE_P(
    Mpeg, HostileInput,
    ::testing::Values(
        refused("Mp3CutMidFrameWithInfoTag", cutMp3Of("cut-tagged.mp3", ""),
                {"is truncated: its information tag declares 44100 sample frames"}),
        converted("Mp3CutMidFrameWithoutInfoTag", cutMp3Of("cut-bare.mp3", noTags)),
        // The picture costs no audio: the information tag still gives the exact length.
        converted("Mp3WithAFiveMegabytePicture",
                  [](Bench& b) {
                      const std::string mp3 =
                          b.encoded(mp3At128 + " -id3v2_version 0 -f mp3", 2, 44100);
                      Input input = b.bytes("cover.mp3", id3WithPicture(5 << 20) + mp3);
                      input.frames = 44100;
                      return input;
                  }),
        converted("Mp3WithId3v1Only",
                  ffmpegOf("v1.mp3",
                           mp3At128 + " -id3v2_version 0 -write_id3v1 1 -metadata title=K", 2,
                           44100)),
        converted("Mp3VbrWithoutXingHeader",
                  ffmpegOf("vbr.mp3", "-c:a libmp3lame -q:a 2 -write_xing 0", 2, 44100)),
        converted("Mpeg2At22050", ffmpegOf("m22050.mp3", "-c:a libmp3lame -b:a 64k", 2, 22050)),
        converted("Mpeg2At24000", ffmpegOf("m24000.mp3", "-c:a libmp3lame -b:a 64k", 2, 24000)),
        converted("Mpeg2At16000", ffmpegOf("m16000.mp3", "-c:a libmp3lame -b:a 48k", 1, 16000)),
        converted("Mpeg25At11025", ffmpegOf("m11025.mp3", "-c:a libmp3lame -b:a 32k", 2, 11025)),
        converted("Mpeg25At12000", ffmpegOf("m12000.mp3", "-c:a libmp3lame -b:a 32k", 1, 12000)),
        converted("Mpeg25At8000", ffmpegOf("m8000.mp3", "-c:a libmp3lame -b:a 16k", 1, 8000)),
        // LAME's program writes free-format frames (bit rate index 0). FFmpeg does not read
        // them, so the lengths are the source's.
        converted("FreeFormatWithInfoTag",
                  [](Bench& b) { return b.lame("free.mp3", "--freeformat -b 400", 2, 44100); }),
        // Without a tag every frame is kept, the encoder's delay and padding too: whole frames
        // of 1152, one to three more than the source fills.
        converted("FreeFormatWithoutTag",
                  [](Bench& b) {
                      Input input = b.lame("free-bare.mp3", "--freeformat -b 64 -m m -t", 1, 32000);
                      input.frames += 1728;
                      input.slack = 1728;
                      return input;
                  }),
        converted("Mp2", ffmpegOf("layer2.mp2", "-c:a mp2 -b:a 192k", 2, 48000)),
        // No packaged tool encodes Layer I.
        converted("LayerOneBuiltBitByBit",
                  [](Bench& b) {
                      Input input = b.bytes("layer1.mp1", layerOneFrames(125));
                      input.frames = 125 * 384;
                      input.rate = 48000;
                      return input;
                  }),
        // The tag is left out, the audio converted: neither reader parses a tag that large.
        converted("Mp3WithATagOfAHundredThousandFrames",
                  [](Bench& b) {
                      const std::string mp3 =
                          b.encoded(mp3At128 + " -id3v2_version 0 -f mp3", 2, 44100);
                      Input input = b.bytes("many-frames.mp3",
                                            codec::test::id3v2OfSmallFrames(3, 100000) + mp3);
                      // Not asked of FFmpeg, which takes minutes over such a tag.
                      input.frames = input.rate = 44100;
                      return input;
                  },
                  {"warning ", "the ID3v2 tag holds more than the 10000 frames read at most "
                               "(100000) and is left out"}),
        refused("Mp3WhoseRateChangesMidway", bytesOf("joined.mp3", joinedMp3),
                {"the sampling rate or channel count changes inside the stream"}),
        // libmpg123 gives up at the junk; the half after it must not be lost without a word.
        // The junk may come out as a moment of silence, never as half the length.
        converted("Mp3WithJunkInTheMiddleKeepsTheAudioAfterIt",
                  [](Bench& b) {
                      const std::string mp3 = b.encoded(mp3At128 + noTags + " -f mp3", 2, 44100);
                      std::mt19937 random(11);
                      std::string junk(20000, '\0');
                      for (char& c : junk)
                          c = static_cast<char>(random());
                      const std::size_t middle = mp3.size() / 2;
                      Input input = b.bytes("junk-inside.mp3",
                                            mp3.substr(0, middle) + junk + mp3.substr(middle));
                      input.frames = 40 * 1152; // every frame of the source, no tag to trim them
                      input.slack = 8000;
                      return input;
                  })),
    [](const auto& row) { return row.param.name; });

// ---- MPEG program and transport streams ----------------------------------------------------

const std::string video = "-f lavfi -i testsrc=d=1:s=64x48:r=25";

INSTANTIATE_TEST_SUITE_P(
    Streams, HostileInput,
    ::testing::Values(
        converted("ProgramStreamAudioOnly",
                  ffmpegOf("audio.mpg", "-c:a mp2 -b:a 192k -f mpeg", 2, 44100)),
        converted("ProgramStreamVideoAndAudio",
                  ffmpegOf("movie.mpg", "-map 0:v -map 1:a -c:v mpeg1video -c:a mp2 -f mpeg", 2,
                           48000, video)),
        refused("ProgramStreamVideoOnly",
                ffmpegOf("silent-movie.mpg", "-map 0:v -c:v mpeg1video -f mpeg", 2, 48000, video),
                {"it holds no audio the converter can read"}),
        converted("TransportStreamNamedMpg",
                  ffmpegOf("broadcast.mpg", "-c:a mp2 -b:a 192k -f mpegts", 2, 48000)),
        refused("ProgramStreamWhoseAudioChangesMidway", bytesOf("joined.mpg", joinedProgramStreams),
                {"the audio format changes inside the file"})),
    [](const auto& row) { return row.param.name; });

// ---- MP4 audio (M4A) -----------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Mp4, HostileInput,
    ::testing::Values(converted("AacInM4a", ffmpegOf("song.m4a", "-c:a aac -b:a 128k", 2, 44100)),
                      converted("AlacInM4a", ffmpegOf("lossless.m4a", "-c:a alac", 2, 48000)),
                      // Its track's samples are to be read from the file beside it, which is never
                      // opened: the M4A itself holds none of the audio it declares.
                      refused("M4aWhoseTrackIsInAnotherFile",
                              [](Bench& b) {
                                  const std::string own = b.encode((b.work / "own.m4a").string(),
                                                                   "-c:a alac", 2, 44100);
                                  test::writeFile(b.in / "other.m4a", own);
                                  return b.bytes(
                                      "referring.m4a",
                                      codec::test::withExternalDataReference(own, "other.m4a"));
                              },
                              {"none of the audio it declares is in the file"})),
    [](const auto& row) { return row.param.name; });

// ---- Things that are no audio file --------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    NotFiles, HostileInput,
    ::testing::Values(refused("Folder",
                              [](Bench& b) {
                                  fs::create_directory(b.in / "album.mp3");
                                  return at(b.inputPath("album.mp3"));
                              },
                              {"album.mp3': it is a folder, not a file"}),
                      // Opening it must not wait for a writer.
                      refused("NamedPipeNobodyWrites",
                              [](Bench& b) {
                                  EXPECT_EQ(::mkfifo(b.inputPath("pipe.mp3").c_str(), 0600), 0);
                                  return at(b.inputPath("pipe.mp3"));
                              },
                              {"pipe.mp3': it is not a regular file"}),
                      refused("EndlessDevice", [](Bench&) { return at("/dev/zero"); },
                              {"'/dev/zero': it is not a regular file"}),
                      refused("SymbolicLinkLoop",
                              [](Bench& b) {
                                  fs::create_symlink("loop-b.mp3", b.in / "loop-a.mp3");
                                  fs::create_symlink("loop-a.mp3", b.in / "loop-b.mp3");
                                  return at(b.inputPath("loop-a.mp3"));
                              },
                              {"Too many levels of symbolic links"})),
    [](const auto& row) { return row.param.name; });

// ---- Names: converted, and printed so that a terminal shows them as they are -------------

Maker namedWav(std::string name) {
    return wavOf(std::move(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileInput,
    ::testing::Values(
        converted("SpacesAndQuotes", namedWav("it's a \"quoted\" name.wav"),
                  {"it's a \"quoted\" name.wav -> "}),
        // Nothing is run: the input folder would show a file made by the command.
        converted("CommandSubstitutions", namedWav("$(touch by-dollar) `touch by-backticks`.wav"),
                  {"$(touch by-dollar) `touch by-backticks`.wav -> "}),
        converted("Newline", namedWav("two\nlines.wav"), {"two\\nlines.wav -> "}),
        converted("NotUtf8", namedWav("caf\xe9 \xff.wav"), {"caf\\xe9 \\xff.wav -> "})),
    [](const auto& row) { return row.param.name; });

// ---- Permissions and a full disk -----------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Refusals, HostileInput,
    ::testing::Values(
        in(refused("UnreadableInput",
                   [](Bench& b) {
                       Input input = namedWav("locked.wav")(b);
                       fs::permissions(input.path, fs::perms::none);
                       return input;
                   },
                   {"locked.wav': Permission denied"}),
           Setting::Unprivileged),
        in(refused("UnwritableOutputFolder",
                   [](Bench& b) {
                       fs::permissions(b.out,
                                       fs::perms::owner_write | fs::perms::group_write |
                                           fs::perms::others_write,
                                       fs::perm_options::remove);
                       return namedWav("fine.wav")(b);
                   },
                   {"Cannot create '", "fine.mp3': Permission denied"}),
           Setting::Unprivileged),
        // No room for even the file's name.
        in(refused("FullDiskNoRoomForANewFile", ffmpegOf("song.mp3", mp3At128, 2, 44100),
                   {"Cannot create '", "song.wav': No space left on device"}),
           Setting::OwnFileSystem, "size=1m,nr_inodes=1"),
        // The failure is reported, and what was written goes: it would keep the disk full.
        in(refused("DiskFillsUpMidFile", ffmpegOf("song.mp3", mp3At128, 2, 44100),
                   {"song.wav'", "No space left on device", "the unfinished output was removed"},
                   Output::None),
           Setting::OwnFileSystem, "size=64k")),
    [](const auto& row) { return row.param.name; });

// ---- An output that exists already, and an input that turns out bad ----------------------

INSTANTIATE_TEST_SUITE_P(
    ExistingOutput, HostileInput,
    ::testing::Values(refused("WithRandomBytes",
                              bytesOf("noise.mp3", [](Bench&) { return randomBytes(65536, 99); }),
                              {notMpeg}, Output::ExistingUntouched),
                      refused("WithATruncatedWav",
                              wavBytesOf("cut.wav", riff(fmtChunk(2, 44100) + chunk("data", second))
                                                        .substr(0, 44 + 3)),
                              {"is truncated"}, Output::ExistingUntouched),
                      refused("WithACutTaggedMp3", cutMp3Of("cut.mp3", ""), {"is truncated"},
                              Output::ExistingUntouched),
                      refused("WithAnMp3WhoseRateChangesMidway", bytesOf("joined.mp3", joinedMp3),
                              {"changes inside the stream"}, Output::ExistingUntouched),
                      refused("WithAProgramStreamWhoseAudioChangesMidway",
                              bytesOf("joined.mpg", joinedProgramStreams),
                              {"changes inside the file"}, Output::ExistingUntouched)),
    [](const auto& row) { return row.param.name; });

} // namespace
