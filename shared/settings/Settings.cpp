/*
 * Reads and writes a fixed list of settings in the registry store under one key, converting each
 * between its Settings member and a text form. A table of fields pairs each stored name with a
 * pointer to its member and, for numbers, an accepted range. Reading, writing and the text form
 * all walk that table in its order. A read runs in one read group and falls back to defaults value
 * by value. A write runs in one change group and is committed only when every value went in. The
 * read's list of unread names lets a later write skip values nobody changed, and describeWrite
 * turns both results into one message.
 */
#include "shared/settings/Settings.h"

#include <algorithm>
#include <cstdint>

#include "common/Paths.h"
#include "common/TextConversions.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"

namespace kestrova::settings {
namespace {

// One row per stored value, in the order they are read and written.
struct Field {
    const char* name;
    // Only the member pointer matching kind is set and the other two stay null, so every use
    // switches on kind before dereferencing.
    enum class Kind { Boolean, Text, Int16 } kind;
    bool Settings::*boolean = nullptr;
    std::string Settings::*text = nullptr;
    std::int16_t Settings::*number = nullptr;
    // A number outside these reads as its default.
    std::int16_t lowest = INT16_MIN, highest = INT16_MAX;
};

constexpr Field boolField(const char* name, bool Settings::*member) {
    return {name, Field::Kind::Boolean, member, nullptr, nullptr};
}
constexpr Field textField(const char* name, std::string Settings::*member) {
    return {name, Field::Kind::Text, nullptr, member, nullptr};
}
constexpr Field intField(const char* name, std::int16_t Settings::*member,
                         std::int16_t lowest = INT16_MIN, std::int16_t highest = INT16_MAX) {
    return {name, Field::Kind::Int16, nullptr, nullptr, member, lowest, highest};
}

// A setting missing from this table is never read or written; its position here fixes when it is
// read and written.
const Field fields[] = {
    boolField("mainDecodeInSameFolder", &Settings::mainDecodeInSameFolder),
    textField("mainDecodePath", &Settings::mainDecodePath),
    boolField("wavDecodeToCD", &Settings::wavDecodeToCD),
    boolField("wavNormalize", &Settings::wavNormalize),
    intField("wavNormalizeValue", &Settings::wavNormalizeValue),
    intField("mp3PresetType", &Settings::mp3PresetType),
    intField("mp3SamplingFreq", &Settings::mp3SamplingFreq),
    intField("mp3ChannelMode", &Settings::mp3ChannelMode),
    intField("mp3Encoderquality", &Settings::mp3Encoderquality),
    intField("mp3BitRateQuality", &Settings::mp3BitRateQuality),
    boolField("mainNameFiles", &Settings::mainNameFiles),
    textField("mainNameTemplate", &Settings::mainNameTemplate),
    boolField("wavLoudness", &Settings::wavLoudness),
    intField("wavLoudnessTarget", &Settings::wavLoudnessTarget, Settings::lowestLoudnessTarget,
             Settings::highestLoudnessTarget),
    intField("mp3ReplayGain", &Settings::mp3ReplayGain, Settings::replayGainOff,
             Settings::replayGainAlbum),
};

// The same text serves as the default handed to the store on reading and as the value compared and
// written on saving.
std::string storedForm(const Field& field, const Settings& settings) {
    switch (field.kind) {
    case Field::Kind::Boolean:
        return text::fromBoolean(settings.*field.boolean);
    case Field::Kind::Text:
        return settings.*field.text;
    case Field::Kind::Int16:
        return text::fromInt(settings.*field.number);
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

// The const char* name is compared with each std::string by content, not by address.
bool isUnread(const StoredSettings& stored, const Field& field) {
    return std::find(stored.unread.begin(), stored.unread.end(), field.name) != stored.unread.end();
}

// Why the store failed, in a word or two.
std::string reason(registry::Status status) {
    switch (status) {
    case registry::ERROR_BUSY:
        return "busy";
    case registry::ERROR_ACCESS_DENIED:
        return "access denied";
    case registry::ERROR_BADDB:
        return "not a settings store";
    case registry::ERROR_CANTREAD:
    case registry::ERROR_CANTWRITE:
        return "disk error";
    default:
        // Any other status is shown by its number, as "error 7".
        return "error " + std::to_string(status);
    }
}

} // namespace

std::string productKeyPath() {
    return std::string("HKEY_LOCAL_MACHINE\\Software\\") + productKeyName;
}

std::string settingsKeyPath() {
    return productKeyPath() + "\\Settings";
}

std::string defaultOutputFolder() {
    const std::string home = paths::homeFolder();
    // An empty home folder gives "/" as the output folder.
    return home.empty() ? "/" : home;
}

Settings defaultSettings() {
    Settings settings;
    settings.mainDecodePath = defaultOutputFolder();
    return settings;
}

StoredSettings readStoredSettings(registry::CustomRegistry& registry, const std::string& key) {
    const Settings defaults = defaultSettings();
    StoredSettings result{defaults, {}, registry::ERROR_SUCCESS};
    Settings& settings = result.values;
    if (const registry::Status status = registry.BeginGroup(registry::Group::Read);
        status != registry::ERROR_SUCCESS) {
        // With no read group every field is reported unread and keeps its default, and failure
        // holds the group's status.
        for (const Field& field : fields)
            result.unread.emplace_back(field.name);
        result.failure = status;
        return result;
    }
    for (const Field& field : fields) {
        const auto answer =
            registry.ReadValueOrDefault(key, field.name, storedForm(field, defaults));
        // Missing (no key, no value) is the first run's state; anything else is a failure.
        if (answer && registry.lastStatus() != registry::ERROR_SUCCESS &&
            registry.lastStatus() != registry::ERROR_FILE_NOT_FOUND) {
            result.unread.emplace_back(field.name);
            if (result.failure == registry::ERROR_SUCCESS)
                result.failure = registry.lastStatus();
            continue;
        }
        // An absent answer (a key path without a root) converts like the empty text.
        const std::string stored = answer.value_or(std::string());
        switch (field.kind) {
        case Field::Kind::Boolean:
            if (const auto value = text::toBoolean(stored))
                settings.*field.boolean = *value;
            break;
        case Field::Kind::Text:
            settings.*field.text = stored;
            break;
        case Field::Kind::Int16:
            // Out of range or not a number keeps the default: a stored wavLoudnessTarget of "-40"
            // is below -30 and reads as -16, as does "abc".
            if (const auto value = text::toInt16(stored);
                value && *value >= field.lowest && *value <= field.highest)
                settings.*field.number = *value;
            break;
        }
    }
    // The read group is closed without committing anything.
    registry.EndGroup(false);
    return result;
}

Settings readSettings(registry::CustomRegistry& registry, const std::string& key) {
    return readStoredSettings(registry, key).values;
}

SettingsSaved writeSettings(registry::CustomRegistry& registry, const std::string& key,
                            const Settings& settings) {
    // No names are unread, so nothing is left alone and every field is written.
    return writeSettings(registry, key, settings, StoredSettings{settings, {}, {}});
}

SettingsSaved writeSettings(registry::CustomRegistry& registry, const std::string& key,
                            const Settings& settings, const StoredSettings& atStart) {
    SettingsSaved saved;
    std::vector<const Field*> toWrite;
    for (const Field& field : fields) {
        // A field is skipped only when it was unread and still has the form it read as. If
        // mp3ReplayGain was unread at 0 and is still 0, it is left alone; set to 1, it is written.
        if (isUnread(atStart, field) &&
            storedForm(field, settings) == storedForm(field, atStart.values))
            ++saved.leftAlone;
        else
            toWrite.push_back(&field);
    }
    // With nothing to write, the store is not opened and status stays success.
    if (toWrite.empty())
        return saved;

    saved.status = registry.BeginGroup(registry::Group::Change);
    if (saved.status != registry::ERROR_SUCCESS)
        return saved;
    // Start-up makes the key, but not when the store was busy then.
    registry.CreateKey(key);
    // Checking lastStatus before each write also stops the loop when CreateKey failed, and it
    // stops at the first failing write.
    for (std::size_t i = 0; i < toWrite.size() && registry.lastStatus() == registry::ERROR_SUCCESS;
         ++i)
        registry.WriteStringValue(key, toWrite[i]->name, storedForm(*toWrite[i], settings));
    if (const registry::Status failed = registry.lastStatus(); failed != registry::ERROR_SUCCESS) {
        // The group ends without committing, so none of the writes made so far are kept; written
        // stays 0.
        registry.EndGroup(false);
        saved.status = failed;
        return saved;
    }
    saved.status = registry.EndGroup(true);
    // written counts only what a successful commit kept.
    if (saved.status == registry::ERROR_SUCCESS)
        saved.written = toWrite.size();
    return saved;
}

std::string describeWrite(const StoredSettings& atStart, const SettingsSaved& saved) {
    // A failed write takes precedence over anything the read reported.
    if (saved.status != registry::ERROR_SUCCESS)
        return "the settings store could not be written (" + reason(saved.status) +
               "); your settings were not saved";
    // Nothing left alone means the read's failures touched no value, so there is nothing to say.
    if (saved.leftAlone == 0)
        return {};
    const std::string unreadable =
        "the settings store could not be read (" + reason(atStart.failure) + "); ";
    // If, say, three values were left alone and none written, the store is exactly as it was.
    if (saved.written == 0)
        return unreadable + "your settings were not changed";
    return unreadable + "only the settings you changed were saved";
}

} // namespace kestrova::settings
