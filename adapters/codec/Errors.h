#pragma once

#include <string>

#include "common/Failure.h"

// Failure numbers of the codec component. Each library error crosses into the program once, as
// a kestrova::Failure whose number is the library's own code offset into a range of its own, so
// that numbers of different sources never collide:
//
//   300 ..   399  the component's own conditions (listed below)
//   10000 + errno operating-system errors (open, read, write, seek)
//   20000 + code  libsndfile error numbers (sf_error)
//   30000 + code  libmpg123 error codes (enum mpg123_errors, positive ones)
//   40000 - code  libmp3lame return codes (negative, so -1 gives 40001)
//   50000 - code  FFmpeg AVERROR codes (negative errno or tag values, so AVERROR(EIO) gives
//                 50005 and AVERROR_INVALIDDATA gives 50000 + 0x41444E49)
namespace kestrova::codec::errors {

inline constexpr long notOpen = 301;           // read or write call without an open file
inline constexpr long notAudio = 302;          // content is no audio format we can read
inline constexpr long truncated = 303;         // file ends before the audio it declares
inline constexpr long formatLocked = 304;      // output format changed after samples
inline constexpr long unsupportedOutput = 305; // output name ends neither in .mp3 nor .wav
inline constexpr long notRegularFile = 306;    // a folder, device, pipe or socket
inline constexpr long formatChanged = 308;     // stream changes rate or channels mid-way
inline constexpr long unsupportedFormat = 309; // sample format the output cannot be written in
inline constexpr long invalidValue = 380;      // an argument out of its range

inline constexpr long osBase = 10000;
inline constexpr long sndfileBase = 20000;
inline constexpr long mpg123Base = 30000;
inline constexpr long lameBase = 40000;
inline constexpr long ffmpegBase = 50000;

Failure osFailure(int errnoValue, const std::string& what);
Failure sndfileFailure(int code, const std::string& text, const std::string& what);
Failure mpg123Failure(int code, const std::string& text, const std::string& what);
Failure lameFailure(int code, const std::string& what);
Failure ffmpegFailure(int averror, const std::string& what);

// "'path'" for messages.
std::string quoted(const std::string& path);

} // namespace kestrova::codec::errors
