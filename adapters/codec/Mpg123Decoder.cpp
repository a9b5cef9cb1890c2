#include <algorithm>
#include <cerrno>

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
        check(mpg123_format_none(h), "set up");
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            check(mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16),
                  "set up");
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
        length_ = length;
    }

    int channels() const override { return channels_; }
    int sampleRate() const override { return int(rate_); }
    std::int64_t length() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t maxFrames) override {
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
                check(err, "decode");
            }
            if (done > 0)
                return done / frameBytes;
        }
    }

private:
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
};

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(int fd, const std::string& path, ByteRange range) {
    return std::make_unique<Mpg123Decoder>(fd, path, range);
}

} // namespace kestrova::codec
