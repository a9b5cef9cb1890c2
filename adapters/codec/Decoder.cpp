#include "adapters/codec/Decoder.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"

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

// libsndfile quietly reads whatever follows a data chunk that declares more bytes than the file
// holds; that would cut the end of the audio off without a word, so such a file is refused.
// Sizes 0 and 0xFFFFFFFF mean "unknown" (streamed recordings) and are left to libsndfile.
void checkRiffDataSize(int fd, std::int64_t fileSize, const std::string& path) {
    std::int64_t offset = 12;
    unsigned char chunk[8];
    while (offset + 8 <= fileSize) {
        if (pread(fd, chunk, 8, offset) != 8)
            return;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            const std::int64_t available = fileSize - offset - 8;
            if (size != 0 && size != 0xFFFFFFFFu && size > available)
                throw Failure(errors::truncated, "The WAV file " + errors::quoted(path) +
                                                     " is truncated: its header "
                                                     "declares " +
                                                     std::to_string(size) +
                                                     " bytes of audio, but only " +
                                                     std::to_string(available) + " are present");
            return;
        }
        offset += 8 + std::int64_t(size) + (size & 1);
    }
}

// Length in bytes of the MPEG audio frame whose header starts at h, or 0 when h holds no
// valid header.
int mpegFrameBytes(const unsigned char* h) {
    static const int kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int rates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return 0;
    const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const int layer = 3 - layerBits; // 0 Layer I, 1 Layer II, 2 Layer III
    const int rate = rates[version][rateIndex];
    const int bitrate = kbps[version == 0 ? 0 : 1][layer][bitrateIndex] * 1000;
    if (layer == 0)
        return (12 * bitrate / rate + padding) * 4;
    if (layer == 2 && version != 0)
        return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

// A raw MPEG audio stream: a frame header at the start, followed by another frame header or
// by the end of the file. FFmpeg's prober is asked about anything less plain.
bool startsWithMpegFrames(int fd, std::int64_t fileSize) {
    unsigned char h[4];
    if (pread(fd, h, 4, 0) != 4)
        return false;
    const int first = mpegFrameBytes(h);
    if (first == 0)
        return false;
    if (first == fileSize)
        return true;
    return pread(fd, h, 4, first) == 4 && mpegFrameBytes(h) > 0;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path) {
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

    std::array<unsigned char, 12> head{};
    const ssize_t got = pread(fd.get(), head.data(), head.size(), 0);
    if (got < 0)
        throw errors::osFailure(errno, "Cannot read " + errors::quoted(path));

    if (got == 12 && isRiffFamily(head.data())) {
        if (std::memcmp(head.data(), "RIFF", 4) == 0)
            checkRiffDataSize(fd.get(), st.st_size, path);
        try {
            return openSndfileDecoder(fd.release(), path);
        } catch (const Failure& sndfileFailure) {
            // A WAV container around a codec libsndfile lacks (MP3 in WAV, for one).
            try {
                return openFfmpegDecoder(path);
            } catch (const Failure&) {
                throw sndfileFailure;
            }
        }
    }
    const bool id3 = got >= 3 && std::memcmp(head.data(), "ID3", 3) == 0;
    if (id3 || startsWithMpegFrames(fd.get(), st.st_size) || ffmpegProbesMpegAudio(path))
        return openMpg123Decoder(fd.release(), path);
    fd.reset();
    return openFfmpegDecoder(path);
}

} // namespace kestrova::codec
