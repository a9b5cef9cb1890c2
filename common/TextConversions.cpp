/*
 * Reads and writes the settings' text values. toNumber checks the strict decimal form itself
 * before std::from_chars converts it; toWhole rounds its result with roundHalfEven and then tests
 * the target type's range, and toBoolean falls back on it after the two words. A UTF-8 validator
 * sits beside them.
 */
#include "common/TextConversions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrova::text {
namespace {

std::string_view trimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // Only spaces and tabs are trimmed; a newline or other white space stays and makes the text
    // fail as a number.
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a number out of a double's range (digits[.digits][(e|E)[+-]digits], not zero): whether
// it is too large rather than too small. The power of ten of its first significant digit
// decides: far above 0 for the one, far below for the other.
bool beyondLargest(std::string_view body) {
    // e is the exponent marker's position, or the end when there is none, so the exponent loop
    // below then reads nothing.
    const std::size_t e = std::min(body.find_first_of("eE"), body.size());
    const std::string_view mantissa = body.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long power = 0;
    // power is where the first nonzero digit stands against the point: "123e400" gives power 2 and
    // a total of 402, too large; "0.001e-400" gives power -3 and a total of -403, too small.
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0')
            continue;
        power =
            i < point ? static_cast<long long>(point - 1 - i) : -static_cast<long long>(i - point);
        break;
    }
    long long exponent = 0;
    bool negative = false;
    std::size_t i = e + 1;
    if (i < body.size() && (body[i] == '+' || body[i] == '-'))
        negative = body[i++] == '-';
    // Past a billion the sign alone matters.
    for (; i < body.size() && exponent < 1'000'000'000; ++i)
        exponent = exponent * 10 + (body[i] - '0');
    return power + (negative ? -exponent : exponent) > 0;
}

// Accepts [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit; nothing else
// (no "inf", "nan", hexadecimal or inner blanks), which from_chars alone would let through.
std::optional<double> toNumber(std::string_view text) {
    text = trimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    // Digits before and after the point are counted together, so ".5" and "5." pass while "."
    // alone does not.
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent marker needs at least one digit after its optional sign: "1e" and "1e+" are
    // refused.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as an inner blank or a letter, refuses the whole text.
    if (i != text.size())
        return std::nullopt;

    // from_chars takes no '+'; the sign was consumed above.
    const std::string_view body = text.substr(mantissaStart);
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Out of range: the nearest double is infinity for a number too large, 0 for one too small.
    if (ec == std::errc::result_out_of_range)
        value = beyondLargest(body) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc() || end != body.data() + body.size())
        return std::nullopt;
    return negative ? -value : value;
}

template <typename Int> std::optional<Int> toWhole(std::string_view text) {
    const auto number = toNumber(text);
    // Infinity, which toNumber gives for a number too large, is refused here.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Beyond ±2^53 every double is whole already; the range test below rejects them anyway.
    if (std::fabs(*number) > 1e15)
        return std::nullopt;
    // Rounding before the range test lets 32767.4 through as 32767, while 32767.5 rounds to 32768
    // and is refused for 16 bits.
    const long long rounded = roundHalfEven(*number);
    if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max())
        return std::nullopt;
    return static_cast<Int>(rounded);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

long long roundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    double result = floor;
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4; -2.5 gives -2, since its floor
    // -3 is odd and fmod keeps the sign, giving -1.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0))
        result = floor + 1.0;
    return static_cast<long long>(result);
}

std::optional<bool> toBoolean(std::string_view text) {
    const std::string_view trimmed = trimBlanks(text);
    if (equalsIgnoringCase(trimmed, "true"))
        return true;
    if (equalsIgnoringCase(trimmed, "false"))
        return false;
    const auto number = toNumber(trimmed);
    if (!number || std::isnan(*number))
        return std::nullopt;
    // A number that toNumber turns into 0, "0.0" or "1e-999", is false; "1e999", which becomes
    // infinity, is true.
    return *number != 0.0;
}

std::optional<std::int16_t> toInt16(std::string_view text) {
    return toWhole<std::int16_t>(text);
}

std::optional<std::int32_t> toInt32(std::string_view text) {
    return toWhole<std::int32_t>(text);
}

std::string fromBoolean(bool value) {
    return value ? "True" : "False";
}

std::string fromInt(long long value) {
    return std::to_string(value);
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must pass an at below text.size(); the lead byte is read without a bounds check.
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t min = 0, code = 0;
    // Leads 0xC0 and 0xC1 are left out as they could only begin overlong two-byte forms, and leads
    // above 0xF4 would encode past U+10FFFF; continuation bytes as leads fall to the else.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000, code = lead & 0x07;
    else
        return 0;
    // A sequence running past the text's end is cut short and gives 0 before any of its bytes is
    // read.
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    // The min test catches overlong three- and four-byte forms: E0 80 80 decodes to 0, below
    // 0x800; ED A0 80 decodes to 0xD800, a surrogate.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // An empty text is well-formed; a length of 0 returns at once, as adding it would never
        // move at.
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace kestrova::text
