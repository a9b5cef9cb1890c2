#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "adapters/codec/Handles.h"

namespace kestrova::codec {

// libswresample set up once for one input format: mixes channels (more than two down to two,
// mono up to two at full level), converts the sample format and, where asked, the rate. Output
// is 16-bit interleaved into a buffer reused from call to call.
class ChannelConverter {
public:
    ChannelConverter(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
                     int outChannels, int outRate);

    // in: one pointer per plane (one for interleaved formats).
    std::span<const std::int16_t> convert(const std::uint8_t* const* in, int inFrames);
    // What the resampler still holds, at the end of the stream.
    std::span<const std::int16_t> flush();

    int outChannels() const { return outChannels_; }

private:
    std::span<const std::int16_t> run(const std::uint8_t* const* in, int inFrames);

    handles::Swr swr_;
    int outChannels_;
    std::vector<std::int16_t> out_;
};

// The usual layout for a channel count, for files that do not name theirs.
AVChannelLayout defaultLayout(int channels);

} // namespace kestrova::codec
