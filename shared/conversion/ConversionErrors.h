#pragma once

#include <exception>
#include <string>
#include <system_error>

#include "common/Failure.h"

// The numbers a conversion failure carries, in one table. The conversion error message shows
// the number and the description; every description says what happened and to what, so the user
// can act on it.
//
//   number        source                      description
//   6             the queue                   "Overflow: the list holds more than 32767 items; ..."
//   7             any step                    "Out of memory: ..."
//   11            the input's facts           "Division by zero: the input reports 0 channels"
//   601           the input's facts           "The input reports N channels; ..."
//   602           the input's facts           "The input reports a sampling rate of N Hz; ..."
//   603           the window                  "The audio objects are not loaded"
//   604           the input path              "Cannot open '<path>': it is a folder, not a file"
//   605           the output path             "The output '<path>' is a named pipe; ..."
//   606           the output path             "The output '<path>' is the input '<path>' ..."
//                                             or "... is an item of the list ..."
//   607           the output path             "The output '<path>' is being written by another
//                                             conversion; ..."
//   699           anything else               "Unexpected failure: <what happened>"
//   10000 + errno operating-system errors     "<what was done> '<path>': <system text>", for
//                 met by the conversion        example 10013 "... Permission denied" or
//                 itself (and by the codec)    10028 "... No space left on device"
//   300 .. 399,   the codec component          its own numbers and descriptions, passed on
//   20000 .. 59999                             unchanged (see the component's error list)
//
// The operating-system range is shared with the codec component on purpose: one errno has one
// number, whichever side met it.
namespace kestrova::conversion::errors {

inline constexpr long overflow = 6;
inline constexpr long outOfMemory = 7;
inline constexpr long divisionByZero = 11;
inline constexpr long unsupportedChannels = 601;
inline constexpr long invalidSampleRate = 602;
inline constexpr long codecNotLoaded = 603;
inline constexpr long notAFile = 604;
inline constexpr long outputNotAFile = 605;
inline constexpr long outputIsInput = 606;
inline constexpr long outputBusy = 607;
inline constexpr long unexpected = 699;
inline constexpr long osBase = 10000;

// "'path'" for descriptions.
std::string quoted(const std::string& path);

// An operating-system error met while doing `what` (for example "Cannot look at") to `path`.
Failure osFailure(const std::error_code& error, const std::string& what, const std::string& path);

// The failure a caught exception stands for: a Failure as it is, anything else by the table.
Failure failureOf(const std::exception& caught);

// The conversion error message: "Erro No", the number, " occured.", a carriage return alone,
// " Error Description " and the description.
std::string conversionErrorMessage(const Failure& failure);

} // namespace kestrova::conversion::errors
