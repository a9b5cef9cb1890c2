#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"

namespace kestrova::codec {

namespace {

// The stretch of the file that holds the stream, as libmpg123 reads it: a whole MPEG audio
// file, or the data chunk of a WAV file around one.
struct RangeInput {
    handles::Fd fd;
    ByteRange range;
    std::int64_t position = 0; // within the range
    int error = 0;             // errno of a failed read, reported by the decoder

    static RangeInput& of(void* user) { return *static_cast<RangeInput*>(user); }

    static mpg123_ssize_t read(void* user, void* buffer, size_t count) {
        RangeInput& in = of(user);
        const std::int64_t left = std::max<std::int64_t>(0, in.range.size - in.position);
        count = std::size_t(std::min<std::int64_t>(std::int64_t(count), left));
        const std::size_t n =
            readAt(in.fd.get(), buffer, count, in.range.offset + in.position, in.error);
        if (in.error != 0)
            return -1;
        in.position += std::int64_t(n);
        return mpg123_ssize_t(n);
    }

    static off_t seek(void* user, off_t offset, int whence) {
        RangeInput& in = of(user);
        const std::int64_t base = whence == SEEK_CUR   ? in.position
                                  : whence == SEEK_END ? in.range.size
                                                       : 0;
        if (base + offset < 0) {
            errno = EINVAL;
            return -1;
        }
        in.position = base + offset;
        return off_t(in.position);
    }
};

// Gives a handle the output formats of the readers here: 16-bit, mono or stereo, at every rate
// MPEG audio has, so that the stream's own format is delivered. Answers the first error.
int allowEveryRate(mpg123_handle* h) {
    int err = mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count && err == MPG123_OK; ++i)
        err = mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return err;
}

// What a walk over the frame headers of a stream finds; nothing is decoded.
struct FrameWalk {
    // A frame has another rate or channel count than given (two streams joined into one file).
    bool formatChanges = false;
    // Where the last frame found ends, from the start of the stream; -1 when the walk could
    // not start.
    std::int64_t end = -1;
};

// Tags that may follow the last frame: ID3v1 (128 bytes, "TAG") and APEv2 (its footer,
// "APETAGEX", says its size), in either order. Answers the bytes they take at `streamEnd`.
std::int64_t trailingTagBytes(const RangeInput& input, std::int64_t streamEnd) {
    std::int64_t tags = 0;
    for (int round = 0; round < 2; ++round) {
        const std::int64_t at = streamEnd - tags;
        std::array<unsigned char, 32> footer{};
        int error = 0;
        if (at >= 128 &&
            readAt(input.fd.get(), footer.data(), 3, input.range.offset + at - 128, error) == 3 &&
            std::memcmp(footer.data(), "TAG", 3) == 0) {
            tags += 128;
            continue;
        }
        if (at >= 32 &&
            readAt(input.fd.get(), footer.data(), 32, input.range.offset + at - 32, error) == 32 &&
            std::memcmp(footer.data(), "APETAGEX", 8) == 0) {
            const std::uint32_t size = std::uint32_t(footer[12]) | std::uint32_t(footer[13]) << 8 |
                                       std::uint32_t(footer[14]) << 16 |
                                       std::uint32_t(footer[15]) << 24;
            const bool header = (footer[23] & 0x80) != 0;
            tags += std::int64_t(size) + (header ? 32 : 0);
            continue;
        }
        break;
    }
    return tags;
}

FrameWalk walkFrames(const RangeInput& input, long rate, int channels) {
    FrameWalk found;
    RangeInput walk;
    walk.fd = handles::Fd(::dup(input.fd.get()));
    walk.range = input.range;
    int err = MPG123_OK;
    handles::Mpg123 handle(mpg123_new(nullptr, &err));
    if (!walk.fd || !handle)
        return found;
    mpg123_handle* h = handle.get();
    if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
        allowEveryRate(h) != MPG123_OK ||
        mpg123_replace_reader_handle(h, &RangeInput::read, &RangeInput::seek, nullptr) !=
            MPG123_OK ||
        mpg123_open_handle(h, &walk) != MPG123_OK)
        return found;
    std::int64_t end = 0;
    for (;;) {
        const int result = mpg123_framebyframe_next(h);
        if (result == MPG123_NEW_FORMAT) {
            long frameRate = 0;
            int frameChannels = 0, encoding = 0;
            mpg123_getformat(h, &frameRate, &frameChannels, &encoding);
            if (frameRate != rate || frameChannels != channels) {
                found.formatChanges = true;
                return found;
            }
        } else if (result != MPG123_OK) {
            // The end of the stream, or damage the search for the next frame gave up on.
            found.end = end;
            return found;
        }
        mpg123_frameinfo info{};
        if (mpg123_info(h, &info) == MPG123_OK)
            end = std::max<std::int64_t>(end, mpg123_framepos(h) + info.framesize);
    }
}

class Mpg123Decoder : public Decoder {
public:
    Mpg123Decoder(int fd, const std::string& path, ByteRange range) : path_(path) {
        input_.fd = handles::Fd(fd);
        input_.range = range;
        int err = MPG123_OK;
        handle_.reset(mpg123_new(nullptr, &err));
        if (!handle_)
            throw errors::mpg123Failure(err, mpg123_plain_strerror(err),
                                        "Cannot start the MPEG audio decoder");
        mpg123_handle* h = handle_.get();
        // Gapless: the LAME tag's delay and padding are trimmed, so a file we encoded gives
        // back exactly the frames it was made from.
        check(mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0), "set up");
        check(allowEveryRate(h), "set up");
        check(mpg123_replace_reader_handle(h, &RangeInput::read, &RangeInput::seek, nullptr),
              "set up");
        check(mpg123_open_handle(h, &input_), "open");
        int encoding = 0;
        const int formatResult = mpg123_getformat(h, &rate_, &channels_, &encoding);
        if (formatResult == MPG123_DONE || formatResult == MPG123_NEED_MORE)
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": it holds no complete MPEG audio frame");
        if (formatResult == MPG123_ERR && input_.error == 0) {
            // No frame to start from: a stream that only looked like MPEG audio at its start
            // (or to FFmpeg's prober, which goes by the name too).
            const int code = mpg123_errcode(h);
            if (code == MPG123_RESYNC_FAIL || code == MPG123_OUT_OF_SYNC)
                throw Failure(errors::notAudio,
                              "Cannot read " + errors::quoted(path_) +
                                  ": the content is not MPEG audio (no valid frame was found)");
        }
        check(formatResult, "read");
        // An information tag (it carries the encoder delay) declares the length the file was
        // written with; a file cut short since must not pass for a shorter recording.
        long delay = -1;
        mpg123_getstate(h, MPG123_ENC_DELAY, &delay, nullptr);
        const off_t declared = delay >= 0 ? mpg123_length(h) : -1;
        // Counting the frames makes the length exact also without an information header.
        check(mpg123_scan(h), "scan");
        const off_t length = mpg123_length(h);
        if (length < 0)
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": the length of the MPEG audio is unknown");
        if (declared > 0 && length < declared)
            throw Failure(errors::truncated, "The MPEG audio file " + errors::quoted(path_) +
                                                 " is truncated: its information tag declares " +
                                                 std::to_string(declared) +
                                                 " sample frames, but only " +
                                                 std::to_string(length) + " are present");
        // Found here, before any output exists, rather than at the change, with an output
        // half written (and an existing one already replaced).
        const FrameWalk walk = walkFrames(input_, rate_, channels_);
        if (walk.formatChanges)
            throw Failure(errors::formatChanged,
                          "Cannot read " + errors::quoted(path_) +
                              ": the sampling rate or channel count changes inside the stream");
        // More than the largest frame left over, and no tag: the walk stopped at damage.
        constexpr std::int64_t largestFrame = 4096;
        stopsShort_ = walk.end >= 0 &&
                      range.size - walk.end - trailingTagBytes(input_, range.size) > largestFrame;
        length_ = length;
    }

    int channels() const override { return channels_; }
    int sampleRate() const override { return int(rate_); }
    std::int64_t length() const override { return length_; }
    bool stopsShortOfItsInput() const override { return stopsShort_; }

    std::size_t read(std::int16_t* out, std::size_t maxFrames) override {
        // Never past the length the scan counted: with a damaged information tag the decoder
        // can trim less at the end than the count did, and what lies beyond is not counted.
        const auto left = std::size_t(std::max<std::int64_t>(0, length_ - delivered_));
        if (left == 0)
            return 0;
        const std::size_t wanted = std::min(maxFrames, left);
        std::size_t frames = decode(out, wanted);
        if (frames == 0) {
            // The decoder passed over damaged frames that the scan counted: silence stands in
            // for them, so the length holds (as for MPEG audio that FFmpeg reads).
            frames = wanted;
            std::fill_n(out, frames * std::size_t(channels_), std::int16_t(0));
        }
        delivered_ += std::int64_t(frames);
        return frames;
    }

private:
    std::size_t decode(std::int16_t* out, std::size_t maxFrames) {
        const std::size_t frameBytes = sizeof(std::int16_t) * channels_;
        std::size_t done = 0;
        for (;;) {
            const int err = mpg123_read(handle_.get(), out, maxFrames * frameBytes, &done);
            if (err == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
                if (rate != rate_ || channels != channels_)
                    throw Failure(errors::formatChanged,
                                  "Cannot read " + errors::quoted(path_) +
                                      ": the sampling rate or channel count changes inside the "
                                      "stream");
            } else if (err == MPG123_DONE) {
                return done / frameBytes;
            } else if (err != MPG123_OK) {
                // The frames decoded before the damage are delivered; the next call meets the
                // damage again and reports it. They are counted in the length.
                if (done > 0)
                    return done / frameBytes;
                check(err, "decode");
            }
            if (done > 0)
                return done / frameBytes;
        }
    }

    void check(int err, const char* action) {
        if (err == MPG123_OK)
            return;
        if (input_.error != 0)
            throw errors::osFailure(input_.error,
                                    std::string("Cannot ") + action + " " + errors::quoted(path_));
        if (err == MPG123_ERR && handle_)
            err = mpg123_errcode(handle_.get());
        throw errors::mpg123Failure(err, mpg123_plain_strerror(err),
                                    std::string("Cannot ") + action + " " + errors::quoted(path_));
    }

    RangeInput input_; // outlives handle_, which reads through it
    std::string path_;
    handles::Mpg123 handle_;
    long rate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    bool stopsShort_ = false;
    std::int64_t delivered_ = 0;
};

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(int fd, const std::string& path, ByteRange range) {
    return std::make_unique<Mpg123Decoder>(fd, path, range);
}

} // namespace kestrova::codec
