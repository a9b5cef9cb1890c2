#pragma once

#include <string>

#include "common/Failure.h"

// Failure numbers of the loudness meter. The codec component's ranges are listed in
// adapters/codec/Errors.h (300 .. 399, then 10000 to 50000 and up, one library each); the
// loudness meter's lie above them, so that its numbers never meet theirs:
//
//   60000 + code  libebur128 error codes (enum error: 1 out of memory, 2 a mode the meter was
//                 not made with, 3 no such channel, 4 nothing to change)
//   60100 .. 60199  the meter's own conditions (listed below)
namespace kestrova::loudness::errors {

inline constexpr long ebur128Base = 60000;

// ebur128_init answers no code, only no meter: a channel count or rate out of its range.
inline constexpr long refusedFormat = 60100;
inline constexpr long partialFrame = 60101; // samples that are not a whole number of frames
inline constexpr long foreignMeter = 60102; // a meter this adapter did not make

Failure ebur128Failure(int code, const std::string& what);

} // namespace kestrova::loudness::errors
