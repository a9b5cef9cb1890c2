/*
 * Turns an operating-system or audio-library error code into a Failure. The Failure's number is
 * the code shifted into that source's range, and its message is the caller's context, a colon,
 * then the source's own text.
 */
#include "adapters/codec/Errors.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace kestrova::codec::errors {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

Failure osFailure(int errnoValue, const std::string& what) {
    return Failure(osBase + errnoValue, what + ": " + std::strerror(errnoValue));
}

Failure sndfileFailure(int code, const std::string& text, const std::string& what) {
    return Failure(sndfileBase + code, what + ": " + text);
}

Failure mpg123Failure(int code, const std::string& text, const std::string& what) {
    return Failure(mpg123Base + code, what + ": " + text);
}

Failure lameFailure(int code, const std::string& what) {
    const char* text = "encoder error";
    switch (code) {
    case -1:
        text = "output buffer too small";
        break;
    case -2:
        text = "out of memory";
        break;
    case -3:
        text = "encoder parameters not initialised";
        break;
    case -4:
        text = "psychoacoustic model problem";
        break;
    }
    // LAME codes are negative, so subtracting moves them up: out of memory, -2, gives 40002. An
    // unlisted code keeps the generic text.
    return Failure(lameBase - code, what + ": " + text);
}

Failure ffmpegFailure(int averror, const std::string& what) {
    // Zero-filled, so the buffer holds a terminated string whatever av_strerror writes.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return Failure(ffmpegBase - static_cast<long>(averror), what + ": " + text);
}

} // namespace kestrova::codec::errors
