#pragma once

#include <string>
#include <vector>

#include "codec/AudioFile.h"

namespace kestrova::codec {

// What the conversion asks of the tags when it reads them.
struct TagOptions {
    // The output is normalised: gain values measured on the input (ReplayGain and the like) no
    // longer describe its audio and are left out.
    bool dropGain = false;
};

// Carries an input's tags (title, artist, album, track, pictures...) to its output: reads them
// and renders them for the writer (AudioFile::setOutputTags). The kind of input is told by its
// content. Keeps nothing between calls, so several conversions may use one object at once.
class TagCarrier {
public:
    virtual ~TagCarrier() = default;
    // Never throws and never stops a conversion: a tag that cannot be read, or that is past the
    // carrier's size limits, is left out (whole, or the frames it spoils) with a line for the user
    // in `warnings`. Empty tags when the input has none.
    virtual OutputTags read(const std::string& input, const TagOptions& options,
                            std::vector<std::string>& warnings) = 0;
};

} // namespace kestrova::codec
