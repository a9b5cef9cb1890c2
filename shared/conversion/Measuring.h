#pragma once

#include <memory>

#include "codec/AudioFile.h"
#include "codec/LoudnessMeter.h"
#include "shared/conversion/FileConversion.h"

// A pass over an open input that only measures it: the first pass of a conversion to a target
// loudness, or an output read back to measure its album. Every front end reads with this loop.
namespace kestrova::conversion {

// Reads `reader` (open, at its start) block by block into a meter made by `meters` for
// `channels` at the input's rate: a one-channel input is measured on both channels when
// `channels` is 2, as the conversion writes it. Progress goes to `observer` as the copy reports
// it, and the observer may stop the pass (the meter then holds what was read). Closes the reader
// in every case; a read that fails is thrown on as the codec's Failure.
struct Measured {
    std::unique_ptr<codec::LoudnessMeter> meter;
    CopyEnd end = CopyEnd::Finished;
};
Measured measureInput(codec::AudioFile& reader, codec::LoudnessMeters& meters, int channels,
                      CopyObserver& observer);

} // namespace kestrova::conversion
