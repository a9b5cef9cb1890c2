#include "adapters/codec/LibraryCodecFactory.h"

#include "adapters/codec/LibraryAudioFile.h"

namespace kestrova::codec {

std::unique_ptr<AudioFile> LibraryCodecFactory::createAudioFile() {
    return std::make_unique<LibraryAudioFile>();
}

} // namespace kestrova::codec
