#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <utility>

#include <unistd.h>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"
#include "adapters/codec/MpegSegments.h"
#include "adapters/codec/MpegStream.h"

namespace kestrova::codec {

namespace {

// Tags that may follow the last frame: ID3v1 (128 bytes, "TAG") and APEv2 (its footer,
// "APETAGEX", says its size), in either order. Answers the bytes they take at `streamEnd`.
std::int64_t trailingTagBytes(int fd, ByteRange range, std::int64_t streamEnd) {
    std::int64_t tags = 0;
    for (int round = 0; round < 2; ++round) {
        const std::int64_t at = streamEnd - tags;
        std::array<unsigned char, 32> footer{};
        int error = 0;
        if (at >= 128 && readAt(fd, footer.data(), 3, range.offset + at - 128, error) == 3 &&
            std::memcmp(footer.data(), "TAG", 3) == 0) {
            tags += 128;
            continue;
        }
        if (at >= 32 && readAt(fd, footer.data(), 32, range.offset + at - 32, error) == 32 &&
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

// Whether the walk, which ended at `walkEnd` (-1: nowhere), stopped at damage: more than the
// largest frame is left over after it, and no tag.
bool stopsAtDamage(int fd, ByteRange range, std::int64_t walkEnd) {
    constexpr std::int64_t largestFrame = 4096;
    return walkEnd >= 0 &&
           range.size - walkEnd - trailingTagBytes(fd, range, range.size) > largestFrame;
}

// How the sequential decoder begins the stream, by libmpg123's rules for gapless decoding: with
// an encoder delay (from the information tag) it outputs first the frame that holds the first
// sample it keeps, decodes up to `ahead` frames before that one and discards their output, and
// parses the frames before those without decoding them.
mpeg::StreamStart streamStart(mpg123_handle* h, long delay) {
    if (delay < 0)
        return {};
    constexpr long decoderDelay = 529; // samples of the synthesis filter bank's own delay
    mpg123_frameinfo info{};
    const int spf = mpg123_spf(h);
    long preframes = 0;
    double unused = 0;
    if (spf <= 0 || mpg123_info(h, &info) != MPG123_OK ||
        mpg123_getparam(h, MPG123_PREFRAMES, &preframes, &unused) != MPG123_OK)
        return {0, 1}; // not known: taken as skipping
    const long ahead = info.layer == 3 ? std::max(1L, preframes) : std::min(2L, preframes);
    const std::int64_t first = (delay + decoderDelay) / spf;
    return {first, std::max<std::int64_t>(0, first - ahead)};
}

class Mpg123Decoder : public Decoder {
public:
    Mpg123Decoder(int fd, const std::string& path, ByteRange range, const DecodeOptions& options)
        : fd_(fd), path_(path) {
        openSequential(range);
        const mpeg::SequentialStart start = mpeg::prepareSequential(handle_.get());
        rate_ = start.rate;
        channels_ = start.channels;
        checkFormat(start.format);
        checkLength(start);
        // The segment reader's stand-in for this decoder, prepared as it was, counts the frames
        // on another core while the walk below goes over them.
        std::future<mpeg::StandIn> standIn;
        if (options.threads > 1 && options.segmentFrames > 0)
            standIn = std::async(std::launch::async, mpeg::prepareStandIn, fd_.get(), range);
        const mpeg::FrameWalk walk = walkStream(range, options, start.delay);
        stopsShort_ = stopsAtDamage(fd_.get(), range, walk.end);
        length_ = start.length;
        plan_ = walk.plan;
        chooseRoute(range, start.declaredFrames);
        if (plan_.boundaries.empty())
            return;
        segments_ = std::make_unique<mpeg::SegmentReader>(
            mpeg::SegmentReader::Stream{fd_.get(), range, path_, rate_, channels_},
            std::move(handle_), std::move(input_), std::move(standIn), plan_, options.threads);
    }

    ~Mpg123Decoder() override {
        // The segment decoders read the descriptor until they stop.
        segments_.reset();
    }

    int channels() const override { return channels_; }
    int sampleRate() const override { return int(rate_); }
    std::int64_t length() const override { return length_; }
    bool stopsShortOfItsInput() const override { return stopsShort_; }
    Route route() const override {
        Route route;
        route.segments = plan_.boundaries.size() + 1;
        route.sequentialReason = plan_.sequentialReason;
        if (segments_ && segments_->sequentialNow())
            route.sequentialReason = segments_->sequentialReason();
        return route;
    }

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
    // The sequential decoder, on the range. Gapless: the LAME tag's delay and padding are
    // trimmed, so a file we encoded gives back exactly the frames it was made from.
    void openSequential(ByteRange range) {
        input_ = std::make_unique<mpeg::RangeInput>(fd_.get(), range);
        const int opened = mpeg::openHandle(handle_, *input_, MPG123_GAPLESS);
        if (!handle_)
            throw errors::mpg123Failure(opened, mpg123_plain_strerror(opened),
                                        "Cannot start the MPEG audio decoder");
        check(opened, "open");
    }

    // What finding the stream's format answered: a stream without a frame to start from is
    // told in plain words.
    void checkFormat(int format) {
        if (format == MPG123_DONE || format == MPG123_NEED_MORE)
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": it holds no complete MPEG audio frame");
        if (format == MPG123_ERR && input_->error() == 0) {
            // No frame to start from: a stream that only looked like MPEG audio at its start
            // (or to FFmpeg's prober, which goes by the name too).
            const int code = mpg123_errcode(handle_.get());
            if (code == MPG123_RESYNC_FAIL || code == MPG123_OUT_OF_SYNC)
                throw Failure(errors::notAudio,
                              "Cannot read " + errors::quoted(path_) +
                                  ": the content is not MPEG audio (no valid frame was found)");
        }
        check(format, "read");
    }

    // Counting the frames makes the length exact also without an information header. An
    // information tag (it carries the encoder delay) declares the length the file was written
    // with; a file cut short since must not pass for a shorter recording.
    void checkLength(const mpeg::SequentialStart& start) {
        check(start.scan, "scan");
        if (start.length < 0)
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": the length of the MPEG audio is unknown");
        if (start.declared > 0 && start.length < start.declared)
            throw Failure(errors::truncated, "The MPEG audio file " + errors::quoted(path_) +
                                                 " is truncated: its information tag declares " +
                                                 std::to_string(start.declared) +
                                                 " sample frames, but only " +
                                                 std::to_string(start.length) + " are present");
    }

    // The walk over the stream's frames, which plans its segments.
    mpeg::FrameWalk walkStream(ByteRange range, const DecodeOptions& options, long delay) {
        mpeg::SegmentSizes sizes;
        sizes.frames = options.threads > 1 ? options.segmentFrames : 0;
        sizes.minimumStream = options.minimumFrames;
        mpeg::FrameWalk walk = mpeg::walkFrames(fd_.get(), range, rate_, channels_, sizes,
                                                streamStart(handle_.get(), delay));
        // Found here, before any output exists, rather than at the change, with an output
        // half written (and an existing one already replaced).
        if (walk.formatChanges)
            throw mpeg::formatChangeFailure(path_);
        return walk;
    }

    // Whether the stream is decoded on one thread after all, though the walk found boundaries,
    // and why; the plan keeps them only where it is not.
    void chooseRoute(ByteRange range, off_t declaredFrames) {
        if (!plan_.boundaries.empty()) {
            if (stopsShort_)
                plan_.sequentialReason = "the stream stops short of its input";
            // Frames past those the tag counts make libmpg123 take the rest for another stream
            // joined on, and decode it otherwise than a decoder that never read the tag.
            else if (declaredFrames > 0 && plan_.frames > declaredFrames)
                plan_.sequentialReason = "the stream runs on past the frames its information "
                                         "tag counts";
            else if (startGivenUp(range))
                plan_.sequentialReason =
                    "a frame before the first sample may have been decoded in part";
        }
        if (!plan_.sequentialReason.empty())
            plan_.boundaries.clear();
    }

    std::size_t decode(std::int16_t* out, std::size_t maxFrames) {
        if (segments_)
            return segments_->read(out, maxFrames);
        if (std::exchange(formatChanges_, false))
            throw mpeg::formatChangeFailure(path_);
        if (const int err = std::exchange(damage_, MPG123_OK); err != MPG123_OK)
            check(err, "decode");
        const std::size_t frameBytes = sizeof(std::int16_t) * channels_;
        std::size_t done = 0;
        for (;;) {
            const int err = mpg123_read(handle_.get(), out, maxFrames * frameBytes, &done);
            if (err == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
                // As at damage, the frames decoded before the change are delivered first, the
                // next call reports it.
                if ((rate != rate_ || channels != channels_) && done > 0) {
                    formatChanges_ = true;
                    return done / frameBytes;
                }
                if (rate != rate_ || channels != channels_)
                    throw mpeg::formatChangeFailure(path_);
            } else if (err == MPG123_DONE) {
                return done / frameBytes;
            } else if (err != MPG123_OK) {
                // The frames decoded before the damage are delivered (they are counted in the
                // length) and the next call reports it, which libmpg123 itself may not do
                // again: the failure comes after the same frame whatever the sizes of the
                // reads, as in the segment reader.
                if (done > 0) {
                    damage_ = err;
                    return done / frameBytes;
                }
                check(err, "decode");
            }
            if (done > 0)
                return done / frameBytes;
        }
    }

    // The frames the sequential decoder decodes before its first output frame: when it gave one
    // up, its synthesis filter is out of step with every segment decoder (see MpegStream.h).
    // Decoded here once more, from the first frame, which reaches back for no reservoir.
    bool startGivenUp(ByteRange range) {
        if (plan_.firstOutputFrame <= 0)
            return false;
        mpeg::RangeInput input(
            fd_.get(), ByteRange{range.offset + plan_.firstOffset, range.size - plan_.firstOffset});
        handles::Mpg123 handle;
        if (mpeg::openHandle(handle, input, MPG123_IGNORE_INFOFRAME, MPG123_GAPLESS) != MPG123_OK)
            return true;
        for (std::int64_t n = 0; n < plan_.firstOutputFrame;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(handle.get(), &number, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK)
                return true;
            const std::int64_t offset = plan_.firstOffset + mpg123_framepos(handle.get());
            if (mpeg::mayHaveBeenGivenUp(reinterpret_cast<const std::int16_t*>(audio),
                                         bytes / sizeof(std::int16_t), channels_, plan_.layer,
                                         fd_.get(), range.offset + offset))
                return true;
            ++n;
        }
        return false;
    }

    void check(int err, const char* action) {
        if (err == MPG123_OK)
            return;
        throw mpeg::mpg123Failure(err, handle_.get(), input_ ? input_->error() : 0,
                                  std::string("Cannot ") + action + " " + errors::quoted(path_));
    }

    handles::Fd fd_;
    std::unique_ptr<mpeg::RangeInput> input_; // outlives handle_, which reads through it
    std::string path_;
    handles::Mpg123 handle_;
    mpeg::SegmentPlan plan_;
    std::unique_ptr<mpeg::SegmentReader> segments_; // takes handle_ and input_ when made
    long rate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    bool stopsShort_ = false;
    // Found by the last read, to be reported by the next: a change of format, libmpg123's failure.
    bool formatChanges_ = false;
    int damage_ = MPG123_OK;
    std::int64_t delivered_ = 0;
};

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(int fd, const std::string& path, ByteRange range,
                                           const DecodeOptions& options) {
    return std::make_unique<Mpg123Decoder>(fd, path, range, options);
}

} // namespace kestrova::codec
