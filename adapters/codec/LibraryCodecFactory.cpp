/*
 * Gives each new audio file the factory's decoding and writing options, and splits cores among
 * concurrently decoded files.
 */
#include "adapters/codec/LibraryCodecFactory.h"

#include <algorithm>

#include "adapters/codec/LibraryAudioFile.h"

namespace kestrova::codec {

std::unique_ptr<AudioFile> LibraryCodecFactory::createAudioFile() {
    return std::make_unique<LibraryAudioFile>(decoding_, writing_);
}

unsigned decodeThreadsPerFile(unsigned cores, std::size_t filesAtOnce) {
    // Integer division floors, with a floor of one: 8 cores and 3 files give 2 each, while 2 cores
    // and 5 files still give 1.
    return unsigned(std::max<std::size_t>(1, cores / std::max<std::size_t>(1, filesAtOnce)));
}

} // namespace kestrova::codec
