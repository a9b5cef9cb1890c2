/*
 * Owns the run's reader and writer, hands them out only while they exist, and on release removes
 * an output the writer left unfinished.
 */
#include "converter/conversion/RunState.h"

#include <filesystem>
#include <system_error>

#include "common/Failure.h"
#include "shared/conversion/ConversionErrors.h"

namespace kestrova::conversion {
namespace {

codec::AudioFile& loaded(const std::unique_ptr<codec::AudioFile>& object) {
    // After releaseCodecObjects both accessors throw here rather than hand out a null object.
    if (!object)
        throw Failure(errors::codecNotLoaded, "The audio objects are not loaded: start the "
                                              "program again");
    return *object;
}

} // namespace

RunState::RunState(codec::CodecFactory& codecs)
    : reader_(codecs.createAudioFile()), writer_(codecs.createAudioFile()) {}

codec::AudioFile& RunState::reader() {
    return loaded(reader_);
}

codec::AudioFile& RunState::writer() {
    return loaded(writer_);
}

void RunState::releaseCodecObjects() {
    writer_.reset();
    reader_.reset();
    if (!unfinishedOutput_.empty()) {
        std::error_code ignored; // the program is ending: there is nobody left to tell
        // The error code keeps a failed removal from throwing; clearing the path keeps a second
        // release from trying again.
        std::filesystem::remove(unfinishedOutput_, ignored);
        unfinishedOutput_.clear();
    }
}

} // namespace kestrova::conversion
