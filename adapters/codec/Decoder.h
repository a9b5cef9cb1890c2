#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::codec {

// One opened input, decoded to 16-bit signed samples with one or two channels interleaved
// (more are mixed down to two inside the decoder).
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // Exact number of frames that read() delivers in all.
    virtual std::int64_t length() const = 0;
    // Up to maxFrames frames into out; 0 only at the end of the stream.
    virtual std::size_t read(std::int16_t* out, std::size_t maxFrames) = 0;
    // True when the stream, as far as this decoder can follow it, ends well before its input
    // does, with no tag to account for the rest: damage inside the stream that the decoder
    // could not pass, so that its length counts only the audio before it.
    virtual bool stopsShortOfItsInput() const { return false; }

    // How the decoder goes through the stream, for tests and measurements: the segments it
    // decodes on several threads (1: one after another on one) and, where it decodes
    // sequentially from the start or from some segment on, why.
    struct Route {
        std::size_t segments = 1;
        std::string sequentialReason;
    };
    virtual Route route() const { return {}; }

    // What the input promised and does not hold (a WAV file that ends before its data does),
    // one line each for the user; read() delivers what it holds.
    const std::vector<std::string>& warnings() const { return warnings_; }
    void warn(std::string line) { warnings_.push_back(std::move(line)); }

private:
    std::vector<std::string> warnings_;
};

// How a file may be decoded.
struct DecodeOptions {
    // Threads one MPEG audio stream may be decoded on; with 1 it is decoded sequentially.
    unsigned threads = 1;
    // Frames per segment of a stream decoded on several threads, and the fewest frames a
    // stream needs to be cut into segments (0: two segments' worth).
    std::int64_t segmentFrames = 512;
    std::int64_t minimumFrames = 0;
};

// Opens path by its content: RIFF/RF64/AIFF go to libsndfile (MPEG audio inside a WAV file to
// libmpg123), MPEG audio streams to libmpg123, everything else (MPEG program streams first of
// all) to FFmpeg. Throws Failure.
std::unique_ptr<Decoder> openDecoder(const std::string& path, const DecodeOptions& options = {});

// A stretch of bytes of a file.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// A four-byte little-endian field of the file that is to be read as another value.
struct FieldOverride {
    std::int64_t offset = 0;
    std::uint32_t value = 0;
};

// Reads `count` bytes at `offset`, fewer only at the end of the file or on a failure, whose
// errno then goes to `error`; a signal does not cut the read short. Answers the bytes read.
std::size_t readAt(int fd, void* buffer, std::size_t count, std::int64_t offset, int& error);

// The readers, each taking an already opened, regular file.
std::unique_ptr<Decoder> openSndfileDecoder(int fd, const std::string& path,
                                            std::optional<FieldOverride> field = std::nullopt);
// Decodes the MPEG audio stream that fills range.
std::unique_ptr<Decoder> openMpg123Decoder(int fd, const std::string& path, ByteRange range,
                                           const DecodeOptions& options = {});
std::unique_ptr<Decoder> openFfmpegDecoder(const std::string& path);

// True when FFmpeg's prober names the content raw MPEG audio (ID3-tagged or not).
bool ffmpegProbesMpegAudio(const std::string& path);

} // namespace kestrova::codec
