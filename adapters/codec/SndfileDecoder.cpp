#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "adapters/codec/ChannelConverter.h"
#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"

namespace kestrova::codec {

namespace {

// The file as libsndfile reads it: its bytes, except for one header field that may be read as
// another value (a RIFF data size of 0 read as the size the data really has).
struct VirtualInput {
    handles::Fd fd;
    sf_count_t size = 0;
    sf_count_t position = 0;
    std::optional<FieldOverride> field;
    int error = 0; // errno of a failed read, reported by the decoder

    static VirtualInput& of(void* user) { return *static_cast<VirtualInput*>(user); }

    static sf_count_t length(void* user) { return of(user).size; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        VirtualInput& in = of(user);
        const sf_count_t base = whence == SEEK_CUR ? in.position : whence == SEEK_END ? in.size : 0;
        if (base + offset < 0)
            return -1;
        in.position = base + offset;
        return in.position;
    }

    static sf_count_t read(void* buffer, sf_count_t count, void* user) {
        VirtualInput& in = of(user);
        auto* bytes = static_cast<unsigned char*>(buffer);
        const auto done =
            sf_count_t(readAt(in.fd.get(), bytes, std::size_t(std::max<sf_count_t>(count, 0)),
                              in.position, in.error));
        if (in.field) {
            // The overridden field's bytes that fall into what was read.
            const sf_count_t from = std::max(in.position, sf_count_t(in.field->offset));
            const sf_count_t to = std::min(in.position + done, sf_count_t(in.field->offset + 4));
            for (sf_count_t at = from; at < to; ++at)
                bytes[at - in.position] =
                    std::uint8_t(in.field->value >> (8 * (at - in.field->offset)));
        }
        in.position += done;
        return done;
    }

    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t tell(void* user) { return of(user).position; }
};

class SndfileDecoder : public Decoder {
public:
    SndfileDecoder(int fd, const std::string& path, std::optional<FieldOverride> field)
        : path_(path) {
        input_.fd = handles::Fd(fd);
        input_.field = field;
        struct stat st {};
        if (fstat(fd, &st) != 0)
            throw errors::osFailure(errno, "Cannot examine " + errors::quoted(path));
        input_.size = st.st_size;
        open();
        if (info_.channels < 1 || info_.samplerate < 1)
            throw Failure(errors::notAudio,
                          "Cannot read " + errors::quoted(path) + ": no channels or no rate");
        const int subtype = info_.format & SF_FORMAT_SUBMASK;
        // libsndfile knows the frames of uncompressed data from its size. For compressed data
        // (ADPCM, GSM, MPEG ...) its count comes from the header, which a damaged or cut file
        // contradicts: those are counted by decoding them once, from a file opened anew.
        if (!uncompressed(subtype)) {
            const sf_count_t frames = countByDecoding();
            open();
            info_.frames = frames;
        }
        // libsndfile hands float data to a 16-bit read unscaled (0.5 becomes 0); float data is
        // read as float and converted by libswresample, which also clips beyond full scale.
        float_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        if (float_ || info_.channels > 2) {
            AVChannelLayout layout = defaultLayout(info_.channels);
            converter_.emplace(layout, float_ ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16,
                               info_.samplerate, channels(), info_.samplerate);
        }
    }

    int channels() const override { return info_.channels > 2 ? 2 : info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    std::int64_t length() const override { return info_.frames; }

    std::size_t read(std::int16_t* out, std::size_t maxFrames) override {
        if (!converter_) {
            const sf_count_t got = sf_readf_short(file_.get(), out, sf_count_t(maxFrames));
            check();
            return std::size_t(got);
        }
        const std::size_t needed = maxFrames * info_.channels;
        sf_count_t got = 0;
        if (float_) {
            if (floats_.size() < needed)
                floats_.resize(needed);
            got = sf_readf_float(file_.get(), floats_.data(), sf_count_t(maxFrames));
        } else {
            if (shorts_.size() < needed)
                shorts_.resize(needed);
            got = sf_readf_short(file_.get(), shorts_.data(), sf_count_t(maxFrames));
        }
        check();
        if (got <= 0)
            return 0;
        const std::uint8_t* planes[1] = {
            float_ ? reinterpret_cast<const std::uint8_t*>(floats_.data())
                   : reinterpret_cast<const std::uint8_t*>(shorts_.data())};
        auto converted = converter_->convert(planes, int(got));
        std::copy(converted.begin(), converted.end(), out);
        return converted.size() / std::size_t(channels());
    }

private:
    static bool uncompressed(int subtype) {
        switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
        }
    }

    // Opens (or opens again) the file from its start.
    void open() {
        file_.reset();
        input_.position = 0;
        info_ = SF_INFO{};
        SF_VIRTUAL_IO io{&VirtualInput::length, &VirtualInput::seek, &VirtualInput::read,
                         &VirtualInput::write, &VirtualInput::tell};
        SNDFILE* raw = sf_open_virtual(&io, SFM_READ, &info_, &input_);
        if (!raw) {
            if (input_.error != 0)
                throw errors::osFailure(input_.error, "Cannot read " + errors::quoted(path_));
            throw errors::sndfileFailure(sf_error(nullptr), sf_strerror(nullptr),
                                         "Cannot read " + errors::quoted(path_));
        }
        file_.reset(raw);
    }

    // The frames a read delivers in all; a file that fails on the way fails here.
    sf_count_t countByDecoding() {
        constexpr sf_count_t chunk = 4096;
        std::vector<short> samples(std::size_t(chunk) * std::size_t(info_.channels));
        sf_count_t total = 0;
        for (;;) {
            const sf_count_t got = sf_readf_short(file_.get(), samples.data(), chunk);
            check();
            if (got <= 0)
                return total;
            total += got;
        }
    }

    void check() {
        if (input_.error != 0)
            throw errors::osFailure(input_.error, "Cannot read " + errors::quoted(path_));
        const int code = sf_error(file_.get());
        if (code != SF_ERR_NO_ERROR)
            throw errors::sndfileFailure(code, sf_strerror(file_.get()),
                                         "Cannot read " + errors::quoted(path_));
    }

    std::string path_;
    VirtualInput input_; // outlives file_, which reads through it
    SF_INFO info_{};
    handles::Sndfile file_;
    bool float_ = false;
    std::optional<ChannelConverter> converter_;
    std::vector<std::int16_t> shorts_;
    std::vector<float> floats_;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(int fd, const std::string& path,
                                            std::optional<FieldOverride> field) {
    return std::make_unique<SndfileDecoder>(fd, path, field);
}

} // namespace kestrova::codec
