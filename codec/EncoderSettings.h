#pragma once

#include <cstdint>
#include <optional>

namespace kestrova::codec {

// The MP3 encoder settings object. It records what the program asked for; the writer
// interprets it when the object is attached (AudioFile::setEncoderSettings copies it).
//
// Preset numbers: above 0 selects a preset of the writer's table (see the writer); 0 or below
// selects the custom settings (sample rate, bit rate, channels, channel mode). The writer
// refuses a preset number its table does not hold when the object is attached.
// Custom values the MP3 format cannot carry are mapped to the nearest it can (a bit rate not
// allowed at the sample rate, 112 kbit/s at 8000 Hz for one, becomes the nearest allowed one);
// a value of 0 or below leaves that value to the writer's fallback format.
// The bit rate slider position (setBitrateQuality) is recorded but not used by the encoder:
// the bit rate it selects arrives through setBitrate.
// Channel mode numbers (two channels): 1 stereo, 2 joint stereo, 3 dual channel; any other
// number selects the encoder's own default (joint stereo).
class EncoderSettings {
public:
    void setPreset(std::int16_t preset) { preset_ = preset; }
    void setSampleRate(std::int32_t hz) { sampleRate_ = hz; }
    void setBitrate(std::int32_t kbps) { bitrate_ = kbps; }
    void setChannels(std::int32_t channels);
    void setChannelMode(std::int32_t mode) { channelMode_ = mode; }
    void setBitrateQuality(std::int16_t position) { bitrateQuality_ = position; }

    std::int16_t preset() const { return preset_; }
    std::optional<std::int32_t> sampleRate() const { return sampleRate_; }
    std::optional<std::int32_t> bitrate() const { return bitrate_; }
    std::optional<std::int32_t> channels() const { return channels_; }
    std::optional<std::int32_t> channelMode() const { return channelMode_; }
    std::optional<std::int16_t> bitrateQuality() const { return bitrateQuality_; }

private:
    std::int16_t preset_ = 0;
    std::optional<std::int32_t> sampleRate_;
    std::optional<std::int32_t> bitrate_;
    std::optional<std::int32_t> channels_;
    std::optional<std::int32_t> channelMode_;
    std::optional<std::int16_t> bitrateQuality_;
};

} // namespace kestrova::codec
