#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

#include "adapters/codec/Encoder.h"
#include "adapters/codec/Errors.h"

namespace kestrova::codec {

namespace {

// MP3 through libmp3lame. LAME reserves the first frame of the stream; at finish it is
// replaced by the LAME information tag (frame count, encoder delay and padding), which decoders
// use to give back exactly the samples that were encoded. LAME writes no ID3 tag of its own: an
// ID3v2 tag given from outside is written first, whole, before any frame, so the information
// tag's frame follows it directly and is filled in at its own offset. Nothing is ever inserted
// ahead of written audio, so a tagged file costs no second pass over its frames. The stream
// sizes in the information tag count from that frame on, as a tag added by a tag editor later
// would leave them.
class Mp3Encoder final : public Encoder {
public:
    Mp3Encoder(std::string path, int sampleRate, int channels, const mp3::Plan& plan,
               int lameQuality, std::vector<std::uint8_t> id3v2)
        : Encoder(std::move(path), sampleRate, channels), plan_(plan), quality_(lameQuality),
          id3v2_(std::move(id3v2)) {
        prepare();
    }

    void end() override {
        const int n = lame_encode_flush(lame_.get(), buffer_.data(), int(buffer_.size()));
        if (n < 0)
            throw errors::lameFailure(n, "Cannot finish " + errors::quoted(path_));
        writeAll(buffer_.data(), std::size_t(n));
        writeTag();
        closeFile();
    }

private:
    // Output samples LAME is handed input for at a time: bounds the output buffer whatever
    // the block size and the resampling.
    static constexpr std::int64_t chunkOutputFrames = 8192;

    void prepare() override {
        refuseUnsupportedInput();
        handles::Lame lame(lame_init());
        if (!lame)
            throw errors::lameFailure(-2, "Cannot start the MP3 encoder");
        configure(lame.get());
        const std::int64_t outRate = std::max(1, lame_get_out_samplerate(lame.get()));
        const std::int64_t chunk = chunkInputFrames(outRate);
        std::vector<unsigned char> buffer(outputBytes(chunk, outRate));
        lame_ = std::move(lame);
        buffer_ = std::move(buffer);
        chunkFrames_ = std::size_t(chunk);
    }

    // LAME resamples every input to the MPEG rate it writes.
    void refuseUnsupportedInput() const {
        if (rate_ < minResampledRate || channels_ < 1 || channels_ > 2)
            throw Failure(errors::unsupportedFormat,
                          "Cannot write " + errors::quoted(path_) + " from " +
                              std::to_string(rate_) + " Hz, " + std::to_string(channels_) +
                              " channels: MP3 output takes 1 or 2 channels at " +
                              std::to_string(minResampledRate) + " Hz or more");
    }

    // The input, the plan and the quality handed to LAME, which checks them together.
    void configure(lame_global_flags* g) const {
        lame_set_in_samplerate(g, rate_);
        lame_set_num_channels(g, channels_);
        lame_set_write_id3tag_automatic(g, 0);
        lame_set_bWriteVbrTag(g, 1);
        if (plan_.preset) {
            lame_set_preset(g, plan_.preset->lamePreset);
        } else {
            lame_set_out_samplerate(g, plan_.sampleRate);
            setBitRate(g);
            setChannelMode(g, plan_.mode);
        }
        lame_set_quality(g, quality_);
        const int err = lame_init_params(g);
        if (err < 0)
            throw errors::lameFailure(err, "The MP3 encoder refused the settings \"" +
                                               mp3::describe(plan_) + "\" for " +
                                               std::to_string(rate_) + " Hz input");
    }

    // The plan's bit rate: constant where the information tag fits a frame of it.
    void setBitRate(lame_global_flags* g) const {
        if (tagFitsCbrFrame()) {
            lame_set_VBR(g, vbr_off);
            lame_set_brate(g, plan_.kbps);
            return;
        }
        // LAME leaves out the information tag when it does not fit a CBR frame (low bit rates),
        // and without it decoders keep the encoder's delay and padding. An ABR stream held at
        // exactly the asked rate gets its tag in a frame of LAME's own size and otherwise has
        // the same frames.
        lame_set_VBR(g, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(g, plan_.kbps);
        lame_set_VBR_min_bitrate_kbps(g, plan_.kbps);
        lame_set_VBR_max_bitrate_kbps(g, plan_.kbps);
        lame_set_VBR_hard_min(g, 1);
    }

    static void setChannelMode(lame_global_flags* g, mp3::ChannelMode mode) {
        switch (mode) {
        case mp3::ChannelMode::mono:
            lame_set_mode(g, MONO);
            break;
        case mp3::ChannelMode::stereo:
            lame_set_mode(g, STEREO);
            break;
        case mp3::ChannelMode::dualChannel:
            lame_set_mode(g, DUAL_CHANNEL);
            break;
        case mp3::ChannelMode::jointStereo:
            lame_set_mode(g, JOINT_STEREO);
            break;
        }
    }

    // Input frames per call, so that resampled to `outRate` they make at most about
    // chunkOutputFrames.
    std::int64_t chunkInputFrames(std::int64_t outRate) const {
        return std::clamp<std::int64_t>(chunkOutputFrames * rate_ / outRate, 1, chunkOutputFrames);
    }

    // LAME's own worst case for the output of `chunk` input frames is 1.25 bytes a sample plus
    // 7200 bytes; the samples are the resampled ones (at most 1.25 bytes each at MPEG's highest
    // bit rate for its lowest rate), or the input's where those are more.
    std::size_t outputBytes(std::int64_t chunk, std::int64_t outRate) const {
        const std::int64_t outFrames = (chunk * outRate + rate_ - 1) / rate_ + 1;
        return std::size_t(std::max(chunk, outFrames) * 5 / 4 + 7200);
    }

    // The file begins with the ID3v2 tag, if any, then the encoder's first frames.
    void start() override { writeAll(id3v2_.data(), id3v2_.size()); }

    // LAME's rule: the tag needs the frame's header and side information plus 156 bytes.
    bool tagFitsCbrFrame() const {
        const bool mpeg1 = plan_.sampleRate >= 32000;
        const bool mono = plan_.mode == mp3::ChannelMode::mono || channels_ == 1;
        const int sideInfo = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        const int frameBytes = (mpeg1 ? 144000 : 72000) * plan_.kbps / plan_.sampleRate;
        return frameBytes >= sideInfo + 156;
    }

    void encode(std::span<const std::int16_t> samples) override {
        const std::size_t total = samples.size() / channels_;
        for (std::size_t done = 0; done < total;) {
            const int frames = int(std::min<std::size_t>(chunkFrames_, total - done));
            short* pcm = const_cast<short*>(samples.data() + done * channels_);
            const int n = channels_ == 2
                              ? lame_encode_buffer_interleaved(lame_.get(), pcm, frames,
                                                               buffer_.data(), int(buffer_.size()))
                              : lame_encode_buffer(lame_.get(), pcm, pcm, frames, buffer_.data(),
                                                   int(buffer_.size()));
            if (n < 0)
                throw errors::lameFailure(n, "Cannot encode " + errors::quoted(path_));
            writeAll(buffer_.data(), std::size_t(n));
            done += std::size_t(frames);
        }
    }

    // LAME's own count: the frames it wrote less its delay and padding, as its information tag
    // tells decoders (the resampler decides how many samples the input became).
    WrittenOutput written() const override {
        lame_global_flags* g = lame_.get();
        if (!g)
            return {};
        const std::int64_t frames = std::int64_t(lame_get_frameNum(g)) * lame_get_framesize(g) -
                                    lame_get_encoder_delay(g) - lame_get_encoder_padding(g);
        const int rate = lame_get_out_samplerate(g);
        const MPEG_mode mode = lame_get_mode(g);
        const char* modeName = mode == MONO           ? "mono"
                               : mode == STEREO       ? "stereo"
                               : mode == DUAL_CHANNEL ? "dual channel"
                                                      : "joint stereo";
        std::string settings = "MP3, " + std::to_string(rate) + " Hz, ";
        if (plan_.preset)
            settings += std::string("preset ") + plan_.preset->text;
        else
            settings += std::to_string(plan_.kbps) + " kbit/s";
        settings += std::string(", ") + modeName;
        return {std::max<std::int64_t>(frames, 0), rate, mode == MONO ? 1 : 2, std::move(settings)};
    }

    void writeTag() {
        std::size_t size = lame_get_lametag_frame(lame_.get(), buffer_.data(), buffer_.size());
        if (size > buffer_.size()) {
            buffer_.resize(size);
            size = lame_get_lametag_frame(lame_.get(), buffer_.data(), buffer_.size());
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t n =
                pwrite(fd_.get(), buffer_.data() + done, size - done, off_t(id3v2_.size() + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw errors::osFailure(errno, "Cannot write the information tag of " +
                                                   errors::quoted(path_));
            }
            done += std::size_t(n);
        }
    }

    mp3::Plan plan_;
    int quality_;
    std::vector<std::uint8_t> id3v2_;
    handles::Lame lame_;
    std::vector<unsigned char> buffer_;
    std::size_t chunkFrames_ = 1;
};

} // namespace

std::unique_ptr<Encoder> makeMp3Encoder(std::string path, int sampleRate, int channels,
                                        const mp3::Plan& plan, int lameQuality,
                                        std::vector<std::uint8_t> id3v2) {
    return std::make_unique<Mp3Encoder>(std::move(path), sampleRate, channels, plan, lameQuality,
                                        std::move(id3v2));
}

} // namespace kestrova::codec
