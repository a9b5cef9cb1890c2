// The reading path of a conversion job on WAV and AIFF files: libsndfile, and libmpg123 for MPEG
// audio inside a WAV file (FFmpeg for a codec libsndfile lacks).
#include "fuzz/ReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Anything else never reaches these readers; -1 keeps it out of the corpus.
    if (!kestrova::fuzz::startsAsRiffFamily(data, size))
        return -1;
    kestrova::fuzz::checkReading(data, size, "wav");
    return 0;
}
