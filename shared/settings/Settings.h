#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/RegistryStore.h"

namespace kestrova::registry {
class CustomRegistry;
}

namespace kestrova::settings {

// HKEY_LOCAL_MACHINE\Software\KestrovaConversion: the product's own key.
std::string productKeyPath();
// Its Settings key, where the settings live.
std::string settingsKeyPath();

// The values kept from one run to the next, named as they are stored.
struct Settings {
    // The loudness targets the WAV page offers, and the values of mp3ReplayGain.
    static constexpr std::int16_t lowestLoudnessTarget = -30, highestLoudnessTarget = -5;
    static constexpr std::int16_t replayGainOff = 0, replayGainTrack = 1, replayGainAlbum = 2;

    bool mainDecodeInSameFolder = true;
    std::string mainDecodePath;
    bool wavDecodeToCD = true;
    bool wavNormalize = true;
    std::int16_t wavNormalizeValue = 100;
    std::int16_t mp3PresetType = 0;
    // A first run writes what the conversion writes with no settings attached: 44100 Hz,
    // 128 kbit/s. (Index 0 and 8 would ask for 112 kbit/s at 8000 Hz, which MPEG audio cannot
    // write.)
    std::int16_t mp3SamplingFreq = 7;
    std::int16_t mp3ChannelMode = 100;
    std::int16_t mp3Encoderquality = 8;
    std::int16_t mp3BitRateQuality = 9;
    // Whether the window names its outputs from a template, and the template (NameTemplate.h).
    // A store written before these two existed reads as these defaults.
    bool mainNameFiles = false;
    std::string mainNameTemplate = "{albumartist|artist}/{album}/{track:02} {title}";
    // How the WAV files are normalised when wavNormalize is on: to a loudness (wavLoudnessTarget,
    // LUFS, whole numbers from -30 to -5) instead of to a peak level.
    bool wavLoudness = false;
    std::int16_t wavLoudnessTarget = -16;
    // The ReplayGain values the MP3 files get: 0 none, 1 each track's, 2 each track's and its
    // album's (the list's files of one folder).
    std::int16_t mp3ReplayGain = 0;
    // A store written before these three existed reads as these defaults, and so does a value
    // outside its range.

    bool operator==(const Settings&) const = default;
};

// The default output folder: the user's home folder, this platform's counterpart of the root
// of the system drive.
std::string defaultOutputFolder();

// The first-run values.
Settings defaultSettings();

// The values as a read found them.
struct StoredSettings {
    Settings values;
    // The names of the values the store could not give (it was busy, say). They hold their
    // defaults, and what the store keeps for them is unknown. A value that is simply not there
    // yet, as on the first run, is not among them.
    std::vector<std::string> unread;
    // The store's answer for the first of them.
    registry::Status failure = registry::ERROR_SUCCESS;
};

// Reads the values from the key, in their fixed order and together: one look at the store,
// one short wait when another process holds it. A value that is missing, unreadable or not
// convertible to its type takes its default: a broken value must not lock the user out of the
// program.
StoredSettings readStoredSettings(registry::CustomRegistry& registry, const std::string& key);
// The values alone.
Settings readSettings(registry::CustomRegistry& registry, const std::string& key);

// What a write did.
struct SettingsSaved {
    // The store's answer; nothing was written unless it is ERROR_SUCCESS.
    registry::Status status = registry::ERROR_SUCCESS;
    std::size_t written = 0;
    // Values the store could not give at start and left unchanged since: not written, so that
    // their defaults do not replace what the store keeps.
    std::size_t leftAlone = 0;
};

// Writes the values in their stored form ("True"/"False", decimal text, the path as is),
// all of them or, should one fail, none. The key is made when it is missing.
SettingsSaved writeSettings(registry::CustomRegistry& registry, const std::string& key,
                            const Settings& settings);
// As above, leaving alone the values that `atStart` could not read, unless they were changed.
SettingsSaved writeSettings(registry::CustomRegistry& registry, const std::string& key,
                            const Settings& settings, const StoredSettings& atStart);

// What the user should hear about a write after that read, for standard error; "" when all
// went as it should.
std::string describeWrite(const StoredSettings& atStart, const SettingsSaved& saved);

} // namespace kestrova::settings
