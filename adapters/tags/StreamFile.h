#pragma once

#include <taglib/tfile.h>

namespace kestrova::tags {

// A TagLib file over a stream (a file on disk, bytes in memory), for reading tags at offsets
// of our own choosing rather than where TagLib's file types look.
class StreamFile final : public TagLib::File {
public:
    explicit StreamFile(TagLib::IOStream* stream) : File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }

    TagLib::ByteVector readAt(long offset, unsigned long size) {
        seek(offset);
        return readBlock(size);
    }
};

} // namespace kestrova::tags
