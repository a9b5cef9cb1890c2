/*
 * Sets up one libswresample context for a single input format, then turns each block into
 * interleaved 16-bit samples at the requested channel count and rate. The constructor allocates
 * the options, sets a custom matrix for mono-to-stereo, and only then initialises, since the
 * matrix must be set before swr_init. Both convert and flush go through run, which returns a span
 * into a buffer that the next call overwrites.
 */
#include "adapters/codec/ChannelConverter.h"

#include "adapters/codec/Errors.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace kestrova::codec {

AVChannelLayout defaultLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

ChannelConverter::ChannelConverter(const AVChannelLayout& inLayout, AVSampleFormat inFormat,
                                   int inRate, int outChannels, int outRate)
    : outChannels_(outChannels) {
    AVChannelLayout outLayout = defaultLayout(outChannels);
    AVChannelLayout source = inLayout; // FFmpeg 5.1 takes the layouts as non-const
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outRate, &source, inFormat,
                                  inRate, 0, nullptr);
    // Ownership is taken before the error check, so a context that was allocated is still freed
    // when the constructor throws.
    swr_.reset(raw);
    if (err < 0)
        throw errors::ffmpegFailure(err, "Cannot set up the sample converter");
    if (inLayout.nb_channels == 1 && outChannels == 2) {
        // libswresample's own matrix lowers a mono source by 3 dB on each side; a mono
        // recording played on two speakers keeps its level.
        const double matrix[2] = {1.0, 1.0};
        // With stride 1, each output channel's row holds a single coefficient for the one input
        // channel.
        err = swr_set_matrix(swr_.get(), matrix, 1);
        if (err < 0)
            throw errors::ffmpegFailure(err, "Cannot set up the channel matrix");
    }
    err = swr_init(swr_.get());
    if (err < 0)
        throw errors::ffmpegFailure(err, "Cannot set up the sample converter");
}

std::span<const std::int16_t> ChannelConverter::run(const std::uint8_t* const* in, int inFrames) {
    // This is an upper bound that includes samples still buffered from earlier calls.
    const int capacity = swr_get_out_samples(swr_.get(), inFrames);
    if (capacity <= 0)
        return {};
    // For example, 1152 frames of capacity with 2 channels needs 2304 int16 slots.
    const std::size_t needed = std::size_t(capacity) * outChannels_;
    if (out_.size() < needed)
        out_.resize(needed);
    // S16 is interleaved, so one plane holds every channel.
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out_.data())};
    const int frames = swr_convert(swr_.get(), outPlanes, capacity,
                                   const_cast<const std::uint8_t**>(in), inFrames);
    if (frames < 0)
        throw errors::ffmpegFailure(frames, "Sample conversion failed");
    return {out_.data(), std::size_t(frames) * outChannels_};
}

std::span<const std::int16_t> ChannelConverter::convert(const std::uint8_t* const* in,
                                                        int inFrames) {
    return run(in, inFrames);
}

std::span<const std::int16_t> ChannelConverter::flush() {
    // Null input with zero frames makes swr_convert drain its buffered tail.
    return run(nullptr, 0);
}

} // namespace kestrova::codec
