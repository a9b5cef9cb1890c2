#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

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
}

void Encoder::closeFile() {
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

// 16-bit PCM WAV through libsndfile. The file is opened as RF64 with automatic downgrade, so
// it is a plain RIFF WAVE file unless it grows past 4 GiB, where RIFF's 32-bit sizes end. The
// header is brought up to date after every block, so even a file whose writer never got to
// close (the process ended) plays as far as it was written.
class WavEncoder final : public Encoder {
public:
    WavEncoder(std::string path, int sampleRate, int channels, const WavOptions& options)
        : Encoder(std::move(path), sampleRate, channels), options_(options) {
        prepare();
    }

    void end() override {
        if (converter_)
            store(converter_->flush());
        SNDFILE* raw = file_.release();
        const int err = sf_close(raw);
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
        SNDFILE* raw = sf_open_fd(fd_.get(), SFM_WRITE, &info, SF_FALSE);
        if (!raw)
            throw errors::sndfileFailure(sf_error(nullptr), sf_strerror(nullptr),
                                         "Cannot write " + errors::quoted(path_));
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
            throw errors::sndfileFailure(sf_error(file_.get()), sf_strerror(file_.get()),
                                         "Cannot write " + errors::quoted(path_));
    }

    // The loudest sample is known only at the end: the written file is scaled in place, one
    // block at a time.
    void normalize() {
        const double target = 32767.0 * options_.normalizeLevel / 100.0;
        const double gain = target / peak_;
        SF_INFO info{};
        handles::Sndfile file(sf_open(path_.c_str(), SFM_RDWR, &info));
        if (!file)
            throw errors::sndfileFailure(sf_error(nullptr), sf_strerror(nullptr),
                                         "Cannot normalise " + errors::quoted(path_));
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
                throw errors::sndfileFailure(sf_error(file.get()), sf_strerror(file.get()),
                                             "Cannot normalise " + errors::quoted(path_));
            position += got;
        }
        const int err = sf_close(file.release());
        if (err != 0)
            throw errors::sndfileFailure(err, sf_error_number(err),
                                         "Cannot normalise " + errors::quoted(path_));
    }

    WavOptions options_;
    handles::Sndfile file_;
    std::optional<ChannelConverter> converter_;
    int outChannels_ = 2;
    int peak_ = 0;
};

} // namespace

std::unique_ptr<Encoder> makeWavEncoder(std::string path, int sampleRate, int channels,
                                        const WavOptions& options) {
    return std::make_unique<WavEncoder>(std::move(path), sampleRate, channels, options);
}

} // namespace kestrova::codec
