#pragma once

#include <string>
#include <utility>
#include <vector>

#include "codec/AudioFile.h"
#include "codec/TagFields.h"

namespace kestrova::codec {

// What the conversion asks of the tags when it reads them.
struct TagOptions {
    // The output is normalised: gain values measured on the input (ReplayGain and the like) no
    // longer describe its audio and are left out.
    bool dropGain = false;
};

// Carries an input's tags (title, artist, album, track, pictures...) to its output: reads them
// and renders them for the writer (AudioFile::setOutputTags), and answers the values an output's
// name may be built from. The kind of input is told by its content. Keeps nothing between calls,
// so several conversions may use one object at once.
class TagCarrier {
public:
    virtual ~TagCarrier() = default;
    // Never throws and never stops a conversion: a tag that cannot be read, or that is past the
    // carrier's size limits, is left out (whole, or the frames it spoils) with a line for the user
    // in `warnings`. Empty tags when the input has none.
    virtual OutputTags read(const std::string& input, const TagOptions& options,
                            std::vector<std::string>& warnings) = 0;
    // The values of the input's tags that a name may be built from, as `read` reads the tags
    // (the same kinds of input, the same limits, the same damage), each in UTF-8 whatever the
    // tag's own encoding. Where the input has several tags, each value comes from the first that
    // holds it, in the order the implementation documents. The track and disc are as the tag
    // holds them ("3/12"); the year is the year alone where the tag holds a date ("2019" of
    // "2019-04-02"), else the text as it is. Never throws: a tag that cannot be read, or what a
    // damaged tag's damage hides, gives empty values, with a line in `warnings`.
    virtual TagFields fields(const std::string& input, std::vector<std::string>& warnings) = 0;

    // Description and value of a user text frame (ID3v2's TXXX).
    using UserText = std::pair<std::string, std::string>;
    // Sets user text frames in an output this program wrote, an MP3 file or a WAV file with its
    // ID3v2 chunk, told by content: every frame whose description begins with `replacing` (in
    // any letter case) goes, and `texts` take their place; every other frame stays as it is, and
    // so does the audio. Throws kestrova::Failure, the file left as it was, when it cannot be
    // read or written.
    virtual void setUserTexts(const std::string& output, const std::vector<UserText>& texts,
                              const std::string& replacing) = 0;
};

} // namespace kestrova::codec
