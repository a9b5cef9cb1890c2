#pragma once

#include <cstdint>
#include <string>

namespace kestrova::registry {
class CustomRegistry;
}

namespace kestrova::startup {

// The ten values kept from one run to the next, named as they are stored.
struct Settings {
    bool mainDecodeInSameFolder = true;
    std::string mainDecodePath;
    bool wavDecodeToCD = true;
    bool wavNormalize = true;
    std::int16_t wavNormalizeValue = 100;
    std::int16_t mp3PresetType = 0;
    std::int16_t mp3SamplingFreq = 0;
    std::int16_t mp3ChannelMode = 100;
    std::int16_t mp3Encoderquality = 8;
    std::int16_t mp3BitRateQuality = 8;

    bool operator==(const Settings&) const = default;
};

// The default output folder: the user's home folder, this platform's counterpart of the root
// of the system drive.
std::string defaultOutputFolder();

// The first-run values.
Settings defaultSettings();

// Reads the ten values from the key, in their fixed order. A value that is missing,
// unreadable or not convertible to its type takes its default: a broken value must not lock
// the user out of the program.
Settings readSettings(registry::CustomRegistry& registry, const std::string& key);

// Writes the ten values in their stored form ("True"/"False", decimal text, the path as is).
void writeSettings(registry::CustomRegistry& registry, const std::string& key,
                   const Settings& settings);

} // namespace kestrova::startup
