#pragma once

#include "converter/conversion/codec/AudioFile.h"

namespace kestrova::codec {

// Makes audio file objects on libmpg123, libsndfile, FFmpeg and libmp3lame.
class LibraryCodecFactory : public CodecFactory {
public:
    std::unique_ptr<AudioFile> createAudioFile() override;
};

} // namespace kestrova::codec
