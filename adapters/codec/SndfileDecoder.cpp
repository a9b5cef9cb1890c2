#include <algorithm>
#include <optional>
#include <vector>

#include "adapters/codec/ChannelConverter.h"
#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"

namespace kestrova::codec {

namespace {

class SndfileDecoder : public Decoder {
public:
    SndfileDecoder(int fd, const std::string& path) : path_(path) {
        SNDFILE* raw = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
        if (!raw) {
            const int code = sf_error(nullptr);
            std::string text = sf_strerror(nullptr);
            ::close(fd);
            throw errors::sndfileFailure(code, text, "Cannot read " + errors::quoted(path));
        }
        file_.reset(raw);
        if (info_.channels < 1 || info_.samplerate < 1)
            throw Failure(errors::notAudio,
                          "Cannot read " + errors::quoted(path) + ": no channels or no rate");
        // libsndfile hands float data to a 16-bit read unscaled (0.5 becomes 0); float data is
        // read as float and converted by libswresample, which also clips beyond full scale.
        const int subtype = info_.format & SF_FORMAT_SUBMASK;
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
    void check() {
        const int code = sf_error(file_.get());
        if (code != SF_ERR_NO_ERROR)
            throw errors::sndfileFailure(code, sf_strerror(file_.get()),
                                         "Cannot read " + errors::quoted(path_));
    }

    std::string path_;
    SF_INFO info_{};
    handles::Sndfile file_;
    bool float_ = false;
    std::optional<ChannelConverter> converter_;
    std::vector<std::int16_t> shorts_;
    std::vector<float> floats_;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(int fd, const std::string& path) {
    return std::make_unique<SndfileDecoder>(fd, path);
}

} // namespace kestrova::codec
