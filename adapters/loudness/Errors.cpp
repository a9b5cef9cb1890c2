/*
 * Turns a libebur128 error code into a Failure numbered ebur128Base plus the code, its text the
 * caller's `what`, then a colon and a short description of the code.
 */
#include "adapters/loudness/Errors.h"

#include <ebur128.h>

namespace kestrova::loudness::errors {

Failure ebur128Failure(int code, const std::string& what) {
    // The library has no texts of its own for its codes.
    const char* text = "loudness meter error";
    // Any code not listed below keeps the generic text.
    switch (code) {
    case EBUR128_ERROR_NOMEM:
        text = "out of memory";
        break;
    case EBUR128_ERROR_INVALID_MODE:
        text = "the meter was not made to measure this";
        break;
    case EBUR128_ERROR_INVALID_CHANNEL_INDEX:
        text = "no such channel";
        break;
    case EBUR128_ERROR_NO_CHANGE:
        text = "nothing to change";
        break;
    }
    return Failure(ebur128Base + code, what + ": " + text);
}

} // namespace kestrova::loudness::errors
