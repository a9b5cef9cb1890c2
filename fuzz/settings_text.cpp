// The settings' text forms and key paths: common/TextConversions against independent readings
// of the same rules, and key paths, value names and texts through CustomRegistry on a real
// SQLite store that starts empty for every input.
//
// The input is a list of texts separated by NUL bytes. Each text goes through the conversions;
// then every three texts are a key path, a value name and a value written and read back; then
// all of them make settings that must come back from the store as written.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "common/TextConversions.h"
#include "fuzz/FuzzSupport.h"
#include "registry/CustomRegistry.h"
#include "shared/settings/Settings.h"
#include "tests/support/ScriptedMessageBox.h"

using namespace kestrova;
using fuzz::printable;
using fuzz::require;

namespace {

// --- Independent readings of the text rules ------------------------------------------------

// Well-formed UTF-8 by the byte ranges of the Unicode standard's table of well-formed
// sequences, instead of decoding the code point as the code under test does.
std::size_t wellFormedLength(std::string_view text, std::size_t at) {
    struct Row {
        unsigned char leadLow, leadHigh, secondLow, secondHigh;
        std::size_t length;
    };
    static const Row rows[] = {
        {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (const Row& row : rows) {
        if (byte(at) < row.leadLow || byte(at) > row.leadHigh)
            continue;
        if (row.length == 1)
            return 1;
        if (at + row.length > text.size())
            return 0;
        if (byte(at + 1) < row.secondLow || byte(at + 1) > row.secondHigh)
            return 0;
        for (std::size_t k = 2; k < row.length; ++k) {
            if (byte(at + k) < 0x80 || byte(at + k) > 0xBF)
                return 0;
        }
        return row.length;
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A decimal number as the settings write it and people type it: sign, digits with an optional
// point (at least one digit), optional exponent; nothing else. The value is strtod's.
std::optional<double> decimalNumber(std::string_view text) {
    text = trimmed(text);
    std::size_t i = 0;
    const auto digitsFrom = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digitsFrom();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digitsFrom();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digitsFrom() == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    require(end == copy.c_str() + copy.size(), "strtod stopped early on " + printable(text));
    return value;
}

// The whole number a text stands for, by the rule "round half to even, then range check";
// std::nearbyint rounds that way in the default rounding mode.
template <typename Int> std::optional<Int> wholeNumber(std::string_view text) {
    const auto value = decimalNumber(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e15)
        return std::nullopt;
    const double rounded = std::nearbyint(*value);
    if (rounded < double(std::numeric_limits<Int>::min()) ||
        rounded > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<bool> truth(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (equalsIgnoringAsciiCase(t, "true"))
        return true;
    if (equalsIgnoringAsciiCase(t, "false"))
        return false;
    const auto value = decimalNumber(t);
    if (!value)
        return std::nullopt;
    return *value != 0.0;
}

template <typename T> std::string shown(const std::optional<T>& value) {
    if (!value)
        return "nothing";
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else
        return std::to_string(*value);
}

void checkConversions(std::string_view text) {
    const std::string what = " of " + printable(text);

    for (std::size_t at = 0; at < text.size(); ++at) {
        require(text::utf8SequenceLength(text, at) == wellFormedLength(text, at),
                "utf8SequenceLength at byte " + std::to_string(at) + what);
    }
    bool wellFormed = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = wellFormedLength(text, at);
        if (length == 0) {
            wellFormed = false;
            break;
        }
        at += length;
    }
    require(text::isUtf8(text) == wellFormed, "isUtf8" + what);

    const auto int32 = text::toInt32(text);
    const auto int16 = text::toInt16(text);
    const auto boolean = text::toBoolean(text);
    require(int32 == wholeNumber<std::int32_t>(text),
            "toInt32 gives " + shown(int32) + ", the rule " +
                shown(wholeNumber<std::int32_t>(text)) + what);
    require(int16 == wholeNumber<std::int16_t>(text),
            "toInt16 gives " + shown(int16) + ", the rule " +
                shown(wholeNumber<std::int16_t>(text)) + what);
    require(boolean == truth(text),
            "toBoolean gives " + shown(boolean) + ", the rule " + shown(truth(text)) + what);

    // The stored forms read back as what they store.
    if (int32) {
        const std::string stored = text::fromInt(*int32);
        require(text::toInt32(stored) == int32, "toInt32(fromInt(" + stored + "))");
        require(text::toBoolean(stored) == (*int32 != 0), "toBoolean(fromInt(" + stored + "))");
    }
    if (boolean) {
        require(text::toBoolean(text::fromBoolean(*boolean)) == boolean,
                "toBoolean(fromBoolean(x))" + what);
    }
    // Blanks and tabs around a text change nothing.
    const std::string padded = " \t" + std::string(text) + "\t ";
    require(text::toInt32(padded) == int32, "toInt32 with blanks around" + what);
    require(text::toBoolean(padded) == boolean, "toBoolean with blanks around" + what);
}

// --- Key paths through the registry ---------------------------------------------------------

const char* const rootNames[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

std::string flipAsciiCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

bool hasEmptyComponent(const std::string& subKey) {
    if (subKey.empty())
        return false;
    return subKey.front() == '\\' || subKey.back() == '\\' ||
           subKey.find("\\\\") != std::string::npos;
}

struct Store {
    std::string file = fuzz::scratchFolder() + "/registry.db";
    std::optional<registry::SqliteRegistryStore> store;
    test::ScriptedMessageBox messages;
    std::optional<registry::CustomRegistry> reg;

    Store() {
        // Each input starts from an empty store, so an input replays as it ran.
        ::unlink(file.c_str());
        ::unlink((file + "-journal").c_str());
        store.emplace(file);
        reg.emplace(*store, messages, "settings_text");
    }
};

void checkKeyPath(Store& s, const std::string& path, const std::string& name,
                  const std::string& value) {
    const std::string what = " for key path " + printable(path) + ", value name " +
                             printable(name) + ", value " + printable(value);
    registry::CustomRegistry& reg = *s.reg;

    s.messages.shown.clear();
    std::string subKey = path;
    registry::Key root = 1;
    reg.SplitKeyPath(subKey, root);
    const bool wellFormed = path.rfind("HKEY_", 0) == 0 && path.back() != '\\';
    require(s.messages.shown.empty() == wellFormed, "a malformed path is reported" + what);
    if (!wellFormed) {
        require(root == 0, "a malformed path gives no root" + what);
        return;
    }
    if (root == 0) {
        const std::string first = path.substr(0, path.find('\\'));
        for (const char* known : rootNames)
            require(first != known, "a root's name gives no root" + what);
        return;
    }
    // The root and the sub-key path make the path again.
    const char* rootName = rootNames[root - registry::HKEY_CLASSES_ROOT];
    require(path == std::string(rootName) + (subKey.empty() ? "" : "\\" + subKey),
            "root " + std::string(rootName) + " and sub-key " + printable(subKey) +
                " are not the path" + what);

    reg.CreateKey(path);
    reg.WriteStringValue(path, name, value);
    if (hasEmptyComponent(subKey)) {
        require(reg.lastStatus() != registry::ERROR_SUCCESS,
                "a sub-key path with an empty component is written to" + what);
        return;
    }
    require(reg.lastStatus() == registry::ERROR_SUCCESS,
            "writing fails with " + std::to_string(reg.lastStatus()) + what);
    require(reg.ReadValue(path, name) == value, "the value does not read back" + what);
    // Key and value names compare without regard to ASCII letter case; the root's name is
    // exact.
    const std::string otherCase =
        std::string(rootName) + (subKey.empty() ? "" : "\\" + flipAsciiCase(subKey));
    require(reg.ReadValue(otherCase, flipAsciiCase(name)) == value,
            "the value does not read back under the names in the other letter case" + what);
    require(reg.DeleteValue(path, name).empty(), "the value cannot be deleted" + what);
    require(reg.ReadValueOrDefault(path, name, "gone") == "gone",
            "a deleted value still reads" + what);
    require(s.messages.shown.empty(), "a message for a well-formed path" + what);
}

void checkSettingsRoundTrip(Store& s, const std::vector<std::string_view>& texts) {
    settings::Settings written;
    const auto textAt = [&](std::size_t k) { return texts[k % texts.size()]; };
    written.mainDecodePath = std::string(textAt(0));
    written.mainDecodeInSameFolder = texts.size() % 2 == 0;
    written.wavDecodeToCD = textAt(1).size() % 2 == 0;
    written.wavNormalize = textAt(2).size() % 3 == 0;
    std::int16_t* numbers[] = {&written.wavNormalizeValue, &written.mp3PresetType,
                               &written.mp3SamplingFreq,   &written.mp3ChannelMode,
                               &written.mp3Encoderquality, &written.mp3BitRateQuality};
    for (std::size_t k = 0; k < std::size(numbers); ++k) {
        const std::string_view text = textAt(k + 1);
        *numbers[k] = text::toInt16(text).value_or(std::int16_t(text.size() * 1000 - 32768));
    }
    const std::string key = settings::settingsKeyPath();
    const settings::SettingsSaved saved = settings::writeSettings(*s.reg, key, written);
    require(saved.status == registry::ERROR_SUCCESS,
            "the settings cannot be written: " + std::to_string(saved.status));
    const settings::Settings read = settings::readSettings(*s.reg, key);
    require(read == written, "the settings do not read back as written; the path was " +
                                 printable(written.mainDecodePath) + ", read " +
                                 printable(read.mainDecodePath));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> texts = fuzz::split(fuzz::textOf(data, size), '\0');
    for (const std::string_view text : texts)
        checkConversions(text);

    Store store;
    // A handful of key paths is enough to meet every rule; more only slows the search.
    for (std::size_t k = 0; k + 2 < texts.size() && k < 3 * 8; k += 3)
        checkKeyPath(store, std::string(texts[k]), std::string(texts[k + 1]),
                     std::string(texts[k + 2]));
    checkSettingsRoundTrip(store, texts);
    return 0;
}
