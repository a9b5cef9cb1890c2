#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <mpg123.h>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Handles.h"
#include "common/Failure.h"

// What the MPEG audio reader shares between its sequential decoder and the segment decoders
// that read one stream on several threads: buffered input through libmpg123's reader
// callbacks, handle set-up, and one walk over the frame headers that finds where a stream can
// be cut into segments whose decoded output joins exactly.
namespace kestrova::codec::mpeg {

// A stretch of the file as libmpg123 reads it: the whole file, the data chunk of a WAV file
// around MPEG audio, or the rest of either from one frame on. libmpg123 asks for a few bytes at
// a time (a header, then the frame's body); a window of the file serves those from memory.
class RangeInput {
public:
    // The descriptor is borrowed: it outlives the input. pread leaves no shared position, so
    // inputs on several threads can share one. `prefix` is read before the range.
    RangeInput(int fd, ByteRange range, std::vector<unsigned char> prefix = {})
        : fd_(fd), range_(range), prefix_(std::move(prefix)) {}

    int error() const { return error_; }

    static mpg123_ssize_t read(void* user, void* buffer, size_t count);
    static off_t seek(void* user, off_t offset, int whence);

private:
    static constexpr std::size_t windowSize = 64 * 1024;

    std::int64_t size() const { return std::int64_t(prefix_.size()) + range_.size; }

    int fd_;
    ByteRange range_;
    std::vector<unsigned char> prefix_;
    std::int64_t position_ = 0; // within the prefix and the range
    int error_ = 0;             // errno of a failed read, reported by the decoder
    std::vector<unsigned char> window_;
    std::int64_t windowStart_ = 0; // within the range
    std::size_t windowFill_ = 0;
};

// A handle that reads `input` as 16-bit samples at the stream's own rate and channel count.
// `flags` are added to MPG123_QUIET, `removeFlags` taken from libmpg123's defaults. Answers the
// first error's code; `handle` is then empty or unopened.
int openHandle(handles::Mpg123& handle, RangeInput& input, long flags, long removeFlags = 0);

// libmpg123's failure `code` (MPG123_ERR: the handle's own), or the read error of its input
// when there is one, as the Failure "<what>: ...".
Failure mpg123Failure(int code, mpg123_handle* handle, int inputError, const std::string& what);

// A stream whose sampling rate or channel count changes inside it.
Failure formatChangeFailure(const std::string& path);

// Where a segment starts and where its decoder starts, a few frames earlier, to rebuild the
// state the frames of the segment decode from. Frames are numbered as the sequential decoder
// counts them (the information frame of an encoder does not count); offsets are within the
// stream's range.
//
// A Layer III decoder started inside a stream would take its first frames' bit reservoir from
// buffers it never filled: what it decodes from those bytes is undefined, and it may give up a
// granule without running the synthesis filter, whose ring of blocks then turns out of step.
// So the segment decoder first reads `primer`: frames made here (silent, no audio data) that
// carry exactly the reservoir bytes the warm-up frame reaches back for. Every frame it decodes
// after them reads the bytes the sequential decoder reads.
struct Boundary {
    std::int64_t frame = 0;
    std::int64_t offset = 0;
    std::int64_t warmupFrame = 0;
    std::int64_t warmupOffset = 0;
    std::vector<unsigned char> primer; // whole frames, read before the warm-up frame
    int primerFrames = 0;
};

// Segments of a stream that decode alone: boundaries in increasing order. Empty when the
// stream decodes sequentially only; `sequentialReason` then says why.
struct SegmentPlan {
    std::int64_t frames = 0;          // frames the walk found
    int samplesPerFrame = 0;          // the same for every frame, when there are boundaries
    int layer = 0;                    // likewise
    std::int64_t firstOffset = 0;     // where the first frame starts
    std::vector<Boundary> boundaries; // each starts a segment after the first
    std::string sequentialReason;
    std::int64_t firstOutputFrame = 0; // as in StreamStart
};

// Whether a decoded frame may have been given up by the decoder part of the way: libmpg123 then
// fills the rest of its output with silence without running the synthesis filter, whose ring
// of blocks is then out of step with a decoder that did not meet the frame. Such a frame ends in
// silence (for Layer III, a whole granule of it; for Layers I and II a block of 32 samples); a
// frame coded as silence (every Layer III granule, or every Layer I or II allocation) cannot
// have been given up.
// The frame starts at `offset` of the file `fd`.
bool mayHaveBeenGivenUp(const std::int16_t* samples, std::size_t count, int channels, int layer,
                        int fd, std::int64_t offset);

// Frames before a boundary whose output the segment decoder compares with the output of the
// segment before: equal samples show the two decoders in step.
inline constexpr int checkedFrames = 2;

// Wanted segment length, in frames, and the fewest frames a stream needs before it is cut.
struct SegmentSizes {
    std::int64_t frames = 512;
    std::int64_t minimumStream = 0; // 0: two segments
};

// What one pass over the frame headers of a stream finds; nothing is decoded.
struct FrameWalk {
    // A frame has another rate or channel count than given (two streams joined into one file).
    bool formatChanges = false;
    // Where the last frame found ends, from the start of the stream; -1 when the walk could
    // not start.
    std::int64_t end = -1;
    SegmentPlan plan;
};

// How the sequential decoder begins a stream with an encoder delay (gapless decoding): the
// first frame it outputs, and how many frames before it it parses without decoding them (a
// delay longer than the frames it decodes ahead of the first sample it keeps).
struct StreamStart {
    std::int64_t firstOutputFrame = 0;
    std::int64_t skippedFrames = 0;
};

// Walks the frames of the stream in `range`. With `sizes.frames` > 0 it also plans segments;
// not when the sequential decoder passes over frames at the start.
FrameWalk walkFrames(int fd, ByteRange range, long rate, int channels, const SegmentSizes& sizes,
                     const StreamStart& start);

} // namespace kestrova::codec::mpeg
