#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "adapters/codec/MpegStream.h"

namespace kestrova::codec::mpeg {

// What the sequential decoder does once opened, before it decodes: its format, the encoder
// delay, the lengths an information tag declares, and the scan that counts the frames, then
// the length. Where a decoder finds frames depends on what it learnt before (the size of a
// free-format frame, first of all, which the scan may have learnt further on): a decoder
// prepared the same way finds them where the sequential decoder does. Stops after a format
// that cannot be read.
struct SequentialStart {
    int format = MPG123_OK;
    long rate = 0;
    int channels = 0;
    long delay = -1;           // the encoder delay, -1 without an information tag
    off_t declared = -1;       // samples, with an information tag
    off_t declaredFrames = -1; // frames, likewise
    int scan = MPG123_ERR;
    off_t length = -1;
};
SequentialStart prepareSequential(mpg123_handle* h);

// A decoder opened on the stream's range and prepared as the sequential decoder is (see
// prepareSequential): the segment reader's stand-in for it. `why` says what failed, if anything.
struct StandIn {
    std::unique_ptr<RangeInput> input; // outlives handle, which reads through it
    handles::Mpg123 handle;
    std::string why;
};
StandIn prepareStandIn(int fd, ByteRange range);

// Decodes one MPEG audio stream in segments on worker threads and hands the samples out in
// order, equal to what the sequential decoder gives, sample for sample.
//
// The first segment is decoded by the sequential decoder itself (which trims the encoder delay);
// every later one by a decoder of its own started a few frames before it (see Boundary). A
// segment's samples go out only when its decoder is proven to read the stream as the
// sequential decoder does: the frames it decoded just before the segment gave the samples the
// segment before gave for them (its state), and it found its frames where the sequential
// decoder finds them and as long, none missing and none more (its parse: a decoder learns
// things as it goes, the size of a free-format frame first of all, which no sample shows until
// they lead it elsewhere). Where the sequential decoder finds them, a stand-in prepared as it
// was walks on a thread of its own, parsing the frames without decoding them. From the first
// segment that cannot be proven, or that met anything a later decoder cannot know of (a frame
// given up part of the way), the sequential decoder, which waits where the first segment ends,
// decodes the rest of the stream on the reading thread: the frames already delivered once
// more, without delivering them, then on.
class SegmentReader {
public:
    struct Stream {
        int fd = -1; // borrowed
        ByteRange range;
        std::string path; // for messages
        long rate = 0;
        int channels = 0;
    };

    // Takes the sequential decoder, prepared (see prepareSequential) and positioned at the
    // first frame, its input, and its stand-in, as it becomes ready.
    SegmentReader(Stream stream, handles::Mpg123 sequential, std::unique_ptr<RangeInput> input,
                  std::future<StandIn> standIn, const SegmentPlan& plan, unsigned threads);
    ~SegmentReader();
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    // Up to maxFrames frames into out; 0 at the end of the stream. Throws Failure.
    std::size_t read(std::int16_t* out, std::size_t maxFrames);

    // Whether the rest of the stream is decoded on the reading thread, and why (for tests
    // and the benchmark's notes).
    bool sequentialNow() const { return fallback_ != nullptr; }
    const std::string& sequentialReason() const { return fallbackReason_; }

private:
    enum class State { Waiting, Running, Done, Failed };

    struct Segment {
        std::int64_t firstFrame = 0;
        std::int64_t warmupFrame = 0;
        std::int64_t warmupOffset = 0;
        std::vector<unsigned char> primer; // frames its decoder reads first (see Boundary)
        int primerFrames = 0;
        std::int64_t endFrame = -1; // -1: to the end of the stream
        // Digests of its frames from the warm-up frame on, in order, each where it starts and
        // how long it is: as its decoder found them, and as the sequential decoder finds them
        // (the stand-in's).
        std::uint64_t frames = 0;
        std::uint64_t expectedFrames = 0;
        State state = State::Waiting;
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> checked; // samples of the frames before firstFrame
        std::size_t tailSamples = 0;       // samples of the last checked-size frames
        int failure = 0;                   // libmpg123's code for a failed segment, if any
        bool formatChanges = false;        // a failed segment met another rate or channel count
        bool givenUp = false; // a frame of its own may have been decoded in part (see MpegStream.h)
        std::string why;      // what went wrong, for a failed segment
    };

    // The sequential decoder, going on with the stream on the reading thread.
    struct Continuation {
        std::unique_ptr<RangeInput> input;
        handles::Mpg123 handle;
        std::vector<std::int16_t> pending;
        std::size_t cursor = 0;
        std::size_t skip = 0; // samples to decode again without delivering them
        // To report before decoding anything more: libmpg123's failure, or a format change
        // the first segment's decoder met (libmpg123 tells it once).
        int failure = 0;
        bool formatChanges = false;
    };

    // What a worker found in its segment, handed to the reader in one step.
    struct Decoded {
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> checked;
        std::array<std::size_t, checkedFrames> recent{}; // samples of the last frames
        std::uint64_t frames = 0;
        int failure = 0;
        bool formatChanges = false;
        bool givenUp = false;
        bool done = false;
        std::string why;
    };

    void work();
    void walkAsSequential(std::future<StandIn> prepared);
    void stop();
    void decode(std::size_t index);
    mpg123_handle* openAtWarmUp(std::size_t index, std::unique_ptr<RangeInput>& input,
                                handles::Mpg123& handle, std::string& why);
    bool decodeFrames(std::size_t index, mpg123_handle* h, Decoded& out);
    void keepFrame(std::size_t index, mpg123_handle* h, std::int64_t frame, std::int64_t offset,
                   std::span<const std::int16_t> pcm, Decoded& out);
    void publish(std::size_t index, Decoded out);
    std::size_t deliver(std::int16_t* out, std::size_t maxFrames);
    std::string whyContinueSequentially(std::unique_lock<std::mutex>& guard);
    std::string whyNextUnproven(std::unique_lock<std::mutex>& guard);
    void moveToNext();
    void continueSequentially(const std::string& reason);
    std::size_t readContinuation(std::int16_t* out, std::size_t maxFrames);
    [[noreturn]] void fail(int code, mpg123_handle* handle, int inputError);

    Stream stream_;
    unsigned threads_;
    int samplesPerFrame_;
    int layer_;
    std::int64_t firstOutputFrame_;
    std::int64_t frames_;
    std::vector<Segment> segments_;
    // The first segment's worker decodes with it; then it waits for a fallback.
    handles::Mpg123 sequential_;
    std::unique_ptr<RangeInput> sequentialInput_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> stopping_ = false;
    std::size_t next_ = 0;         // the next segment a worker takes
    std::size_t current_ = 0;      // the segment being read
    std::size_t cursor_ = 0;       // samples of it already read
    std::size_t laterSamples_ = 0; // samples read from the segments after the first
    std::vector<std::thread> workers_;
    std::thread standIn_;
    std::size_t standInPassed_ = 0; // the last segment whose frames it walked past
    bool standInDone_ = false;
    std::string standInWhy_; // why it could not walk the stream, if it could not
    // Sample buffers of segments already read, for the next ones: no fresh pages for each.
    std::vector<std::vector<std::int16_t>> spare_;

    std::unique_ptr<Continuation> fallback_;
    std::string fallbackReason_;
};

} // namespace kestrova::codec::mpeg
