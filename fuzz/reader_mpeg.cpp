// The reading path of a conversion job on MPEG audio files: libmpg123, chosen by the first
// frame, an ID3 tag or FFmpeg's prober (which also weighs the .mp3 name).
#include "fuzz/ReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A WAV or AIFF file goes to libsndfile whatever its name: reader_wav covers it.
    if (kestrova::fuzz::startsAsRiffFamily(data, size))
        return -1;
    kestrova::fuzz::checkReading(data, size, "mp3");
    return 0;
}
