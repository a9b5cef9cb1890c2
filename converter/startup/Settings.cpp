/*
 * Reads and writes the ten stored settings through one table of fields, each pairing a stored name
 * with a member pointer of its kind. readSettings starts from the defaults and replaces a number
 * or boolean only when its stored text converts, while text takes the stored text as is.
 * writeSettings writes every field as text in the table's order. storedForm gives a field's text,
 * used both for the fallbacks handed to the registry and for writing.
 */
#include "converter/startup/Settings.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "common/TextConversions.h"
#include "registry/CustomRegistry.h"

namespace kestrova::startup {
namespace {

// One row per stored value, in the order they are read and written.
struct Field {
    const char* name;
    // kind tells which of the three member pointers is set; the three helpers below leave the
    // other two null.
    enum class Kind { Boolean, Text, Int16 } kind;
    bool Settings::*boolean = nullptr;
    std::string Settings::*text = nullptr;
    std::int16_t Settings::*number = nullptr;
};

constexpr Field boolField(const char* name, bool Settings::*member) {
    return {name, Field::Kind::Boolean, member, nullptr, nullptr};
}
constexpr Field textField(const char* name, std::string Settings::*member) {
    return {name, Field::Kind::Text, nullptr, member, nullptr};
}
constexpr Field intField(const char* name, std::int16_t Settings::*member) {
    return {name, Field::Kind::Int16, nullptr, nullptr, member};
}

// The order of these rows is the order of every read and write.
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
};

std::string storedForm(const Field& field, const Settings& settings) {
    switch (field.kind) {
    case Field::Kind::Boolean:
        return text::fromBoolean(settings.*field.boolean);
    case Field::Kind::Text:
        return settings.*field.text;
    case Field::Kind::Int16:
        return text::fromInt(settings.*field.number);
    }
    // Not reached for the three kinds; it keeps every path returning a value.
    return {};
}

} // namespace

std::string defaultOutputFolder() {
    // HOME is taken only when it starts with "/"; otherwise the password entry's home folder is
    // used, and without either the root "/".
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

Settings defaultSettings() {
    Settings settings;
    settings.mainDecodePath = defaultOutputFolder();
    return settings;
}

Settings readSettings(registry::CustomRegistry& registry, const std::string& key) {
    // The defaults serve both as the fallback texts for the registry and as the starting values,
    // so a field whose text does not convert keeps its default.
    const Settings defaults = defaultSettings();
    Settings settings = defaults;
    for (const Field& field : fields) {
        // An absent answer (a key path without a root) converts like the empty text.
        const std::string stored =
            registry.ReadValueOrDefault(key, field.name, storedForm(field, defaults))
                .value_or(std::string());
        switch (field.kind) {
        case Field::Kind::Boolean:
            // A text that toBoolean does not convert leaves the default in place; the Int16 case
            // below works the same way with toInt16.
            if (const auto value = text::toBoolean(stored))
                settings.*field.boolean = *value;
            break;
        case Field::Kind::Text:
            // Text takes the stored text as is, even when empty, so an absent answer leaves
            // mainDecodePath empty rather than at its default.
            settings.*field.text = stored;
            break;
        case Field::Kind::Int16:
            if (const auto value = text::toInt16(stored))
                settings.*field.number = *value;
            break;
        }
    }
    return settings;
}

void writeSettings(registry::CustomRegistry& registry, const std::string& key,
                   const Settings& settings) {
    // Each field is written by its own call, and no group is begun here.
    for (const Field& field : fields)
        registry.WriteStringValue(key, field.name, storedForm(field, settings));
}

} // namespace kestrova::startup
