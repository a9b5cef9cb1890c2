/*
 * Support for codec tests. It makes test signals and writes them with libsndfile, decodes outputs
 * independently through ffprobe and ffmpeg, checks the container bytes of MP3 and WAV outputs, and
 * compares decoded audio. Signals are interleaved doubles within ±amplitude; toPcm16 turns them
 * into 16-bit PCM to compare with what decodeWithFfmpeg returns, using correlation and snrDb.
 * expectClosedMp3 walks the frames with mp3Frames and reads the Xing/Info and LAME fields to give
 * the sample count a decoder should yield, and expectConsistentWav gives a WAV's frame count.
 * Problems are mostly reported through non-fatal gtest checks, with a neutral value returned so
 * the test goes on.
 */
#include "CodecTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <sndfile.h>

namespace kestrova::codec::test {

// Channel c carries 440·(c+1) Hz and 1000+250·c Hz: 440 and 1000 Hz on the first channel, 880 and
// 1250 Hz on the second. The 0.6 and 0.4 weights keep the peak within amplitude.
std::vector<double> tones(std::int64_t frames, int channels, int rate, double amplitude) {
    // Two tones per channel, different on each side so a channel swap would show.
    std::vector<double> out(std::size_t(frames) * channels);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            const double f1 = 440.0 * (c + 1), f2 = 1000.0 + 250.0 * c;
            out[std::size_t(i) * channels + c] =
                amplitude * (0.6 * std::sin(2 * std::numbers::pi * f1 * t) +
                             0.4 * std::sin(2 * std::numbers::pi * f2 * t));
        }
    return out;
}

std::vector<double> sweep(std::int64_t frames, int channels, int rate, double amplitude) {
    // A linear sweep from 100 Hz to a quarter of the rate.
    std::vector<double> out(std::size_t(frames) * channels);
    const double f0 = 100.0, f1 = rate / 4.0, duration = double(frames) / rate;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The phase is the integral of a frequency rising linearly from f0 to f1 over the
        // duration, reaching 12000 Hz at a 48000 Hz rate. Each channel is the same sweep shifted
        // by c radians.
        const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * duration));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i) * channels + c] = amplitude * std::sin(phase + c);
    }
    return out;
}

std::vector<double> noise(std::int64_t frames, int channels, double amplitude) {
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<double> out(std::size_t(frames) * channels);
    for (double& s : out)
        s = uniform(random);
    return out;
}

void writeSoundFile(const std::string& path, const std::vector<double>& samples, int channels,
                    int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Frames are the sample count divided by channels; a trailing partial frame is not written.
    const sf_count_t frames = sf_count_t(samples.size() / channels);
    EXPECT_EQ(sf_writef_double(file, samples.data(), frames), frames);
    sf_close(file);
}

std::vector<std::int16_t> toPcm16(const std::vector<double>& samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = std::int16_t(std::lrint(std::clamp(samples[i] * 32767.0, -32768.0, 32767.0)));
    return out;
}

std::string shellQuote(const std::string& text) {
    // Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote,
    // reopen). So it's becomes 'it'\''s', and the shell sees one word whatever the path holds.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the command through the shell and returns all of its standard output. A nonzero status from
// pclose is a failure, but the output is still returned.
std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

Decoded decodeWithFfmpeg(const std::string& path) {
    Decoded decoded;
    const std::string probe = run(std::string(KESTROVA_FFPROBE) +
                                  " -v error -select_streams a:0 -show_entries "
                                  "stream=sample_rate,channels,bit_rate,codec_name "
                                  "-of default=noprint_wrappers=1 " +
                                  shellQuote(path));
    std::istringstream lines(probe);
    std::string line;
    // ffprobe prints key=value lines for the first audio stream. Lines without '=' are skipped,
    // and a value atoi cannot read, such as N/A, leaves 0.
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "sample_rate")
            decoded.rate = std::atoi(value.c_str());
        else if (key == "channels")
            decoded.channels = std::atoi(value.c_str());
        else if (key == "bit_rate")
            decoded.bitRate = std::atol(value.c_str());
        else if (key == "codec_name")
            decoded.codec = value;
    }
    // Decodes the first audio stream to raw interleaved 16-bit little-endian PCM on standard
    // output.
    const std::string pcm = run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -i " +
                                shellQuote(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le -");
    // Two bytes per sample; an odd trailing byte is dropped.
    decoded.samples.resize(pcm.size() / 2);
    if (!decoded.samples.empty())
        std::memcpy(decoded.samples.data(), pcm.data(), decoded.samples.size() * 2);
    return decoded;
}

namespace {

// The whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The length of the Layer III frame whose header starts at h, 0 when h is no such header.
std::size_t layer3FrameBytes(const unsigned char* h, FrameHeader& header) {
    static const int mpeg1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    // Requires the 11-bit frame sync and the layer bits for Layer III.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return 0;
    const int versionBits = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // Row of the rate table: 0 for MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5.
    const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    // Rejects the reserved version, the free-format and invalid bit rate indexes and the reserved
    // rate, so every table lookup below stays in range.
    if (versionBits == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    header.kbps = version == 0 ? mpeg1Kbps[bitrateIndex] : mpeg2Kbps[bitrateIndex];
    header.rate = rates[version][rateIndex];
    header.modeBits = h[3] >> 6;
    // Integer arithmetic: 128 kbit/s at 44100 Hz in MPEG-1 gives 144000·128/44100 = 417 bytes, or
    // 418 with the padding bit.
    return std::size_t((version == 0 ? 144000 : 72000) * header.kbps / header.rate + padding);
}

} // namespace

// Walks frame after frame from byte 0, so anything before the first frame, such as an ID3v2 tag,
// is a failure. It stops once fewer than 4 bytes remain.
std::vector<FrameHeader> mp3Frames(const std::string& path) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    std::vector<FrameHeader> frames;
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        FrameHeader header{};
        const std::size_t size = layer3FrameBytes(bytes.data() + pos, header);
        if (size == 0) {
            ADD_FAILURE() << "no valid Layer III frame header at byte " << pos;
            break;
        }
        frames.push_back(header);
        pos += size;
    }
    return frames;
}

// Looks for the tag's name only within the first frame, where a Xing or Info tag sits, and returns
// "" when neither is there.
std::string mp3InfoTagName(const std::string& path) {
    const std::vector<unsigned char> bytes = fileBytes(path);
    FrameHeader header{};
    const std::size_t size = bytes.size() >= 4 ? layer3FrameBytes(bytes.data(), header) : 0;
    const std::string first(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
    for (const char* name : {"Xing", "Info"})
        if (first.find(name) != std::string::npos)
            return name;
    return "";
}

namespace {

// Little-endian and big-endian fields of a file's bytes.
std::uint32_t le32(const std::string& b, std::size_t at) {
    // The caller must make sure four bytes exist at `at`; nothing here checks.
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint32_t be32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

} // namespace

std::int64_t expectClosedMp3(const std::string& path) {
    const std::string bytes = kestrova::test::readFile(path);
    const auto frames = mp3Frames(path); // fails on a frame cut short
    // The tag's offset is where its name, Xing or Info, is first found.
    const std::size_t tag = bytes.find(mp3InfoTagName(path));
    // 160 bytes from the name cover the 120 of the tag proper and the LAME fields read below.
    if (frames.size() < 2 || tag == std::string::npos || tag + 160 > bytes.size()) {
        ADD_FAILURE() << path << " has no information tag";
        return 0;
    }
    // Flag bits 0 and 1 mark the frame-count and byte-count fields as present.
    const std::uint32_t flags = be32(bytes, tag + 4);
    EXPECT_EQ(flags & 3u, 3u) << "the tag counts frames and bytes";
    // The count leaves out the frame that holds the tag, hence one fewer than the frames walked.
    EXPECT_EQ(be32(bytes, tag + 8), frames.size() - 1) << "frames after the tag's own";
    EXPECT_EQ(be32(bytes, tag + 12), bytes.size());
    // The LAME extension after the 120 bytes of the tag proper: delay and padding as two
    // 12-bit numbers at byte 21 of it, the stream's length in bytes at byte 28.
    const std::size_t lame = tag + 120;
    EXPECT_EQ(bytes.compare(lame, 4, "LAME"), 0);
    // Reading four bytes from offset 20 and masking keeps offsets 21 to 23. Bytes 24 01 20 give
    // delay 0x240 = 576 and padding 0x120 = 288.
    const std::uint32_t gap = be32(bytes, lame + 20) & 0xFFFFFFu;
    const std::int64_t delay = gap >> 12, padding = gap & 0xFFF;
    EXPECT_EQ(be32(bytes, lame + 28), bytes.size());
    // MPEG-1 rates are 32000 Hz and above, and MPEG-2 and 2.5 rates at most 24000, so the rate
    // tells the samples per frame.
    const std::int64_t perFrame = frames[0].rate >= 32000 ? 1152 : 576; // MPEG-1 or MPEG-2/2.5
    // Example: 101 frames at 44100 Hz with delay 576 and padding 288 give 100·1152 − 864 = 114336
    // samples per channel.
    return std::int64_t(frames.size() - 1) * perFrame - delay - padding;
}

// Checks the RIFF size against the file length and walks the chunks to the data chunk, which must
// end the file. It returns that chunk's frame count, or 0 with a failure.
std::int64_t expectConsistentWav(const std::string& path) {
    const std::string bytes = kestrova::test::readFile(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        ADD_FAILURE() << path << " is not a RIFF WAVE file";
        return 0;
    }
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    std::size_t at = 12, blockAlign = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = le32(bytes, at + 4);
        if (id == "fmt ")
            blockAlign = std::uint8_t(bytes[at + 20]) | std::uint8_t(bytes[at + 21]) << 8;
        if (id == "data") {
            EXPECT_EQ(size, bytes.size() - at - 8) << "the data chunk ends the file";
            EXPECT_GT(blockAlign, 0u);
            // Data bytes over block align: 40000 bytes of 16-bit stereo, block align 4, are 10000
            // frames.
            return blockAlign ? std::int64_t(size / blockAlign) : 0;
        }
        // A chunk of odd size is followed by one pad byte, which is skipped too.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return 0;
}

// Opens the file, records its length, channels and rate, and reads blocks until an empty one,
// collecting the interleaved samples. Each block must hold whole frames and no more than
// blockSamples.
ReadResult readAll(AudioFile& reader, const std::string& path, std::size_t blockSamples) {
    ReadResult result;
    reader.openInput(path, 0, 1);
    result.length = reader.getLength();
    result.channels = reader.getChannels();
    result.rate = reader.getSampleRate();
    if (blockSamples == 0)
        blockSamples = std::size_t(result.rate) * 2 / result.channels * result.channels;
    for (;;) {
        auto block = reader.readBlock(blockSamples);
        if (block.empty())
            break;
        EXPECT_LE(block.size(), blockSamples);
        EXPECT_EQ(block.size() % result.channels, 0u);
        result.samples.insert(result.samples.end(), block.begin(), block.end());
    }
    reader.close();
    return result;
}

void convert(AudioFile& reader, AudioFile& writer, const std::string& input,
             const std::string& output) {
    // Closes the writer first so it can take a new output.
    writer.close();
    reader.openInput(input, 0, 1);
    const std::int64_t total = reader.getLength() * reader.getChannels();
    const int channels = reader.getChannels();
    // The format first: the writer checks it before it touches the output.
    const int rate = int(std::lrint(reader.getSampleRate() / (2.0 / channels)));
    writer.setOutputFormat(rate, 2);
    writer.createOutput(output, 0);
    // 2/channels seconds of samples: 88200 for mono at 44100 Hz, 44100 for stereo.
    const std::size_t blockSize =
        std::size_t(std::lrint((2.0 / channels) * reader.getSampleRate()));
    std::int64_t written = 0;
    // Stops after the input's total samples or at an empty block, whichever comes first.
    while (written < total) {
        auto block = reader.readBlock(blockSize);
        if (block.empty())
            break;
        writer.writeBlock(block);
        written += std::int64_t(block.size());
    }
    reader.close();
    writer.close();
}

std::string id3v2OfSmallFrames(int major, std::size_t frames) {
    // A frame's size: a plain 32-bit number in ID3v2.3, seven bits a byte in ID3v2.4 (as the
    // tag's own size in both).
    auto size = [](std::size_t value, bool syncSafe) {
        // Four bytes, most significant first. shift/8 runs 3, 2, 1, 0, so a sync-safe value is cut
        // into 7-bit groups: 200 becomes 00 00 01 48.
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const int bits = syncSafe ? 7 : 8;
            bytes += char((value >> (shift / 8 * bits)) & ((1u << bits) - 1));
        }
        return bytes;
    };
    std::string body;
    for (std::size_t i = 0; i < frames; ++i) {
        // Each TXXX body is an encoding byte 0, the description k<i> ending in a null, then the
        // value v.
        const std::string content = std::string(1, '\0') + "k" + std::to_string(i) + '\0' + "v";
        // Frame header: the id, the size, then two zero flag bytes.
        body += "TXXX" + size(content.size(), major == 4) + std::string(2, '\0') + content;
    }
    // Tag header: "ID3", the major version, a zero revision and zero flags, then the sync-safe
    // size of all frames.
    return "ID3" + std::string(1, char(major)) + std::string(2, '\0') + size(body.size(), true) +
           body;
}

namespace {

// Four bytes, most significant first.
std::string be32Bytes(std::uint32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

// The low 16 bits, most significant byte first; -1 gives FF FF.
std::string be16Bytes(int value) {
    return {char((value >> 8) & 0xFF), char(value & 0xFF)};
}

} // namespace

// Swaps the first data reference entry of an MP4, which must be a url entry, for an alias entry
// that names another file, and enlarges every box on the path to it. On any box not found it
// reports a failure and returns the input unchanged.
std::string withExternalDataReference(const std::string& mp4, const std::string& fileName) {
    std::string bytes = mp4;
    // The boxes on the way to the data reference box, outermost first.
    std::vector<std::size_t> path;
    // Each level is searched only within the box found one level up, from its first child to its
    // end.
    std::size_t from = 0, to = bytes.size();
    for (const std::string want : {"moov", "trak", "mdia", "minf", "dinf", "dref"}) {
        std::size_t at = from;
        // Steps over sibling boxes by their size. A size below 8 counts as 8, so the scan always
        // moves forward.
        while (at + 8 <= to && bytes.compare(at + 4, 4, want) != 0)
            at += std::max<std::size_t>(be32(bytes, at), 8);
        if (at + 8 > to) {
            ADD_FAILURE() << "no " << want << " box in the MP4";
            return mp4;
        }
        path.push_back(at);
        // The data reference box has a version, flags and an entry count before its entries.
        from = at + (want == "dref" ? 16 : 8);
        to = at + be32(bytes, at);
    }
    // The entry's type sits 4 bytes after its start, behind its size.
    if (bytes.compare(path.back() + 16 + 4, 4, "url ") != 0) {
        ADD_FAILURE() << "the MP4's data reference is not the usual one";
        return mp4;
    }
    const std::size_t entry = path.back() + 16;
    const std::uint32_t oldSize = be32(bytes, entry);
    // The alias record: volume name, file name, the levels up from the MP4 and down to the file
    // (one and one: the same folder), then its absolute path, whose last level is what is read.
    auto padded = [](const std::string& text, std::size_t width) {
        std::string field = text.substr(0, width);
        return field + std::string(width - field.size(), '\0');
    };
    // Only the last level of this path is meant to matter, per the comment above; the volume and
    // folder are fixed.
    const std::string fullPath = "/Volume/folder/" + fileName;
    std::string alias = std::string(10, '\0') + char(6) + padded("Volume", 27) +
                        std::string(12, '\0') + char(fileName.size()) + padded(fileName, 63) +
                        std::string(16, '\0') + be16Bytes(1) + be16Bytes(1) + std::string(16, '\0');
    alias += be16Bytes(2) + be16Bytes(int(fullPath.size())) + fullPath;
    // The path field is padded to an even length.
    if (fullPath.size() % 2)
        alias += '\0';
    // FF FF with a length of 0 closes the record.
    alias += be16Bytes(-1) + be16Bytes(0);
    // Flags 0: the samples are not in this file.
    const std::string record =
        be32Bytes(std::uint32_t(12 + alias.size())) + "alis" + be32Bytes(0) + alias;
    // The new entry replaces the old one in place, so each box from moov down to dref grows by the
    // same difference, which is added to its size field.
    bytes.replace(entry, oldSize, record);
    const auto grown = std::uint32_t(record.size() - oldSize);
    for (const std::size_t at : path)
        bytes.replace(at, 4, be32Bytes(be32(bytes, at) + grown));
    return bytes;
}

// Pearson correlation over the shorter length: 1 when b is a scaled copy of a, and 0 when either
// is constant or both are empty.
double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

// Ten times log10 of a's energy over the energy of the difference, over the shorter length. Error
// energy 1% of the signal's gives 20 dB, and identical samples, with no error, give 200.
double snrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double signal = 0, error = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(a[i]) * a[i];
        error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return error > 0 ? 10 * std::log10(signal / error) : 200.0;
}

} // namespace kestrova::codec::test
