#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text forms of the settings and of the movie's variables.
//
// Blanks and tabs around a text are accepted and ignored: the movie and hand-edited stores
// produce " 7 " as readily as "7", and the value meant is not in doubt.
namespace kestrova::text {

// "true"/"false" in any letter case, or a number (0 is false, any other number true).
std::optional<bool> toBoolean(std::string_view text);

// A decimal number (sign, digits, optional fraction and exponent), rounded to the nearest whole
// number with halves to the even neighbour, that then lies in -32768..32767.
std::optional<std::int16_t> toInt16(std::string_view text);

// A decimal number as above, rounded, in the 32-bit range.
std::optional<std::int32_t> toInt32(std::string_view text);

// The stored forms: "True"/"False", decimal text without leading zeros.
std::string fromBoolean(bool value);
std::string fromInt(long long value);

// Rounds to the nearest whole number, a half to the even neighbour.
long long roundHalfEven(double value);

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when
// none does: a stray byte, an overlong form, a surrogate, or a sequence cut short.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// True when the whole text is well-formed UTF-8.
bool isUtf8(std::string_view text);

} // namespace kestrova::text
