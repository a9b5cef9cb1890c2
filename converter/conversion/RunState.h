#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/AudioFile.h"

namespace kestrova::conversion {

// The state of the window's conversion run: busy or idle, the item being converted (numbered
// from 1), and the two codec objects every item is converted with. The window changes it on the
// movie's commands; the queue reads it, moves it from item to item and ends it.
class RunState {
public:
    // Makes the reader, then the writer.
    explicit RunState(codec::CodecFactory& codecs);

    bool idle() const { return idle_; }
    void setIdle(bool idle) { idle_ = idle; }
    std::int16_t currentItem() const { return currentItem_; }
    void setCurrentItem(std::int16_t item) { currentItem_ = item; }

    // The codec objects; a Failure once they are released.
    codec::AudioFile& reader();
    codec::AudioFile& writer();
    // The hidden file the writer is writing now, which is no output until it is complete; empty
    // between outputs.
    void setUnfinishedOutput(std::string path) { unfinishedOutput_ = std::move(path); }
    // Releases the writer, then the reader, as the program quits; an output still unfinished
    // (the program ended by a signal in the middle of a file) is removed rather than left.
    void releaseCodecObjects();
    bool codecObjectsReleased() const { return !reader_ && !writer_; }

private:
    bool idle_ = false;
    std::int16_t currentItem_ = 0;
    std::unique_ptr<codec::AudioFile> reader_;
    std::unique_ptr<codec::AudioFile> writer_;
    std::string unfinishedOutput_;
};

} // namespace kestrova::conversion
