#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapters/codec/ChannelConverter.h"
#include "adapters/codec/Encoder.h"
#include "adapters/codec/Errors.h"

namespace kestrova::codec {

void Encoder::setInputFormat(int sampleRate, int channels) {
    if (sampleRate == rate_ && channels == channels_)
        return;
    if (started_ || carried_ > 0)
        throw Failure(errors::formatLocked, "Cannot change the format of " + errors::quoted(path_) +
                                                ": samples were already written in another format");
    const int oldRate = rate_, oldChannels = channels_;
    rate_ = sampleRate;
    channels_ = channels;
    try {
        prepare();
    } catch (...) {
        rate_ = oldRate;
        channels_ = oldChannels;
        throw;
    }
}

void Encoder::write(std::span<const std::int16_t> samples) {
    startOnce();
    const std::size_t channels = std::size_t(channels_);
    if (carried_ > 0) {
        while (carried_ < channels && !samples.empty()) {
            carry_[carried_++] = samples.front();
            samples = samples.subspan(1);
        }
        if (carried_ < channels)
            return;
        encode({carry_, channels});
        carried_ = 0;
    }
    const std::size_t whole = samples.size() / channels * channels;
    if (whole > 0)
        encode(samples.first(whole));
    for (std::int16_t s : samples.subspan(whole))
        carry_[carried_++] = s;
}

void Encoder::finish() {
    startOnce();
    if (carried_ > 0) {
        while (carried_ < std::size_t(channels_))
            carry_[carried_++] = 0;
        encode({carry_, carried_});
        carried_ = 0;
    }
    end();
}

void Encoder::writeAll(const unsigned char* data, std::size_t size) {
    appended_ += std::int64_t(size);
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw errors::osFailure(errno, "Cannot write " + errors::quoted(path_));
        }
        data += n;
        size -= std::size_t(n);
    }
    if (behind_)
        behind_->grew(appended_);
}

void Encoder::closeFile() {
    if (const int err = behind_ ? behind_->finish() : 0; err != 0) {
        fd_.reset();
        throw errors::osFailure(err, "Cannot finish " + errors::quoted(path_));
    }
    if (fd_.reset() != 0)
        throw errors::osFailure(errno, "Cannot finish " + errors::quoted(path_));
}

namespace {

// libsndfile writing into nothing: a trial open shows whether libsndfile takes a format
// before the real file is opened.
struct Discard {
    sf_count_t size = 0;
    sf_count_t position = 0;

    static Discard& of(void* user) { return *static_cast<Discard*>(user); }
    static sf_count_t length(void* user) { return of(user).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        Discard& d = of(user);
        d.position = (whence == SEEK_CUR ? d.position : whence == SEEK_END ? d.size : 0) + offset;
        return d.position;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t write(const void*, sf_count_t count, void* user) {
        Discard& d = of(user);
        d.position += count;
        d.size = std::max(d.size, d.position);
        return count;
    }
    static sf_count_t tell(void* user) { return of(user).position; }
};

std::uint32_t le32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}
void putLe32(unsigned char* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The chunks the tags become: the INFO list, then the ID3v2 tag, each padded to an even size.
std::vector<unsigned char> tagChunks(const OutputTags& tags) {
    std::vector<unsigned char> chunks;
    const auto add = [&](const char* id, const std::vector<std::uint8_t>& body) {
        if (body.empty())
            return;
        unsigned char head[8];
        std::memcpy(head, id, 4);
        putLe32(head + 4, std::uint32_t(body.size()));
        chunks.insert(chunks.end(), head, head + 8);
        chunks.insert(chunks.end(), body.begin(), body.end());
        if (body.size() % 2)
            chunks.push_back(0);
    };
    add("LIST", tags.riffInfo);
    add("id3 ", tags.id3v2);
    return chunks;
}

// The output file as libsndfile sees it, with the tag chunks spliced in just before its data
// chunk: libsndfile reads and writes the file as if they were not there. libsndfile holds its
// header in at most 100 KB of memory and writes all of it again at every update (after every
// block), so chunks handed to it (sf_set_chunk) could hold no picture of any size and would be
// written again and again; in the gap they are written once. They stay ahead of the samples,
// where players that stop reading at the data chunk still find them.
//
// Offsets below are libsndfile's ("logical"); from the data chunk's header on, the file's own
// are `size` bytes further. The RIFF size libsndfile writes (in the RIFF header, or in the ds64
// chunk of an RF64 file) is raised by the gap on the way out and lowered on the way in.
struct SplicedFile {
    SplicedFile(int descriptor, std::vector<unsigned char> inserted, SyncBehind* syncing)
        : fd(descriptor), chunks(std::move(inserted)), size(sf_count_t(chunks.size())),
          behind(syncing) {}

    int fd;
    std::vector<unsigned char> chunks;
    sf_count_t size;
    sf_count_t gapAt = -1; // where the data chunk's header begins, as the headers say
    bool fixed = false;    // something was written after the header: the gap stays where it is
    sf_count_t position = 0;
    int error = 0;      // errno of a system call that failed
    SyncBehind* behind; // told how far the file grew, when there is one
    sf_count_t end = 0;

    static SplicedFile& of(void* user) { return *static_cast<SplicedFile*>(user); }

    sf_count_t physical(sf_count_t logical) const {
        return gapAt >= 0 && logical >= gapAt ? logical + size : logical;
    }

    static sf_count_t length(void* user) {
        SplicedFile& f = of(user);
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) {
            f.error = errno;
            return -1;
        }
        return f.gapAt >= 0 && st.st_size > f.gapAt ? st.st_size - f.size : st.st_size;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        SplicedFile& f = of(user);
        const sf_count_t base = whence == SEEK_CUR   ? f.position
                                : whence == SEEK_END ? length(user)
                                                     : 0;
        f.position = base + offset;
        return f.position;
    }
    static sf_count_t tell(void* user) { return of(user).position; }

    static sf_count_t read(void* data, sf_count_t count, void* user) {
        SplicedFile& f = of(user);
        auto* bytes = static_cast<unsigned char*>(data);
        const sf_count_t start = f.position;
        sf_count_t done = 0;
        while (done < count) {
            const sf_count_t at = f.position;
            const sf_count_t piece =
                f.gapAt > at ? std::min(count - done, f.gapAt - at) : count - done;
            const ssize_t n =
                ::pread(f.fd, bytes + done, std::size_t(piece), off_t(f.physical(at)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                f.error = errno;
            if (n <= 0)
                break;
            done += n;
            f.position += n;
        }
        f.adjustRiffSize(bytes, start, done, false);
        return done;
    }

    static sf_count_t write(const void* data, sf_count_t count, void* user) {
        SplicedFile& f = of(user);
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> header;
        if (f.position == 0) {
            // A header: it says where the gap goes, and its RIFF size grows by it.
            header.assign(bytes, bytes + count);
            if (!f.placeGap(header))
                return 0;
            f.adjustRiffSize(header.data(), 0, count, true);
            bytes = header.data();
        } else {
            f.fixed = true;
        }
        sf_count_t done = 0;
        while (done < count) {
            const sf_count_t at = f.position;
            const sf_count_t piece =
                f.gapAt > at ? std::min(count - done, f.gapAt - at) : count - done;
            if (!f.writeAt(bytes + done, piece, f.physical(at)))
                break;
            done += piece;
            f.position += piece;
        }
        return done;
    }

    bool writeAt(const unsigned char* bytes, sf_count_t count, sf_count_t at) {
        while (count > 0) {
            const ssize_t n = ::pwrite(fd, bytes, std::size_t(count), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                return false;
            }
            bytes += n;
            count -= n;
            at += n;
        }
        if (at > end) {
            end = at;
            if (behind)
                behind->grew(end);
        }
        return true;
    }

    // At a header written from the start: the gap goes before its data chunk. Until samples
    // follow, a header may still move it (the first header of an RF64 file is longer than the
    // plain RIFF one that replaces it); after that every header must agree.
    bool placeGap(const std::vector<unsigned char>& header) {
        if (header.size() < 12 || std::memcmp(header.data() + 8, "WAVE", 4) != 0)
            return true;
        std::size_t at = 12;
        while (at + 8 <= header.size() && std::memcmp(header.data() + at, "data", 4) != 0)
            at += 8 + ((std::size_t(le32(header.data() + at + 4)) + 1) & ~std::size_t(1));
        if (at + 8 > header.size())
            return true; // no data chunk in this write: nothing moves yet
        if (gapAt == sf_count_t(at))
            return true;
        if (fixed) {
            error = EIO;
            return false;
        }
        if (!writeAt(chunks.data(), size, sf_count_t(at)))
            return false;
        gapAt = sf_count_t(at);
        return true;
    }

    // The RIFF size where a header at the file's start is read or written.
    void adjustRiffSize(unsigned char* bytes, sf_count_t from, sf_count_t count, bool out) const {
        if (from != 0 || gapAt < 0 || count < 12)
            return;
        if (std::memcmp(bytes, "RIFF", 4) == 0) {
            const std::uint64_t riff = le32(bytes + 4);
            const std::uint64_t moved =
                out ? riff + std::uint64_t(size) : riff - std::min(riff, std::uint64_t(size));
            // Past 4 GiB the field can only say "as large as it gets".
            putLe32(bytes + 4, std::uint32_t(std::min<std::uint64_t>(moved, 0xFFFFFFFFu)));
        } else if (std::memcmp(bytes, "RF64", 4) == 0 && count >= 28 &&
                   std::memcmp(bytes + 12, "ds64", 4) == 0) {
            std::uint64_t riff = 0;
            for (int i = 7; i >= 0; --i)
                riff = riff << 8 | bytes[20 + i];
            riff = out ? riff + std::uint64_t(size) : riff - std::min(riff, std::uint64_t(size));
            for (int i = 0; i < 8; ++i)
                bytes[20 + i] = static_cast<unsigned char>(riff >> (8 * i));
        }
    }

    static SF_VIRTUAL_IO io() { return {&length, &seek, &read, &write, &tell}; }
};

// 16-bit PCM WAV through libsndfile. The file is opened as RF64 with automatic downgrade, so
// it is a plain RIFF WAVE file unless it grows past 4 GiB, where RIFF's 32-bit sizes end. The
// header is brought up to date after every block, so even a file whose writer never got to
// close (the process ended) plays as far as it was written. Tags go into chunks before the
// samples (SplicedFile).
class WavEncoder final : public Encoder {
public:
    WavEncoder(std::string path, int sampleRate, int channels, const WavOptions& options,
               const OutputTags& tags)
        : Encoder(std::move(path), sampleRate, channels), options_(options),
          chunks_(tagChunks(tags)) {
        prepare();
    }

    void end() override {
        if (converter_)
            store(converter_->flush());
        SNDFILE* raw = file_.release();
        const int err = sf_close(raw);
        if (splice_ && splice_->error != 0)
            throw errors::osFailure(splice_->error, "Cannot finish " + errors::quoted(path_));
        if (err != 0)
            throw errors::sndfileFailure(err, sf_error_number(err),
                                         "Cannot finish " + errors::quoted(path_));
        closeFile();
        if (options_.normalize && peak_ > 0)
            normalize();
    }

private:
    SF_INFO fileInfo() const {
        SF_INFO info{};
        info.samplerate = options_.cdFormat ? 44100 : rate_;
        info.channels = options_.cdFormat ? 2 : channels_;
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
        return info;
    }

    void prepare() override {
        const bool convert = options_.cdFormat && (rate_ != 44100 || channels_ != 2);
        if (rate_ < 1 || channels_ < 1 || channels_ > 2)
            throw Failure(errors::unsupportedFormat,
                          "Cannot write " + errors::quoted(path_) + " from " +
                              std::to_string(rate_) + " Hz, " + std::to_string(channels_) +
                              " channels: WAV output takes 1 or 2 channels at 1 Hz or more");
        if (convert && rate_ < minResampledRate)
            throw Failure(errors::unsupportedFormat,
                          "Cannot write " + errors::quoted(path_) + " in CD format from " +
                              std::to_string(rate_) + " Hz: rates below " +
                              std::to_string(minResampledRate) + " Hz are not resampled");
        SF_INFO info = fileInfo();
        Discard sink;
        SF_VIRTUAL_IO io{&Discard::length, &Discard::seek, &Discard::read, &Discard::write,
                         &Discard::tell};
        handles::Sndfile trial(sf_open_virtual(&io, SFM_WRITE, &info, &sink));
        if (!trial)
            throw errors::sndfileFailure(sf_error(nullptr), sf_strerror(nullptr),
                                         "Cannot write " + errors::quoted(path_));
        std::optional<ChannelConverter> converter;
        if (convert)
            converter.emplace(defaultLayout(channels_), AV_SAMPLE_FMT_S16, rate_, 2, 44100);
        converter_ = std::move(converter);
        outChannels_ = info.channels;
    }

    void start() override {
        SF_INFO info = fileInfo();
        // Through the splice even with no chunks to splice in: it tells how far the file grew.
        splice_.emplace(fd_.get(), std::move(chunks_), behind_.get());
        SF_VIRTUAL_IO io = SplicedFile::io();
        SNDFILE* raw = sf_open_virtual(&io, SFM_WRITE, &info, &*splice_);
        if (!raw)
            throw failure(nullptr, "Cannot write ");
        file_.reset(raw);
        sf_command(raw, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        sf_command(raw, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }

    void encode(std::span<const std::int16_t> samples) override {
        if (!converter_) {
            store(samples);
            return;
        }
        const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(samples.data())};
        store(converter_->convert(planes, int(samples.size() / channels_)));
    }

    void store(std::span<const std::int16_t> samples) {
        if (samples.empty())
            return;
        if (options_.normalize)
            for (std::int16_t s : samples)
                peak_ = std::max(peak_, std::abs(int(s)));
        const sf_count_t frames = sf_count_t(samples.size() / outChannels_);
        if (sf_writef_short(file_.get(), samples.data(), frames) != frames)
            throw failure(file_.get(), "Cannot write ");
        framesWritten_ += frames;
    }

    WrittenOutput written() const override {
        const SF_INFO info = fileInfo();
        std::string settings = "WAV, " + std::to_string(info.samplerate) + " Hz, 16-bit, " +
                               (info.channels == 1 ? "mono" : "stereo");
        if (options_.normalize)
            settings += ", normalised to " + std::to_string(options_.normalizeLevel) + " %";
        return {framesWritten_, info.samplerate, info.channels, std::move(settings), scaled_};
    }

    // What libsndfile reports, or the system's own error where the spliced file met one.
    Failure failure(SNDFILE* file, const char* what) const {
        if (splice_ && splice_->error != 0)
            return errors::osFailure(splice_->error, what + errors::quoted(path_));
        return errors::sndfileFailure(sf_error(file), sf_strerror(file),
                                      what + errors::quoted(path_));
    }

    // The loudest sample is known only at the end: the written file is scaled in place, one
    // block at a time.
    void normalize() {
        const double target = 32767.0 * options_.normalizeLevel / 100.0;
        const double gain = target / peak_;
        scaled_ = gain;
        SF_INFO info{};
        // Through the splice, libsndfile sees no INFO strings, which it would not open for
        // writing in place.
        handles::Fd fd(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd)
            throw errors::osFailure(errno, "Cannot normalise " + errors::quoted(path_));
        splice_->fd = fd.get();
        splice_->position = 0;
        splice_->fixed = true;
        splice_->behind = nullptr; // scaled in place: the file does not grow
        SF_VIRTUAL_IO io = SplicedFile::io();
        handles::Sndfile file(sf_open_virtual(&io, SFM_RDWR, &info, &*splice_));
        if (!file)
            throw failure(nullptr, "Cannot normalise ");
        constexpr sf_count_t blockFrames = 65536;
        std::vector<std::int16_t> block(std::size_t(blockFrames) * info.channels);
        for (sf_count_t position = 0; position < info.frames;) {
            sf_seek(file.get(), position, SEEK_SET);
            const sf_count_t got = sf_readf_short(file.get(), block.data(), blockFrames);
            if (got <= 0)
                break;
            for (std::size_t i = 0; i < std::size_t(got) * info.channels; ++i)
                block[i] = std::int16_t(
                    std::clamp(std::lrint(block[i] * gain), long(-32768), long(32767)));
            sf_seek(file.get(), position, SEEK_SET);
            if (sf_writef_short(file.get(), block.data(), got) != got)
                throw failure(file.get(), "Cannot normalise ");
            position += got;
        }
        const int err = sf_close(file.release());
        if (splice_ && splice_->error != 0)
            throw errors::osFailure(splice_->error, "Cannot normalise " + errors::quoted(path_));
        if (err != 0)
            throw errors::sndfileFailure(err, sf_error_number(err),
                                         "Cannot normalise " + errors::quoted(path_));
        if (fd.reset() != 0)
            throw errors::osFailure(errno, "Cannot normalise " + errors::quoted(path_));
    }

    WavOptions options_;
    std::vector<unsigned char> chunks_; // until the file begins
    std::optional<SplicedFile> splice_; // from then on: libsndfile's view of the file
    handles::Sndfile file_;
    std::optional<ChannelConverter> converter_;
    int outChannels_ = 2;
    int peak_ = 0;
    double scaled_ = 1.0; // what normalize() scaled the samples by
    std::int64_t framesWritten_ = 0;
};

} // namespace

std::unique_ptr<Encoder> makeWavEncoder(std::string path, int sampleRate, int channels,
                                        const WavOptions& options, OutputTags tags) {
    return std::make_unique<WavEncoder>(std::move(path), sampleRate, channels, options, tags);
}

} // namespace kestrova::codec
