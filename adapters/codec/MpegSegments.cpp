#include "adapters/codec/MpegSegments.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <utility>

#include "adapters/codec/Errors.h"

namespace kestrova::codec::mpeg {

namespace {

// One step of a digest of numbers, taken in order.
std::uint64_t fold(std::uint64_t digest, std::int64_t value) {
    std::uint64_t x = (digest ^ std::uint64_t(value)) + 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// The digest with the current frame of `h`, which starts at `offset`: where it lies and how
// long the decoder takes it to be.
std::uint64_t foldFrame(std::uint64_t digest, mpg123_handle* h, std::int64_t offset) {
    mpg123_frameinfo info{};
    mpg123_info(h, &info);
    return fold(fold(digest, offset), info.framesize);
}

} // namespace

SequentialStart prepareSequential(mpg123_handle* h) {
    SequentialStart start;
    int encoding = 0;
    start.format = mpg123_getformat(h, &start.rate, &start.channels, &encoding);
    if (start.format != MPG123_OK)
        return start;
    mpg123_getstate(h, MPG123_ENC_DELAY, &start.delay, nullptr);
    if (start.delay >= 0) {
        start.declared = mpg123_length(h);
        start.declaredFrames = mpg123_framelength(h);
    }
    start.scan = mpg123_scan(h);
    if (start.scan == MPG123_OK)
        start.length = mpg123_length(h);
    return start;
}

StandIn prepareStandIn(int fd, ByteRange range) {
    StandIn standIn;
    standIn.input = std::make_unique<RangeInput>(fd, range);
    if (openHandle(standIn.handle, *standIn.input, MPG123_GAPLESS) != MPG123_OK)
        standIn.why = "a decoder like the sequential one could not start";
    else if (const SequentialStart start = prepareSequential(standIn.handle.get());
             start.format != MPG123_OK || start.scan != MPG123_OK)
        standIn.why = "a decoder like the sequential one could not count the frames";
    return standIn;
}

SegmentReader::SegmentReader(Stream stream, handles::Mpg123 sequential,
                             std::unique_ptr<RangeInput> input, std::future<StandIn> standIn,
                             const SegmentPlan& plan, unsigned threads)
    : stream_(std::move(stream)), threads_(std::max(1u, threads)),
      samplesPerFrame_(plan.samplesPerFrame), layer_(plan.layer),
      firstOutputFrame_(plan.firstOutputFrame), frames_(plan.frames),
      sequential_(std::move(sequential)), sequentialInput_(std::move(input)) {
    segments_.resize(plan.boundaries.size() + 1);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        Segment& segment = segments_[i];
        if (i > 0) {
            const Boundary& start = plan.boundaries[i - 1];
            segment.firstFrame = start.frame;
            segment.warmupFrame = start.warmupFrame;
            segment.warmupOffset = start.warmupOffset;
            segment.primer = start.primer;
            segment.primerFrames = start.primerFrames;
        }
        if (i < plan.boundaries.size())
            segment.endFrame = plan.boundaries[i].frame;
    }
    standIn_ = std::thread(
        [this, prepared = std::move(standIn)]() mutable { walkAsSequential(std::move(prepared)); });
    const std::size_t count = std::min<std::size_t>(threads_, segments_.size());
    for (std::size_t i = 0; i < count; ++i)
        workers_.emplace_back([this] { work(); });
}

SegmentReader::~SegmentReader() {
    stop();
}

void SegmentReader::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
    if (standIn_.joinable())
        standIn_.join();
}

void SegmentReader::walkAsSequential(std::future<StandIn> prepared) {
    // Each frame belongs to the segment it lies in and, in its warm-up, to the next one: no
    // warm-up reaches back past the boundary before it.
    std::vector<std::uint64_t> digests(segments_.size(), 0);
    std::string why;
    try {
        StandIn standIn = prepared.valid() ? prepared.get() : StandIn{nullptr, {}, "no stand-in"};
        why = standIn.why;
        mpg123_handle* handle = standIn.handle.get();
        std::size_t segment = 1;
        while (why.empty() && segment < segments_.size()) {
            if (stopping_)
                return;
            // The frame a new format starts counts as any other.
            const int result = mpg123_framebyframe_next(handle);
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break; // the end, or damage the sequential decoder stops at too
            const std::int64_t frame = mpg123_tellframe(handle);
            const std::int64_t offset = mpg123_framepos(handle);
            if (segments_[segment].endFrame >= 0 && frame >= segments_[segment].endFrame) {
                // Past the segment: it can be proven while the walk goes on.
                std::lock_guard guard(lock_);
                while (segments_[segment].endFrame >= 0 && frame >= segments_[segment].endFrame) {
                    segments_[segment].expectedFrames = digests[segment];
                    standInPassed_ = segment++;
                }
                changed_.notify_all();
            }
            for (std::size_t k = segment; k < std::min(segment + 2, segments_.size()); ++k)
                if (frame >= segments_[k].warmupFrame)
                    digests[k] = foldFrame(digests[k], handle, offset);
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    {
        std::lock_guard guard(lock_);
        for (std::size_t k = standInPassed_ + 1; k < segments_.size(); ++k)
            segments_[k].expectedFrames = digests[k];
        standInWhy_ = why;
        standInDone_ = true;
    }
    changed_.notify_all();
}

void SegmentReader::work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock guard(lock_);
            // A bounded number of segments decoded ahead of the reader keeps memory flat.
            changed_.wait(guard, [&] {
                return stopping_ || next_ >= segments_.size() || next_ <= current_ + threads_;
            });
            if (stopping_ || next_ >= segments_.size())
                return;
            index = next_++;
            segments_[index].state = State::Running;
            if (!spare_.empty()) {
                segments_[index].samples = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        decode(index);
    }
}

void SegmentReader::decode(std::size_t index) {
    // Only the reader thread changes a segment's fields other than these, and not while the
    // segment is running; the boundaries never change. The first segment's worker alone
    // touches the sequential decoder until the reader falls back to it, after the workers end.
    Decoded out;
    out.samples = std::move(segments_[index].samples);
    out.samples.clear();
    std::unique_ptr<RangeInput> input; // outlives handle, which reads through it
    handles::Mpg123 handle;
    try {
        mpg123_handle* h =
            index == 0 ? sequential_.get() : openAtWarmUp(index, input, handle, out.why);
        if (!decodeFrames(index, h, out))
            return; // stopping
    } catch (const std::exception& e) {
        out.why = e.what();
    }
    publish(index, std::move(out));
}

// A decoder of its own for a later segment, reading the primer frames and then the stream from
// the segment's warm-up frame.
mpg123_handle* SegmentReader::openAtWarmUp(std::size_t index, std::unique_ptr<RangeInput>& input,
                                           handles::Mpg123& handle, std::string& why) {
    const Segment& segment = segments_[index];
    input = std::make_unique<RangeInput>(stream_.fd,
                                         ByteRange{stream_.range.offset + segment.warmupOffset,
                                                   stream_.range.size - segment.warmupOffset},
                                         segment.primer);
    // A frame that happens to carry an information tag's marker at its start is audio like any
    // other here.
    if (const int err = openHandle(handle, *input, MPG123_IGNORE_INFOFRAME); err != MPG123_OK)
        why = std::string("its decoder could not start: ") + mpg123_plain_strerror(err);
    return handle.get();
}

// Decodes the segment's frames into `out` until its end, a failure or a check that does not
// hold. Answers false when the reader is stopping, with nothing to hand over.
bool SegmentReader::decodeFrames(std::size_t index, mpg123_handle* h, Decoded& out) {
    const Segment& segment = segments_[index];
    const std::size_t frameSamples = std::size_t(samplesPerFrame_) * stream_.channels;
    // The frames the walk found, plus one the walk may have missed at the end.
    const std::int64_t endFrame = segment.endFrame >= 0 ? segment.endFrame : frames_ + 1;
    out.samples.reserve(std::size_t(std::max<std::int64_t>(0, endFrame - segment.firstFrame)) *
                        frameSamples);
    // The primer frames come first: numbered before the warm-up frame, read before its offset.
    const std::int64_t frameBase = index == 0 ? 0 : segment.warmupFrame - segment.primerFrames;
    const std::int64_t offsetBase =
        index == 0 ? 0 : segment.warmupOffset - std::int64_t(segment.primer.size());
    bool first = true;
    while (out.why.empty()) {
        if (stopping_)
            return false;
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            out.formatChanges = rate != stream_.rate || channels != stream_.channels;
            if (out.formatChanges)
                out.why = "the format changes";
            continue;
        }
        if (result == MPG123_DONE) {
            out.done = segment.endFrame < 0;
            if (!out.done)
                out.why = "the stream ends inside the segment";
            break;
        }
        if (result != MPG123_OK) {
            out.failure = result;
            out.why = "a frame could not be decoded";
            break;
        }
        const std::int64_t frame = frameBase + number;
        if (index == 0 && first && number != firstOutputFrame_)
            out.why = "the sequential decoder began at another frame than planned";
        first = false;
        keepFrame(index, h, frame, offsetBase + mpg123_framepos(h),
                  {reinterpret_cast<const std::int16_t*>(audio), bytes / sizeof(std::int16_t)},
                  out);
        if (segment.endFrame >= 0 && frame >= segment.endFrame - 1 && out.why.empty()) {
            out.done = true;
            break;
        }
    }
    return true;
}

// One decoded frame: folded into the segment's digest from the warm-up frame on, its samples
// kept from the segment's first frame on, and those of the frames just before it kept to check
// the previous segment's end against.
void SegmentReader::keepFrame(std::size_t index, mpg123_handle* h, std::int64_t frame,
                              std::int64_t offset, std::span<const std::int16_t> pcm,
                              Decoded& out) {
    const Segment& segment = segments_[index];
    if (index > 0 && frame >= segment.warmupFrame)
        out.frames = foldFrame(out.frames, h, offset);
    if (frame >= segment.firstFrame) {
        if (index > 0 && pcm.size() != std::size_t(samplesPerFrame_) * stream_.channels)
            out.why = "a frame decoded to another number of samples";
        if (!out.givenUp)
            out.givenUp = mayHaveBeenGivenUp(pcm.data(), pcm.size(), stream_.channels, layer_,
                                             stream_.fd, stream_.range.offset + offset);
        out.samples.insert(out.samples.end(), pcm.begin(), pcm.end());
        std::rotate(out.recent.begin(), out.recent.begin() + 1, out.recent.end());
        out.recent.back() = pcm.size();
    } else if (frame >= segment.firstFrame - checkedFrames) {
        out.checked.insert(out.checked.end(), pcm.begin(), pcm.end());
    }
}

// Hands the worker's findings to the reader.
void SegmentReader::publish(std::size_t index, Decoded out) {
    {
        std::lock_guard guard(lock_);
        Segment& target = segments_[index];
        target.samples = std::move(out.samples);
        target.checked = std::move(out.checked);
        target.tailSamples = 0;
        for (std::size_t n : out.recent)
            target.tailSamples += n;
        target.frames = out.frames;
        target.failure = out.failure;
        target.formatChanges = out.formatChanges;
        target.why = std::move(out.why);
        target.givenUp = out.givenUp;
        target.state = out.done && target.why.empty() ? State::Done : State::Failed;
    }
    changed_.notify_all();
}

std::size_t SegmentReader::read(std::int16_t* out, std::size_t maxFrames) {
    for (;;) {
        if (fallback_)
            return readContinuation(out, maxFrames);
        std::unique_lock guard(lock_);
        Segment& segment = segments_[current_];
        changed_.wait(
            guard, [&] { return segment.state == State::Done || segment.state == State::Failed; });
        if (cursor_ < segment.samples.size()) {
            guard.unlock();
            return deliver(out, maxFrames);
        }
        // The last segment, read to its end, ends the stream.
        if (segment.state == State::Done && current_ + 1 == segments_.size())
            return 0;
        const std::string reason = whyContinueSequentially(guard);
        if (!reason.empty()) {
            guard.unlock();
            continueSequentially(reason);
            continue;
        }
        moveToNext();
        guard.unlock();
        changed_.notify_all();
    }
}

// The current segment's next samples. Nothing else touches a finished segment's samples.
std::size_t SegmentReader::deliver(std::int16_t* out, std::size_t maxFrames) {
    const std::size_t channels = std::size_t(stream_.channels);
    const std::vector<std::int16_t>& samples = segments_[current_].samples;
    const std::size_t n = std::min(maxFrames * channels, samples.size() - cursor_);
    std::memcpy(out, samples.data() + cursor_, n * sizeof(std::int16_t));
    cursor_ += n;
    if (current_ > 0)
        laterSamples_ += n;
    return n / channels;
}

// Why the reader cannot go on from the current segment, read to its end, to the next one, so
// that the sequential decoder decodes the rest; empty when it can. `guard` holds the lock.
std::string SegmentReader::whyContinueSequentially(std::unique_lock<std::mutex>& guard) {
    const Segment& segment = segments_[current_];
    // Only the first segment is read after failing: its decoder is the sequential one.
    if (segment.state == State::Failed)
        return "the first segment's decoder stopped: " + segment.why;
    // The synthesis filter's ring may have turned out of step with the next segment's decoder
    // here, which never met the frame: the samples would not show it.
    if (segment.givenUp)
        return "segment " + std::to_string(current_) + ": a frame may have been decoded in part";
    return whyNextUnproven(guard);
}

// Waits until the next segment is decoded and the stand-in has walked past the current one, and
// answers why the next segment is not proven to read the stream as the sequential decoder does;
// empty when it is. `guard` holds the lock.
std::string SegmentReader::whyNextUnproven(std::unique_lock<std::mutex>& guard) {
    const Segment& segment = segments_[current_];
    const Segment& following = segments_[current_ + 1];
    changed_.wait(guard, [&] {
        return (following.state == State::Done || following.state == State::Failed) &&
               (standInDone_ || standInPassed_ > current_);
    });
    if (following.state == State::Failed)
        return "segment " + std::to_string(current_ + 1) + ": " + following.why;
    if (standInDone_ && !standInWhy_.empty())
        return standInWhy_;
    // A frame where the sequential decoder finds none, or of another length, one missing or one
    // more: the segment's decoder read the stream otherwise, whatever its samples show so far.
    if (following.frames != following.expectedFrames)
        return "segment " + std::to_string(current_ + 1) +
               ": its frames lie elsewhere, or end elsewhere, than the sequential decoder "
               "finds them";
    if (following.checked.size() != segment.tailSamples ||
        !std::equal(following.checked.begin(), following.checked.end(),
                    segment.samples.end() - std::ptrdiff_t(segment.tailSamples)))
        return "segment " + std::to_string(current_ + 1) +
               ": its checked frames differ from the segment before";
    return {};
}

// On from the current segment, read to its end, to the next, with the lock held; its samples'
// buffer is kept for a later segment.
void SegmentReader::moveToNext() {
    Segment& segment = segments_[current_];
    if (spare_.size() <= threads_)
        spare_.push_back(std::move(segment.samples));
    segment.samples = {};
    ++current_;
    cursor_ = 0;
}

void SegmentReader::continueSequentially(const std::string& reason) {
    stop();
    const Segment& segment = segments_[current_];
    fallback_ = std::make_unique<Continuation>();
    fallback_->input = std::move(sequentialInput_);
    fallback_->handle = std::move(sequential_);
    // Only the first segment is read after failing: its decoder is the sequential one.
    fallback_->failure = segment.state == State::Failed ? segment.failure : 0;
    fallback_->formatChanges = segment.state == State::Failed && segment.formatChanges;
    fallback_->skip = laterSamples_;
    fallbackReason_ = reason;
    segments_.clear();
}

std::size_t SegmentReader::readContinuation(std::int16_t* out, std::size_t maxFrames) {
    Continuation& c = *fallback_;
    if (!c.handle)
        return 0;
    if (std::exchange(c.formatChanges, false))
        throw formatChangeFailure(stream_.path);
    if (c.failure != 0) {
        const int code = std::exchange(c.failure, 0);
        fail(code, c.handle.get(), c.input ? c.input->error() : 0);
    }
    const std::size_t channels = std::size_t(stream_.channels);
    while (c.cursor == c.pending.size()) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(c.handle.get(), &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channelCount = 0, encoding = 0;
            mpg123_getformat(c.handle.get(), &rate, &channelCount, &encoding);
            if (rate != stream_.rate || channelCount != stream_.channels)
                throw formatChangeFailure(stream_.path);
            continue;
        }
        if (result == MPG123_DONE)
            return 0;
        if (result != MPG123_OK)
            fail(result, c.handle.get(), c.input->error());
        const auto* pcm = reinterpret_cast<const std::int16_t*>(audio);
        c.pending.assign(pcm, pcm + bytes / sizeof(std::int16_t));
        // The samples the later segments delivered come again first.
        c.cursor = std::min(c.skip, c.pending.size());
        c.skip -= c.cursor;
    }
    const std::size_t n = std::min(maxFrames * channels, c.pending.size() - c.cursor);
    std::memcpy(out, c.pending.data() + c.cursor, n * sizeof(std::int16_t));
    c.cursor += n;
    return n / channels;
}

void SegmentReader::fail(int code, mpg123_handle* handle, int inputError) {
    throw mpg123Failure(code, handle, inputError, "Cannot decode " + errors::quoted(stream_.path));
}

} // namespace kestrova::codec::mpeg
