#pragma once

#include "common/Failure.h"

// Failure numbers of the loudness meter. The codec component's ranges are listed in
// adapters/codec/Errors.h (300 .. 399, then 10000 to 50000 and up, one library each); the
// loudness meter's lie above them, so that its numbers never meet theirs:
//
//   60000 .. 60999  the loudness meter; 60100 .. 60199 its own conditions (listed below)
namespace kestrova::loudness::errors {

inline constexpr long base = 60000;

// A channel count or rate the meter does not measure.
inline constexpr long refusedFormat = 60100;
inline constexpr long partialFrame = 60101; // samples that are not a whole number of frames
inline constexpr long foreignMeter = 60102; // a meter this adapter did not make

} // namespace kestrova::loudness::errors
