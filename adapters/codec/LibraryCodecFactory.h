#pragma once

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Encoder.h"
#include "codec/AudioFile.h"

namespace kestrova::codec {

// Makes audio file objects on libmpg123, libsndfile, FFmpeg and libmp3lame. `decoding` says
// how many threads one input may be decoded on, `writing` how outputs are written.
class LibraryCodecFactory : public CodecFactory {
public:
    LibraryCodecFactory() = default;
    explicit LibraryCodecFactory(const DecodeOptions& decoding, const WriteOptions& writing = {})
        : decoding_(decoding), writing_(writing) {}
    std::unique_ptr<AudioFile> createAudioFile() override;

private:
    DecodeOptions decoding_;
    WriteOptions writing_;
};

// Threads for each file when `filesAtOnce` files are decoded at a time on `cores` cores: no
// more in all than there are cores.
unsigned decodeThreadsPerFile(unsigned cores, std::size_t filesAtOnce);

} // namespace kestrova::codec
