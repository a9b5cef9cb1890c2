// The reading path of a conversion job on what FFmpeg reads for the converter: MPEG program and
// transport streams first of all, and the other containers it is allowed (FLAC, Ogg, AU, CAF,
// Wave64).
#include "fuzz/ReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // WAV, AIFF and plain MPEG audio go to their own readers: reader_wav and reader_mpeg.
    if (kestrova::fuzz::startsAsRiffFamily(data, size) ||
        kestrova::fuzz::startsAsMpegAudio(data, size))
        return -1;
    kestrova::fuzz::checkReading(data, size, "mpg");
    return 0;
}
