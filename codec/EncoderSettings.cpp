#include "codec/EncoderSettings.h"

#include "common/Failure.h"

namespace kestrova::codec {

void EncoderSettings::setChannels(std::int32_t channels) {
    if (channels != 1 && channels != 2)
        throw Failure(380, "Invalid property value: channels must be 1 or 2");
    channels_ = channels;
}

} // namespace kestrova::codec
