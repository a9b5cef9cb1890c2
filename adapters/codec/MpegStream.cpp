#include "adapters/codec/MpegStream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include "adapters/codec/Errors.h"
#include "codec/Mp3Tables.h"

namespace kestrova::codec::mpeg {

mpg123_ssize_t RangeInput::read(void* user, void* buffer, size_t count) {
    RangeInput& in = *static_cast<RangeInput*>(user);
    const std::int64_t left = std::max<std::int64_t>(0, in.size() - in.position_);
    count = std::size_t(std::min<std::int64_t>(std::int64_t(count), left));
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    const auto prefix = std::int64_t(in.prefix_.size());
    if (in.position_ < prefix) {
        const std::size_t n = std::min(count, std::size_t(prefix - in.position_));
        std::memcpy(out, in.prefix_.data() + in.position_, n);
        done += n;
        in.position_ += std::int64_t(n);
    }
    while (done < count) {
        // Positions in the range from here on.
        const std::int64_t at = in.position_ - prefix;
        const std::int64_t inWindow = at - in.windowStart_;
        if (inWindow >= 0 && inWindow < std::int64_t(in.windowFill_)) {
            const std::size_t n = std::min(count - done, in.windowFill_ - std::size_t(inWindow));
            std::memcpy(out + done, in.window_.data() + inWindow, n);
            done += n;
            in.position_ += std::int64_t(n);
            continue;
        }
        if (count - done >= windowSize) {
            // A large read goes straight to the caller's buffer.
            const std::size_t n =
                readAt(in.fd_, out + done, count - done, in.range_.offset + at, in.error_);
            done += n;
            in.position_ += std::int64_t(n);
            break;
        }
        if (in.window_.empty())
            in.window_.resize(windowSize);
        const std::size_t want =
            std::size_t(std::min<std::int64_t>(std::int64_t(windowSize), in.range_.size - at));
        in.windowStart_ = at;
        in.windowFill_ = readAt(in.fd_, in.window_.data(), want, in.range_.offset + at, in.error_);
        if (in.windowFill_ == 0)
            break;
    }
    if (in.error_ != 0)
        return -1;
    return mpg123_ssize_t(done);
}

off_t RangeInput::seek(void* user, off_t offset, int whence) {
    RangeInput& in = *static_cast<RangeInput*>(user);
    const std::int64_t base = whence == SEEK_CUR   ? in.position_
                              : whence == SEEK_END ? in.size()
                                                   : 0;
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    in.position_ = base + offset;
    return off_t(in.position_);
}

namespace {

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

// What the planning needs to know of one frame.
struct FrameNote {
    std::int64_t offset = 0;
    std::uint32_t header = 0;
    int size = 0;       // bytes, header included
    int mainStart = 0;  // where its Layer III main data starts, from the frame's start
    int reach = 0;      // bytes of the bit reservoir its main data begins back
    bool joined = true; // starts where the frame before it ends
};

constexpr int historySize = 1024; // frames the planning looks back over

// Bytes of side information of a Layer III frame.
int sideInfoBytes(int version, bool mono) {
    if (version == MPG123_1_0)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Reads bits from the start of a byte string, most significant first.
class BitReader {
public:
    BitReader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    unsigned read(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            const unsigned b = byte < size_ ? (bytes_[byte] >> (7 - bit_ % 8)) & 1u : 0u;
            value = (value << 1) | b;
        }
        return value;
    }

    // Whether a read went past the end (and took zeros there).
    bool overran() const { return bit_ > size_ * 8; }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t bit_ = 0;
};

// What a Layer III frame's side information says of its granules: the bits of main data they
// take, and whether every one is coded as silence (no main data, no big values, no scale
// factors, no switched windows).
struct Granules {
    int mainDataBits = 0;
    bool codedSilent = true;
};

Granules readGranules(const unsigned char* side, std::size_t sideBytes, bool lsf, int channels) {
    BitReader bits(side, sideBytes);
    bits.read(lsf ? 8 : 9);
    bits.read(lsf ? channels : (channels == 1 ? 5 : 3));
    if (!lsf)
        bits.read(4 * channels);
    Granules granules;
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const unsigned length = bits.read(12);
            const unsigned bigValues = bits.read(9);
            bits.read(8);
            const unsigned compress = bits.read(lsf ? 9 : 4);
            const unsigned switched = bits.read(1);
            bits.read(22 + (lsf ? 2 : 3));
            granules.mainDataBits += int(length);
            if (length != 0 || bigValues != 0 || compress != 0 || switched != 0)
                granules.codedSilent = false;
        }
    }
    return granules;
}

// Whether a Layer I or II frame codes nothing but silence: every bit allocation is zero, so
// that its decoder reads nothing after them and cannot give the frame up part of the way.
// `frame` holds its first bytes. Free format (whose Layer II allocation table the bit rate
// cannot choose) and a frame cut short count as not silent.
bool allocationsSilent(const unsigned char* frame, std::size_t size, int layer) {
    if (size < 4)
        return false;
    const std::uint32_t header = std::uint32_t(frame[0]) << 24 | std::uint32_t(frame[1]) << 16 |
                                 std::uint32_t(frame[2]) << 8 | frame[3];
    const bool lsf = ((header >> 19) & 1) == 0;
    const std::size_t crc = ((header >> 16) & 1) == 0 ? 2 : 0;
    const int bitrateIndex = (header >> 12) & 15, rateIndex = (header >> 10) & 3;
    const int mode = (header >> 6) & 3, extension = (header >> 4) & 3;
    const int channels = mode == 3 ? 1 : 2;
    if (int(4 - ((header >> 17) & 3)) != layer || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    // Allocation bits of each subband, up to the subband limit: Layer I's, and Layer II's
    // tables (MPEG-1 by bit rate per channel and sampling rate; MPEG-2 and 2.5 one table).
    struct Run {
        int subbands, bits;
    };
    static const std::vector<Run> layer1{{32, 4}};
    static const std::vector<Run> tableA{{11, 4}, {12, 3}, {4, 2}};  // 27 subbands
    static const std::vector<Run> tableB{{11, 4}, {12, 3}, {7, 2}};  // 30
    static const std::vector<Run> tableC{{2, 4}, {6, 3}};            // 8
    static const std::vector<Run> tableD{{2, 4}, {10, 3}};           // 12
    static const std::vector<Run> tableLsf{{4, 4}, {7, 3}, {19, 2}}; // 30
    static const int layer2Kbps[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                     128, 160, 192, 224, 256, 320, 384};
    const std::vector<Run>* table = &layer1;
    if (layer == 2) {
        const int perChannel = layer2Kbps[bitrateIndex] / channels;
        const bool rate48000 = rateIndex == 1, rate32000 = rateIndex == 2;
        table = lsf                ? &tableLsf
                : perChannel <= 48 ? (rate32000 ? &tableD : &tableC)
                : perChannel <= 80 ? &tableA
                : rate48000        ? &tableA
                                   : &tableB;
    }
    // Below the joint stereo bound each channel has its allocations, above it both share one.
    const int bound = mode == 1 ? (extension + 1) * 4 : 32;
    BitReader bits(frame + 4 + crc, size - std::min(size, 4 + crc));
    int subband = 0;
    for (const Run& run : *table)
        for (int i = 0; i < run.subbands; ++i, ++subband)
            for (int ch = 0; ch < (subband < bound ? channels : 1); ++ch)
                if (bits.read(run.bits) != 0)
                    return false;
    return !bits.overran();
}

// Bytes of a Layer III frame with this header; 0 for free format.
int layer3FrameBytes(std::uint32_t header) {
    const int versionBits = (header >> 19) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int bitrateIndex = (header >> 12) & 15, rateIndex = (header >> 10) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || versionBits == 1)
        return 0;
    const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const int rate = mp3::frameSamplingFrequency(version, rateIndex);
    const int kbps = mp3::frameBitrate(version, 3, bitrateIndex);
    const int padding = (header >> 9) & 1;
    return (version == 0 ? 144000 : 72000) * kbps / rate + padding;
}

// Silent Layer III frames that leave `reservoir` as the last bytes of the bit reservoir, for a
// decoder that starts at the frame with header `model`: the same version, rate, mode and CRC,
// the highest bit rate (or the same size for free format), no intensity or mid/side stereo,
// and side information that reads no main data at all, so nothing in them can fail to decode.
// Answers the frames, or nothing when they cannot be made.
std::vector<unsigned char> primerFrames(std::uint32_t model, int modelSize, int version,
                                        const std::vector<unsigned char>& reservoir, int& count) {
    std::uint32_t header = model & ~std::uint32_t(0x30); // no mode extension
    if (((model >> 12) & 15) != 0)
        header = (header & ~std::uint32_t(0xF200)) | 0xE000; // bit rate index 14, no padding
    const int size = ((model >> 12) & 15) != 0 ? layer3FrameBytes(header) : modelSize;
    const bool crc = ((model >> 16) & 1) == 0;
    const bool mono = ((model >> 6) & 3) == 3;
    const int side = sideInfoBytes(version, mono);
    const int start = 4 + (crc ? 2 : 0) + side;
    const int capacity = size - start;
    if (capacity <= 0)
        return {};
    const int total = int(reservoir.size());
    count = std::max(1, (total + capacity - 1) / capacity);
    // The reservoir bytes end the main data of the last frame; zeros come before them.
    std::vector<unsigned char> stream(std::size_t(count) * std::size_t(capacity), 0);
    std::copy(reservoir.begin(), reservoir.end(), stream.end() - total);
    std::vector<unsigned char> frames;
    frames.reserve(std::size_t(count) * std::size_t(size));
    for (int i = 0; i < count; ++i) {
        const std::size_t at = frames.size();
        frames.resize(at + std::size_t(size), 0);
        for (int b = 0; b < 4; ++b)
            frames[at + std::size_t(b)] = static_cast<unsigned char>(header >> (24 - 8 * b));
        // Each frame reaches back for the reservoir bytes that the frames after it still need.
        const int back = std::max(0, total - (count - i) * capacity);
        unsigned char* sideInfo = frames.data() + at + 4 + (crc ? 2 : 0);
        if (version == MPG123_1_0) {
            sideInfo[0] = static_cast<unsigned char>(back >> 1);
            sideInfo[1] = static_cast<unsigned char>((back & 1) << 7);
        } else {
            sideInfo[0] = static_cast<unsigned char>(back);
        }
        std::copy_n(stream.begin() + std::ptrdiff_t(i) * capacity, capacity,
                    frames.begin() + std::ptrdiff_t(at) + start);
    }
    return frames;
}

// Cuts a stream into segments as the walk goes, from the frames it has seen.
class Planner {
public:
    Planner(const SegmentSizes& sizes, int fd, ByteRange range, std::int64_t firstOutputFrame)
        : sizes_(sizes), fd_(fd), range_(range), history_(historySize) {
        plan_.firstOutputFrame = firstOutputFrame;
    }

    void stop(const std::string& reason) {
        if (plan_.sequentialReason.empty())
            plan_.sequentialReason = reason;
    }
    bool stopped() const { return !plan_.sequentialReason.empty(); }

    void add(const mpg123_frameinfo& info, std::uint32_t header, std::int64_t offset,
             const unsigned char* body, std::size_t bodyBytes) {
        const std::int64_t index = plan_.frames++;
        if (stopped())
            return;
        if (index == 0) {
            begin(info, offset);
        } else if (info.version != version_ || info.layer != layer_) {
            stop("the layer or MPEG version changes inside the stream");
            return;
        }
        FrameNote note;
        note.offset = offset;
        note.header = header;
        note.size = info.framesize;
        if (index > 0) {
            const FrameNote& before = at(index - 1);
            note.joined = before.offset + before.size == offset;
        }
        if (layer_ == 3 && !noteMainData(note, index, info, body, bodyBytes))
            return;
        at(index) = note;
        if (index == nextCandidate_)
            tryBoundary(index);
    }

    SegmentPlan finish() {
        if (!stopped()) {
            const std::int64_t minimum =
                sizes_.minimumStream > 0 ? sizes_.minimumStream : 2 * sizes_.frames;
            if (plan_.frames < minimum)
                stop("the stream is short");
            // The last segment keeps more frames than the encoder's padding can cut at the
            // end, so every boundary's checked frames decode in full.
            const std::int64_t tail = std::max<std::int64_t>(16, sizes_.frames / 4);
            while (!plan_.boundaries.empty() && plan_.boundaries.back().frame > plan_.frames - tail)
                plan_.boundaries.pop_back();
            if (plan_.boundaries.empty())
                stop("no frame boundary qualifies");
        }
        if (stopped())
            plan_.boundaries.clear();
        return std::move(plan_);
    }

private:
    FrameNote& at(std::int64_t index) { return history_[std::size_t(index % historySize)]; }

    // The first frame tells what the stream is: its version and layer, which no later frame may
    // change, and the samples of its frames.
    void begin(const mpg123_frameinfo& info, std::int64_t offset) {
        version_ = info.version;
        layer_ = info.layer;
        plan_.layer = info.layer;
        plan_.firstOffset = offset;
        plan_.samplesPerFrame = info.layer == 1                                 ? 384
                                : info.layer == 3 && info.version != MPG123_1_0 ? 576
                                                                                : 1152;
        // A short first segment: the reader gets its first samples soon.
        nextCandidate_ = std::max<std::int64_t>(32, sizes_.frames / 4);
    }

    // Where a Layer III frame's main data starts and how far it reaches back into the bit
    // reservoir, into `note`. Answers false, having stopped the plan, for a frame that a decoder
    // started at another frame could read otherwise than the sequential one.
    bool noteMainData(FrameNote& note, std::int64_t index, const mpg123_frameinfo& info,
                      const unsigned char* body, std::size_t bodyBytes) {
        const bool crc = (info.flags & MPG123_CRC) != 0;
        const std::size_t skip = crc ? 2 : 0;
        const bool lsf = version_ != MPG123_1_0;
        if (bodyBytes < skip + 2) {
            stop("a frame is too short for its side information");
            return false;
        }
        note.reach = lsf ? body[skip] : (body[skip] << 1) | (body[skip + 1] >> 7);
        note.mainStart = 4 + int(skip) + sideInfoBytes(version_, info.mode == MPG123_M_MONO);
        // A frame may reach back only into main data the decoder has read: bytes beyond those
        // hold whatever its buffers held before (nothing, at the start), which no other decoder
        // can give again.
        if (note.reach > available_) {
            stop(index == 0 ? "the stream starts inside the bit reservoir of a longer one"
                            : "a frame reaches further back into the bit reservoir than the "
                              "frames before it hold");
            return false;
        }
        // Nor may its granules run past the frame's end: the decoder then reads on into bytes
        // it has not received, whatever its buffers held.
        const int own = std::max(0, note.size - note.mainStart);
        const std::size_t side = std::size_t(note.mainStart - 4) - skip;
        if (bodyBytes >= skip + side) {
            const int channels = info.mode == MPG123_M_MONO ? 1 : 2;
            const int mainBytes =
                (readGranules(body + skip, side, lsf, channels).mainDataBits + 7) / 8;
            if (mainBytes > note.reach + own) {
                stop("a frame's main data runs past the frame's end");
                return false;
            }
        }
        available_ = own + note.reach;
        return true;
    }

    // The last `count` bytes of main data before frame `index`, or nothing when the history
    // does not reach back to them or a read fails.
    std::optional<std::vector<unsigned char>> reservoirBefore(std::int64_t index, int count) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
        std::size_t missing = std::size_t(count);
        for (std::int64_t j = index - 1; missing > 0; --j) {
            // No reservoir across junk either (see tryBoundary).
            if (j < 0 || index - j >= historySize || !at(j + 1).joined)
                return std::nullopt;
            const FrameNote& note = at(j);
            const std::size_t main = std::size_t(std::max(0, note.size - note.mainStart));
            const std::size_t n = std::min(main, missing);
            int error = 0;
            if (n > 0 &&
                readAt(fd_, bytes.data() + missing - n, n,
                       range_.offset + note.offset + note.size - std::int64_t(n), error) != n)
                return std::nullopt;
            missing -= n;
        }
        return bytes;
    }

    // A segment decoder started at frame f0 (after its primer frames, for Layer III) rebuilds
    // the state the sequential decoder has at the boundary s: the overlap of the hybrid filter
    // bank and the synthesis filter's 16 blocks of history within two frames. Their output is
    // then exact, and the checked frames before s show it. The frames the segment decoder
    // synthesizes before f0 (its primer frames) and the sequential decoder's differ by a whole
    // number of turns of the synthesis filter's ring of 16 blocks of 32 samples: the ring then
    // sits where the sequential decoder's does, and its sums add in the same order. (Off by a
    // turn, the output differs by one in the last bit here and there, which the checked frames
    // would rarely show.) The sequential decoder synthesizes f0 frames before f0, and once more
    // the frames before its first output frame: libmpg123 decodes those as it opens the stream,
    // and again after the scan that counts the frames seeks back to the start, without setting
    // the ring back.
    void tryBoundary(std::int64_t s) {
        nextCandidate_ = s + 8;
        const std::int64_t previous = plan_.boundaries.empty() ? 0 : plan_.boundaries.back().frame;
        const int blocks = plan_.samplesPerFrame / 32;
        const int turn = 16 / std::gcd(16, blocks);
        for (std::int64_t first = s - checkedFrames - 2; first > previous; --first) {
            if (s - first >= historySize - 8)
                return;
            // Junk or a tag between frames inside the warm-up, or just before it: the walk's
            // frame offsets and the segment decoder's could part there, and the sequential
            // decoder, which resynchronises over it, may hold other state after it than a
            // decoder started behind it (found in a damaged free-format stream). The boundary
            // moves on.
            if (!allJoined(first, s))
                return;
            Boundary boundary{s, at(s).offset, first, at(first).offset, {}, 0};
            if (layer_ == 3) {
                const FrameNote& start = at(first);
                auto reservoir = reservoirBefore(first, start.reach);
                if (!reservoir)
                    return;
                boundary.primer = primerFrames(start.header, start.size, version_, *reservoir,
                                               boundary.primerFrames);
                if (boundary.primer.empty())
                    return;
            }
            if ((first + plan_.firstOutputFrame - boundary.primerFrames) % turn != 0)
                continue;
            plan_.boundaries.push_back(std::move(boundary));
            nextCandidate_ = s + sizes_.frames;
            return;
        }
    }

    bool allJoined(std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i <= to; ++i)
            if (!at(i).joined)
                return false;
        return true;
    }

    SegmentSizes sizes_;
    int fd_;
    ByteRange range_;
    SegmentPlan plan_;
    std::vector<FrameNote> history_;
    int version_ = 0;
    int layer_ = 0;
    int available_ = 0; // bytes of main data a decoder holds before the next frame
    std::int64_t nextCandidate_ = 0;
};

} // namespace

bool mayHaveBeenGivenUp(const std::int16_t* samples, std::size_t count, int channels, int layer,
                        int fd, std::int64_t offset) {
    // A decoder gives up at least the rest of a frame: for Layer III a whole granule of 576
    // samples, for Layers I and II at least a block of 32.
    const std::size_t tail =
        std::min(count, std::size_t(layer == 3 ? 576 : 32) * std::size_t(channels));
    for (std::size_t i = count - tail; i < count; ++i)
        if (samples[i] != 0)
            return false;
    std::array<unsigned char, 4 + 2 + 32> start{};
    int error = 0;
    const std::size_t got = readAt(fd, start.data(), start.size(), offset, error);
    if (layer != 3)
        return !allocationsSilent(start.data(), got, layer);
    if (got < 4 + 2 + 9)
        return true;
    const std::uint32_t header = std::uint32_t(start[0]) << 24 | std::uint32_t(start[1]) << 16 |
                                 std::uint32_t(start[2]) << 8 | start[3];
    const bool lsf = ((header >> 19) & 1) == 0;
    const std::size_t crc = ((header >> 16) & 1) == 0 ? 2 : 0;
    const bool mono = ((header >> 6) & 3) == 3;
    const std::size_t side = std::size_t(sideInfoBytes(lsf ? MPG123_2_0 : MPG123_1_0, mono));
    return !readGranules(start.data() + 4 + crc, side, lsf, mono ? 1 : 2).codedSilent;
}

Failure mpg123Failure(int code, mpg123_handle* handle, int inputError, const std::string& what) {
    if (inputError != 0)
        return errors::osFailure(inputError, what);
    if (code == MPG123_ERR && handle)
        code = mpg123_errcode(handle);
    return errors::mpg123Failure(code, mpg123_plain_strerror(code), what);
}

Failure formatChangeFailure(const std::string& path) {
    return Failure(errors::formatChanged,
                   "Cannot read " + errors::quoted(path) +
                       ": the sampling rate or channel count changes inside the stream");
}

int openHandle(handles::Mpg123& handle, RangeInput& input, long flags, long removeFlags) {
    int err = MPG123_OK;
    handle.reset(mpg123_new(nullptr, &err));
    if (!handle)
        return err == MPG123_OK ? MPG123_OUT_OF_MEM : err;
    mpg123_handle* h = handle.get();
    // The tag component reads the ID3v2 tags; libmpg123 only passes over them. Its own parsing
    // of one, which the readers never ask for, takes time that grows with the square of the
    // frames in the tag: 33 s for a tag of 100,000 small frames, on every handle.
    if ((err = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | flags, 0)) !=
            MPG123_OK ||
        (removeFlags != 0 &&
         (err = mpg123_param(h, MPG123_REMOVE_FLAGS, removeFlags, 0)) != MPG123_OK) ||
        (err = allowEveryRate(h)) != MPG123_OK ||
        (err = mpg123_replace_reader_handle(h, &RangeInput::read, &RangeInput::seek, nullptr)) !=
            MPG123_OK ||
        (err = mpg123_open_handle(h, &input)) != MPG123_OK)
        return err;
    return MPG123_OK;
}

FrameWalk walkFrames(int fd, ByteRange range, long rate, int channels, const SegmentSizes& sizes,
                     const StreamStart& start) {
    FrameWalk found;
    RangeInput input(fd, range);
    handles::Mpg123 handle;
    // Without gapless decoding the walk passes over no frame at the start: it numbers frames
    // from the first after an encoder's information frame, as the sequential decoder does.
    if (openHandle(handle, input, 0, MPG123_GAPLESS) != MPG123_OK)
        return found;
    mpg123_handle* h = handle.get();
    Planner planner(sizes, fd, range, start.firstOutputFrame);
    if (sizes.frames <= 0)
        planner.stop("one thread decodes it");
    else if (start.skippedFrames > 0)
        planner.stop("the decoder skips frames at its start");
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
            found.plan = planner.finish();
            return found;
        }
        mpg123_frameinfo info{};
        if (mpg123_info(h, &info) != MPG123_OK) {
            planner.stop("a frame could not be described");
            continue;
        }
        const std::int64_t offset = mpg123_framepos(h);
        end = std::max<std::int64_t>(end, offset + info.framesize);
        unsigned long header = 0;
        unsigned char* body = nullptr;
        size_t bodyBytes = 0;
        if (!planner.stopped() && mpg123_framedata(h, &header, &body, &bodyBytes) != MPG123_OK)
            planner.stop("a frame's data could not be read");
        planner.add(info, std::uint32_t(header), offset, body, bodyBytes);
    }
}

} // namespace kestrova::codec::mpeg
