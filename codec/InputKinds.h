#pragma once

#include <array>
#include <string_view>

// The kinds of file the converter takes as its own, by extension (lower case, without the dot):
// WAV, which becomes MP3, and the kinds of MPEG audio, which become WAV. The installer registers
// them with the desktop; arvelle-batch walks folders for them.
namespace kestrova::codec {

inline constexpr std::string_view wavExtension = "wav";
inline constexpr std::array<std::string_view, 4> mpegAudioExtensions{"mp3", "mp2", "mp1", "mpg"};

constexpr bool isMpegAudioExtension(std::string_view kind) {
    for (const std::string_view extension : mpegAudioExtensions)
        if (extension == kind)
            return true;
    return false;
}

} // namespace kestrova::codec
