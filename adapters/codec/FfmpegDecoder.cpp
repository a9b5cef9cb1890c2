#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "adapters/codec/ChannelConverter.h"
#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/Handles.h"
#include "codec/Mp3Tables.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace kestrova::codec {

namespace {

void quietLogging() {
    // Every problem reaches the caller as a Failure; FFmpeg's own console lines add nothing.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The file was opened and examined before FFmpeg got it: what its demuxers refuse with these
// errors is the content (the prober's best guess did not hold), not the file.
bool refusesTheContent(int err) {
    return err == AVERROR_INVALIDDATA || err == AVERROR(EINVAL) || err == AVERROR_EOF ||
           err == AVERROR_PATCHWELCOME || err == AVERROR(ENOSYS) ||
           err == AVERROR_DEMUXER_NOT_FOUND || err == AVERROR_STREAM_NOT_FOUND;
}

Failure openFailure(int err, const std::string& path) {
    if (refusesTheContent(err))
        return Failure(errors::notAudio, "Cannot read " + errors::quoted(path) +
                                             ": the content is not a known audio format");
    return errors::ffmpegFailure(err, "Cannot open " + errors::quoted(path));
}

// The containers FFmpeg may read for the converter: MPEG program and transport streams, raw
// MPEG audio (layers I to III), and the plain audio files the converter has always read (WAV
// and its 64-bit forms, AIFF, FLAC, Ogg, Sun AU, CAF, MP4 and QuickTime: M4A with AAC or ALAC).
// Left out on purpose are the demuxers that read instructions instead of audio (concat scripts,
// HLS and DASH playlists, image and subtitle lists): a file of text must not make the converter
// read another file, or a network address, in its place.
constexpr const char* allowedContainers = "mpeg,mpegts,mp3,wav,w64,aiff,flac,ogg,au,caf,mov";

handles::Format openFormat(const std::string& path) {
    quietLogging();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", allowedContainers, 0);
    // Local files only, for every file a demuxer opens: nothing here may reach the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // An MP4 or QuickTime track may keep its samples in another file, named in the track's data
    // references: that file is never opened, whatever the demuxer's default. (Options a demuxer
    // does not have stay unused in the dictionary.)
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a name with a colon from being taken for a protocol.
    const int err = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0)
        throw openFailure(err, path);
    return handles::Format(raw);
}

bool isMpegAudio(AVCodecID id) {
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

struct FrameFormat {
    int rate;
    int channels;
};

// What the header that opens an MPEG audio packet declares; nothing for bytes that are no
// frame header.
std::optional<FrameFormat> mpegFrameFormat(const std::uint8_t* h, int size) {
    if (size < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (h[1] >> 3) & 3, rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || rateIndex == 3)
        return std::nullopt;
    const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    return FrameFormat{mp3::frameSamplingFrequency(version, rateIndex), (h[3] >> 6) == 3 ? 1 : 2};
}

class FfmpegDecoder : public Decoder {
public:
    explicit FfmpegDecoder(const std::string& path) : path_(path) {
        open();
        length_ = isMpegAudio(codec_->codec_id) ? countPackets() : countByDecoding();
        if (length_ == 0 && declaresAudio())
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": none of the audio it declares is in the file" +
                                                keptElsewhereHint());
        open(); // back to the start: rewinding a demuxer is less reliable than reopening
    }

    int channels() const override { return channels_; }
    int sampleRate() const override { return rate_; }
    std::int64_t length() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t maxFrames) override {
        while (pendingPos_ == pending_.size()) {
            pending_.clear();
            pendingPos_ = 0;
            if (!decodeNextPacket(true))
                return 0;
        }
        const std::size_t available = (pending_.size() - pendingPos_) / channels_;
        const std::size_t frames = std::min(available, maxFrames);
        std::copy_n(pending_.data() + pendingPos_, frames * channels_, out);
        pendingPos_ += frames * channels_;
        return frames;
    }

private:
    void open() {
        format_ = openFormat(path_);
        int err = avformat_find_stream_info(format_.get(), nullptr);
        if (err < 0)
            throw openFailure(err, path_);
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder)
            throw Failure(errors::notAudio,
                          "Cannot read " + errors::quoted(path_) +
                              (stream_ == AVERROR_DECODER_NOT_FOUND
                                   ? ": no decoder for its audio"
                                   : ": it holds no audio the converter can read"));
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_)
            throw errors::ffmpegFailure(AVERROR(ENOMEM), "Cannot start the decoder");
        err = avcodec_parameters_to_context(codec_.get(), par);
        if (err >= 0)
            err = avcodec_open2(codec_.get(), decoder, nullptr);
        if (err < 0)
            throw errors::ffmpegFailure(err,
                                        "Cannot start the decoder for " + errors::quoted(path_));
        rate_ = codec_->sample_rate;
        const int sourceChannels = codec_->ch_layout.nb_channels;
        if (rate_ <= 0 || sourceChannels <= 0)
            throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path_) +
                                                ": the audio names no rate or channels");
        channels_ = sourceChannels > 2 ? 2 : sourceChannels;
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_)
            throw errors::ffmpegFailure(AVERROR(ENOMEM), "Cannot start the decoder");
        converter_.reset();
        firstChannels_ = -1;
        draining_ = false;
        pending_.clear();
        pendingPos_ = 0;
    }

    // The stream names a length or a number of packets: an empty output would lose it all.
    bool declaresAudio() const {
        const AVStream* stream = format_->streams[stream_];
        return (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) ||
               stream->nb_frames > 0;
    }

    std::string keptElsewhereHint() const {
        if (std::string_view(format_->iformat->name).substr(0, 3) != "mov")
            return {};
        return " (an MP4 or QuickTime track may keep its samples in another file, which the "
               "converter never opens)";
    }

    // Frames one MPEG audio packet stands for: the demuxer's parser cuts the stream into
    // single frames, so this is the frame's sample count.
    std::int64_t packetFrames(const AVPacket& packet) const {
        const AVStream* stream = format_->streams[stream_];
        int frames = av_get_audio_frame_duration2(stream->codecpar, packet.size);
        if (frames > 0)
            return frames;
        return av_rescale_q(packet.duration, stream->time_base, AVRational{1, rate_});
    }

    // Demuxes without decoding.
    std::int64_t countPackets() {
        std::int64_t total = 0;
        for (;;) {
            const int err = av_read_frame(format_.get(), packet_.get());
            if (err == AVERROR_EOF)
                return total;
            if (err < 0)
                throw errors::ffmpegFailure(err, "Cannot read " + errors::quoted(path_));
            if (packet_->stream_index == stream_) {
                if (const auto format = mpegFrameFormat(packet_->data, packet_->size))
                    expectFormat(format->rate, format->channels);
                total += packetFrames(*packet_);
            }
            av_packet_unref(packet_.get());
        }
    }

    // Codecs with priming or variable frames: only a decode gives the exact count.
    std::int64_t countByDecoding() {
        std::int64_t total = 0;
        for (;;) {
            if (!decodeNextPacket(false))
                return total;
            total += counted_;
        }
    }

    // Decodes the next packet of the audio stream (or drains the decoder at the end) and, when
    // converting, appends the samples to pending_. Returns false once nothing is left. An MPEG
    // audio packet that does not decode stands in as silence of its length, so the length
    // counted from packets holds.
    bool decodeNextPacket(bool convert) {
        counted_ = 0;
        // MPEG audio has had every packet's frames by the end of the stream: whatever the
        // decoder still gave would be beyond the length counted from the packets.
        const bool mpegAudio = isMpegAudio(codec_->codec_id);
        if (draining_)
            return !mpegAudio && receiveFrames(convert) > 0;
        for (;;) {
            int err = av_read_frame(format_.get(), packet_.get());
            if (err == AVERROR_EOF && mpegAudio) {
                draining_ = true;
                return false;
            }
            if (err == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                if (receiveFrames(convert) > 0)
                    return true;
                flushConverter(convert);
                return counted_ > 0;
            }
            if (err < 0)
                throw errors::ffmpegFailure(err, "Cannot read " + errors::quoted(path_));
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_.get());
                continue;
            }
            const std::int64_t expected = mpegAudio ? packetFrames(*packet_) : 0;
            err = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            std::int64_t produced = 0;
            if (err >= 0 || err == AVERROR_INVALIDDATA)
                produced = receiveFrames(convert);
            else if (err != AVERROR(EAGAIN))
                throw errors::ffmpegFailure(err, "Cannot decode " + errors::quoted(path_));
            if (produced < expected)
                addSilence(expected - produced, convert);
            else if (expected > 0 && produced > expected)
                dropLast(produced - expected, convert);
            if (counted_ > 0)
                return true;
        }
    }

    // Returns the frames the decoder gave.
    std::int64_t receiveFrames(bool convert) {
        std::int64_t produced = 0;
        for (;;) {
            const int err = avcodec_receive_frame(codec_.get(), frame_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return produced;
            if (err == AVERROR_INVALIDDATA)
                continue; // a damaged frame; its length is made good by the caller
            if (err < 0)
                throw errors::ffmpegFailure(err, "Cannot decode " + errors::quoted(path_));
            produced += frame_->nb_samples;
            expectFormat(frame_->sample_rate, frame_->ch_layout.nb_channels);
            if (convert)
                append(frame_->extended_data, frame_->nb_samples);
            else
                counted_ += frame_->nb_samples;
            av_frame_unref(frame_.get());
        }
    }

    // Every frame has the rate the stream was opened with and the channels of the first one.
    // Checked already while the length is counted, so that a file whose format changes is
    // refused before any output exists, not with an output half written.
    void expectFormat(int rate, int channels) {
        if (firstChannels_ < 0)
            firstChannels_ = channels;
        if (rate != rate_ || channels != firstChannels_)
            throw Failure(errors::formatChanged, "Cannot read " + errors::quoted(path_) +
                                                     ": the audio format changes inside the file");
    }

    void append(const std::uint8_t* const* data, int frames) {
        if (!converter_) {
            AVChannelLayout layout = frame_->ch_layout;
            if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
                layout = defaultLayout(layout.nb_channels);
            converter_.emplace(layout, AVSampleFormat(frame_->format), rate_, channels_, rate_);
            format0_ = frame_->format;
            channels0_ = frame_->ch_layout.nb_channels;
        }
        if (frame_->format != format0_ || frame_->ch_layout.nb_channels != channels0_ ||
            frame_->sample_rate != rate_)
            throw Failure(errors::formatChanged, "Cannot read " + errors::quoted(path_) +
                                                     ": the audio format changes inside the file");
        auto samples = converter_->convert(data, frames);
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        counted_ += std::int64_t(samples.size()) / channels_;
    }

    void addSilence(std::int64_t frames, bool convert) {
        if (convert)
            pending_.insert(pending_.end(), std::size_t(frames) * channels_, 0);
        counted_ += frames;
    }

    // A packet that decodes to more frames than its header stands for (a damaged stream the
    // parser cut wrongly) keeps only those, so the length counted from packets holds.
    void dropLast(std::int64_t frames, bool convert) {
        if (convert) {
            const std::size_t held = pending_.size() - pendingPos_;
            pending_.resize(pending_.size() - std::min(held, std::size_t(frames) * channels_));
        }
        counted_ -= frames;
    }

    void flushConverter(bool convert) {
        if (!convert || !converter_)
            return;
        auto samples = converter_->flush();
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        counted_ += std::int64_t(samples.size()) / channels_;
    }

    std::string path_;
    handles::Format format_;
    handles::Codec codec_;
    handles::Packet packet_;
    handles::Frame frame_;
    std::optional<ChannelConverter> converter_;
    int stream_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    int format0_ = -1;
    int channels0_ = 0;
    int firstChannels_ = -1;
    bool draining_ = false;
    std::int64_t counted_ = 0;
    std::int64_t length_ = 0;
    std::vector<std::int16_t> pending_;
    std::size_t pendingPos_ = 0;
};

} // namespace

} // namespace kestrova::codec

// The module's entry points (see FfmpegModule.h).
extern "C" __attribute__((visibility("default"))) kestrova::codec::Decoder*
kestrova_ffmpeg_open_decoder(const char* path) {
    return new kestrova::codec::FfmpegDecoder(path);
}

extern "C" __attribute__((visibility("default"))) int
kestrova_ffmpeg_probes_mpeg_audio(const char* path) {
    try {
        kestrova::codec::handles::Format format = kestrova::codec::openFormat(path);
        return std::string_view(format->iformat->name) == "mp3";
    } catch (const kestrova::Failure&) {
        return 0;
    }
}
