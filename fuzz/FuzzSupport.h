#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: how they report a broken property, cut an input into pieces and
// keep their scratch files.
namespace kestrova::fuzz {

// Reports a broken property on standard error and aborts, so libFuzzer keeps the input as a
// crash and the replay test fails on it.
[[noreturn]] void fail(const std::string& what);

inline void require(bool holds, const std::string& what) {
    if (!holds)
        fail(what);
}

// The input as text.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces of `text` between the separators (an empty text gives one empty piece).
std::vector<std::string_view> split(std::string_view text, char separator);

// A folder of this process under $TMPDIR (else /tmp), made on first use and removed with
// everything in it when the process ends.
const std::string& scratchFolder();

// Replaces the file's content with the bytes; aborts when that fails, as nothing can be checked.
void writeWholeFile(const std::string& path, std::string_view bytes);

// Bytes shown as C-escaped text, cut after `limit` bytes, for messages.
std::string printable(std::string_view bytes, std::size_t limit = 200);

} // namespace kestrova::fuzz
