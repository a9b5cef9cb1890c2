#pragma once

#include <string>

#include "common/Failure.h"

// Failure numbers of the tag writer (TagCarrier::setUserTexts). The codec component's ranges are
// listed in adapters/codec/Errors.h, the loudness meter's in adapters/loudness/Errors.h; the tag
// writer's lie above them:
//
//   70000 + errno   operating-system errors (open, read, write, rename)
//   70500 .. 70599  the writer's own conditions (listed below)
namespace kestrova::tags::errors {

inline constexpr long osBase = 70000;

inline constexpr long notWritable = 70500; // not an MP3 or WAV file whose tag can be written here
inline constexpr long tooLarge = 70501;    // the file would outgrow what its headers can say

Failure osFailure(int errnoValue, const std::string& what);

} // namespace kestrova::tags::errors
