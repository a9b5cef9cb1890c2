#include "adapters/codec/Decoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"
#include "codec/Mp3Tables.h"
#include "common/Paths.h"

namespace kestrova::codec {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

bool isRiffFamily(const unsigned char* h) {
    const bool wave = std::memcmp(h + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0;
    return ((std::memcmp(h, "RIFF", 4) == 0 || std::memcmp(h, "RIFX", 4) == 0 ||
             std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0) &&
            wave) ||
           (std::memcmp(h, "FORM", 4) == 0 && aiff);
}

// What the chunks of a RIFF WAVE file say about its audio.
struct RiffLayout {
    std::uint16_t formatTag = 0;  // of the fmt chunk (the sub-format's for an extensible one)
    std::uint16_t blockAlign = 0; // bytes of one block of the fmt chunk's format
    bool hasData = false;
    std::int64_t sizeField = 0; // offset of the data chunk's size field
    std::uint32_t field = 0;    // that field's value
    // The bytes of audio the data chunk declares: its size field's, or for RF64 the ds64
    // chunk's; unknown for the sizes that mean "not known" (0 and all ones, left by recorders
    // that never finished the file and by streaming writers).
    std::int64_t declared = 0;
    bool sizeUnknown = true;
    std::int64_t available = 0; // bytes from the start of the data to the end of the file
    // Before any data chunk: a chunk that declares more bytes than the file has left, which
    // hides whatever follows it (a damaged size, or a file cut short). Empty when none did.
    std::string overrun;

    // The data chunk declares more bytes than the file holds: a recorder stopped, a copy was
    // cut short. What is there is read, and the user told what is missing.
    bool endsEarly() const { return hasData && !sizeUnknown && declared > available; }
    // The audio's bytes: as declared, or everything to the end of the file for a size not known
    // and for a file that ends early.
    ByteRange audio() const {
        return {sizeField + 4, sizeUnknown || endsEarly() ? available : declared};
    }
};

constexpr std::uint16_t wavMpeg = 0x0050;       // MPEG audio Layer I or II
constexpr std::uint16_t wavMpegLayer3 = 0x0055; // MPEG audio Layer III
constexpr std::uint16_t wavExtensible = 0xFFFE; // the real tag opens the sub-format GUID

// Walks the chunks up to the data chunk, of a RIFF file or (`rf64`) of an RF64 or BW64 one.
RiffLayout scanRiff(int fd, std::int64_t fileSize, bool rf64) {
    RiffLayout layout;
    std::int64_t offset = 12;
    unsigned char chunk[8];
    std::optional<std::uint64_t> ds64Data; // the data size of an RF64 file's ds64 chunk
    while (offset + 8 <= fileSize) {
        if (pread(fd, chunk, 8, offset) != 8)
            break;
        const std::uint32_t size = le32(chunk + 4);
        unsigned char ds64[16];
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && size >= 16 &&
            pread(fd, ds64, 16, offset + 8) == 16)
            ds64Data = le32(ds64 + 8) | std::uint64_t(le32(ds64 + 12)) << 32;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2) {
            unsigned char fmt[26] = {};
            const ssize_t got = pread(fd, fmt, std::min<std::uint32_t>(size, 26), offset + 8);
            if (got >= 2)
                layout.formatTag = std::uint16_t(fmt[0] | (fmt[1] << 8));
            if (got >= 14)
                layout.blockAlign = std::uint16_t(fmt[12] | (fmt[13] << 8));
            if (layout.formatTag == wavExtensible && got >= 26)
                layout.formatTag = std::uint16_t(fmt[24] | (fmt[25] << 8));
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.hasData = true;
            layout.sizeField = offset + 4;
            layout.field = size;
            const std::uint64_t declared =
                rf64 && size == 0xFFFFFFFFu && ds64Data ? *ds64Data : size;
            layout.sizeUnknown = declared == 0 || declared == 0xFFFFFFFFu ||
                                 declared > std::uint64_t(std::numeric_limits<std::int64_t>::max());
            layout.declared = layout.sizeUnknown ? 0 : std::int64_t(declared);
            layout.available = fileSize - offset - 8;
            break;
        }
        if (offset + 8 + std::int64_t(size) > fileSize) {
            std::string id(reinterpret_cast<const char*>(chunk), 4);
            for (char& c : id)
                if (c < 0x20 || c > 0x7E)
                    c = '?';
            layout.overrun = "its '" + id + "' chunk declares " + std::to_string(size) +
                             " bytes, but the file ends " + std::to_string(fileSize - offset - 8) +
                             " bytes after its start";
        }
        offset += 8 + std::int64_t(size) + (size & 1);
    }
    return layout;
}

Failure truncatedWav(const RiffLayout& riff, const std::string& path) {
    return Failure(errors::truncated,
                   "The WAV file " + errors::quoted(path) + " is truncated: its header declares " +
                       std::to_string(riff.declared) + " bytes of audio, but only " +
                       std::to_string(riff.available) + " are present");
}

// Formats whose every frame takes one block of the fmt chunk's size.
bool framePerBlock(std::uint16_t formatTag) {
    return formatTag == 0x0001 /* PCM */ || formatTag == 0x0003 /* float */ ||
           formatTag == 0x0006 /* A-law */ || formatTag == 0x0007 /* mu-law */;
}

// A WAV file that ends before the end of its data: the decoder reads what the file holds, and
// the user hears what is missing. A file without one whole frame is refused, as before.
std::unique_ptr<Decoder> toldWhatIsMissing(std::unique_ptr<Decoder> decoder, const RiffLayout& riff,
                                           const std::string& path) {
    if (!riff.endsEarly())
        return decoder;
    const std::int64_t found = decoder->length();
    if (found <= 0)
        throw truncatedWav(riff, path);
    if (framePerBlock(riff.formatTag) && riff.blockAlign > 0)
        decoder->warn("the file ends early: " + std::to_string(riff.declared / riff.blockAlign) +
                      " frames promised, " + std::to_string(found) + " found");
    else
        decoder->warn("the file ends early: its header promises " + std::to_string(riff.declared) +
                      " bytes of audio, " + std::to_string(riff.available) + " are there (" +
                      std::to_string(found) + " frames)");
    return decoder;
}

// The fields of an MPEG audio frame header.
struct MpegHeader {
    int version;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int layer;        // 0 Layer I, 1 Layer II, 2 Layer III
    int bitrateIndex; // 0: free format
    int rate;
    int padding;
};

std::optional<MpegHeader> parseMpegHeader(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    MpegHeader header{};
    header.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    header.layer = 3 - layerBits;
    header.bitrateIndex = bitrateIndex;
    header.rate = mp3::frameSamplingFrequency(header.version, rateIndex);
    header.padding = (h[2] >> 1) & 1;
    return header;
}

// Bytes of a frame of that header at the given bit rate, without its padding slot.
int mpegFrameBase(const MpegHeader& header, int bitrate) {
    if (header.layer == 0)
        return 12 * bitrate / header.rate * 4;
    if (header.layer == 2 && header.version != 0)
        return 72 * bitrate / header.rate;
    return 144 * bitrate / header.rate;
}

// A padding slot: four bytes in Layer I, one in the others.
int mpegSlotBytes(const MpegHeader& header) {
    return header.layer == 0 ? 4 : 1;
}

// Length in bytes of the MPEG audio frame whose header starts at h, or 0 when h holds no
// valid header or a free-format one (whose length the header does not tell).
int mpegFrameBytes(const unsigned char* h) {
    const auto header = parseMpegHeader(h);
    if (!header || header->bitrateIndex == 0)
        return 0;
    const int bitrate =
        mp3::frameBitrate(header->version, header->layer + 1, header->bitrateIndex) * 1000;
    return mpegFrameBase(*header, bitrate) + header->padding * mpegSlotBytes(*header);
}

// Whether h is a header of the same free-format stream as first: everything but the padding,
// the private bit and the channel mode's fourth byte matches.
bool sameFreeFormatStream(const unsigned char* first, const unsigned char* h) {
    return h[0] == 0xFF && h[1] == first[1] && (h[2] & 0xFC) == (first[2] & 0xFC);
}

// libmpg123 takes free-format frames of up to this many bytes.
constexpr std::int64_t maxFreeFormatFrame = 3456;

// Free-format frames (bit rate index 0) carry no length: it is the distance from one header
// to the next. A stream counts as one when a header of the same stream follows the first one
// and a third follows at the same distance (give or take the padding), or the file ends there.
bool startsWithFreeFormatFrames(int fd, std::int64_t fileSize, const MpegHeader& first) {
    const std::int64_t window = std::min<std::int64_t>(fileSize, 2 * maxFreeFormatFrame + 8);
    std::vector<unsigned char> bytes(std::size_t(window), 0);
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        return false;
    const int slot = mpegSlotBytes(first);
    for (std::int64_t next = 8; next + 4 <= window && next <= maxFreeFormatFrame; ++next) {
        const unsigned char* h = bytes.data() + next;
        if (!sameFreeFormatStream(bytes.data(), h))
            continue;
        const std::int64_t base = next - first.padding * slot;
        const std::int64_t third = next + base + ((h[2] >> 1) & 1) * slot;
        if (third >= fileSize)
            return true;
        if (third + 4 <= window && sameFreeFormatStream(bytes.data(), bytes.data() + third))
            return true;
    }
    return false;
}

// A raw MPEG audio stream: a frame header at the start, followed by another frame header or
// by the end of the file. FFmpeg's prober is asked about anything less plain.
bool startsWithMpegFrames(int fd, std::int64_t fileSize) {
    unsigned char h[4];
    if (pread(fd, h, 4, 0) != 4)
        return false;
    const auto header = parseMpegHeader(h);
    if (!header)
        return false;
    if (header->bitrateIndex == 0)
        return startsWithFreeFormatFrames(fd, fileSize, *header);
    const int first = mpegFrameBytes(h);
    if (first == fileSize)
        return true;
    return pread(fd, h, 4, first) == 4 && mpegFrameBytes(h) > 0;
}

// Names under which MPEG audio streams are kept.
bool namedMpegAudio(const std::string& path) {
    const std::string kind = paths::lowerAscii(paths::extension(path));
    return kind == "mp3" || kind == "mp2" || kind == "mp1" || kind == "mpa";
}

// True when the ID3v2 tag that begins a file is followed by a FLAC stream: an ID3v2 tag alone does
// not make a file MPEG audio, and FFmpeg's reader passes over the tag.
bool flacAfterTheTag(int fd, const unsigned char* head) {
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80)
            return false; // not a tag's size
        size = (size << 7) | head[i];
    }
    const std::uint64_t end = 10 + size + ((head[5] & 0x10) ? 10 : 0); // a footer repeats the head
    char magic[4] = {};
    return pread(fd, magic, sizeof magic, off_t(end)) == 4 && std::memcmp(magic, "fLaC", 4) == 0;
}

// An input file, opened for reading, and its size.
struct OpenedFile {
    handles::Fd fd;
    std::int64_t size = 0;
};

// Refuses anything but a regular file with something in it.
OpenedFile openRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    handles::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        throw errors::osFailure(errno, "Cannot open " + errors::quoted(path));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        throw errors::osFailure(errno, "Cannot examine " + errors::quoted(path));
    if (S_ISDIR(st.st_mode))
        throw Failure(errors::notRegularFile,
                      "Cannot read " + errors::quoted(path) + ": it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        throw Failure(errors::notRegularFile,
                      "Cannot read " + errors::quoted(path) + ": it is not a regular file");
    if (st.st_size == 0)
        throw Failure(errors::notAudio,
                      "Cannot read " + errors::quoted(path) + ": the file is empty (0 bytes)");
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return {std::move(fd), st.st_size};
}

// MPEG audio in a WAV container: libmpg123 decodes the data chunk as the stream it is, so no
// other chunk passes for audio.
std::unique_ptr<Decoder> openMpegInWav(handles::Fd fd, const RiffLayout& riff,
                                       const std::string& path, const DecodeOptions& options) {
    try {
        return toldWhatIsMissing(openMpg123Decoder(fd.release(), path, riff.audio(), options), riff,
                                 path);
    } catch (const Failure& failure) {
        // No whole frame before the file ends: that is what the user needs to hear.
        if (riff.endsEarly() && failure.number() == errors::notAudio)
            throw truncatedWav(riff, path);
        throw;
    }
}

// libsndfile takes a data size of 0 for no audio at all; it is told the size the data really
// has, so it reads to the end of the file as for 0xFFFFFFFF. A chunk that follows such data
// cannot be told from audio and is read as audio, as other readers do. A data chunk that ends
// early is told the size of its whole blocks: a block of compressed audio cut short would
// decode to samples the file never held.
std::optional<FieldOverride> dataSizeForSndfile(const RiffLayout& riff) {
    std::optional<FieldOverride> dataSize;
    if (riff.hasData && riff.field == 0 && riff.available > 0)
        dataSize = FieldOverride{riff.sizeField,
                                 std::uint32_t(std::min<std::int64_t>(riff.available, 0xFFFFFFFF))};
    if (riff.endsEarly() && riff.blockAlign > 0)
        dataSize = FieldOverride{riff.sizeField,
                                 std::uint32_t(riff.available - riff.available % riff.blockAlign)};
    return dataSize;
}

// libsndfile reads the file; FFmpeg, where libsndfile cannot, a WAV container around a codec
// libsndfile lacks. `overrun` tells of a chunk whose size hid a RIFF file's data.
std::unique_ptr<Decoder> openSndfileOrFfmpeg(handles::Fd fd, const std::string& path,
                                             std::optional<FieldOverride> dataSize,
                                             const RiffLayout& riff, const std::string& overrun) {
    try {
        return openSndfileDecoder(fd.release(), path, dataSize);
    } catch (const Failure& sndfileFailure) {
        // Where a chunk's size hid the data, that is what to say. FFmpeg is not asked: its walk
        // of the same chunks finds no data either, after following that size (at times
        // gigabytes past the end of the file) for seconds.
        if (!overrun.empty())
            throw Failure(errors::truncated, "The WAV file " + errors::quoted(path) +
                                                 " is truncated or damaged: " + overrun);
        try {
            return openFfmpegDecoder(path);
        } catch (const Failure&) {
            if (riff.endsEarly())
                throw truncatedWav(riff, path);
            throw sndfileFailure;
        }
    }
}

// A RIFF, RF64 or AIFF file, whose first bytes are `head`.
std::unique_ptr<Decoder> openRiffFamily(OpenedFile file, const unsigned char* head,
                                        const std::string& path, const DecodeOptions& options) {
    std::optional<FieldOverride> dataSize;
    std::string overrun;
    RiffLayout riff;
    // libsndfile reads an RF64 file that ends early up to its end: only what is missing is to
    // be told.
    if (std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0)
        riff = scanRiff(file.fd.get(), file.size, true);
    if (std::memcmp(head, "RIFF", 4) == 0) {
        riff = scanRiff(file.fd.get(), file.size, false);
        if (!riff.hasData)
            overrun = riff.overrun;
        if (riff.hasData && (riff.formatTag == wavMpegLayer3 || riff.formatTag == wavMpeg))
            return openMpegInWav(std::move(file.fd), riff, path, options);
        dataSize = dataSizeForSndfile(riff);
    }
    return toldWhatIsMissing(openSndfileOrFfmpeg(std::move(file.fd), path, dataSize, riff, overrun),
                             riff, path);
}

// An MPEG audio stream filling the file, for libmpg123.
std::unique_ptr<Decoder> openMpegStream(OpenedFile file, const std::string& path,
                                        const DecodeOptions& options) {
    auto mpeg = openMpg123Decoder(file.fd.release(), path, ByteRange{0, file.size}, options);
    // Damage libmpg123 cannot pass (a run of junk inside the stream) ends its count there, and
    // the audio after it would be lost without a word. FFmpeg's reader searches on: when it
    // finds more audio, it reads the file.
    if (mpeg->stopsShortOfItsInput()) {
        try {
            auto other = openFfmpegDecoder(path);
            if (other->length() > mpeg->length())
                return other;
        } catch (const Failure&) {
            // What libmpg123 found is all there is to read.
        }
    }
    return mpeg;
}

// Whatever else the file holds, for FFmpeg.
std::unique_ptr<Decoder> openOtherContent(const std::string& path) {
    try {
        return openFfmpegDecoder(path);
    } catch (const Failure& failure) {
        // Its start is no MPEG audio and FFmpeg knows nothing else in it: for a file named as
        // MPEG audio, that is what the user needs to hear.
        if (failure.number() == errors::notAudio && namedMpegAudio(path))
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path) +
                                                ": the content is not MPEG audio");
        throw;
    }
}

} // namespace

std::size_t readAt(int fd, void* buffer, std::size_t count, std::int64_t offset, int& error) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, bytes + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

std::unique_ptr<Decoder> openDecoder(const std::string& path, const DecodeOptions& options) {
    OpenedFile file = openRegularFile(path);
    std::array<unsigned char, 12> head{};
    const ssize_t got = pread(file.fd.get(), head.data(), head.size(), 0);
    if (got < 0)
        throw errors::osFailure(errno, "Cannot read " + errors::quoted(path));
    if (got == 12 && isRiffFamily(head.data()))
        return openRiffFamily(std::move(file), head.data(), path, options);
    const bool id3 = got >= 10 && std::memcmp(head.data(), "ID3", 3) == 0 &&
                     !flacAfterTheTag(file.fd.get(), head.data());
    if (id3 || startsWithMpegFrames(file.fd.get(), file.size) || ffmpegProbesMpegAudio(path))
        return openMpegStream(std::move(file), path, options);
    file.fd.reset();
    return openOtherContent(path);
}

} // namespace kestrova::codec
