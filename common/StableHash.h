#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova {

// FNV-1a, 64 bits: the same for the same bytes on every host and build (std::hash is neither),
// for what runs on several hosts must agree on: an input's share, an output's claim.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3u;
    }
    return hash;
}

} // namespace kestrova
