#pragma once

#include <string>

namespace kestrova::codec {

// The values of an input's tags that an output's name may be built from, as UTF-8 text the way
// the tag holds them ("3/12" for the third track of twelve); empty where the input has none.
struct TagFields {
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string title;
    std::string track;
    std::string disc;
    std::string year;
    std::string genre;
    bool operator==(const TagFields&) const = default;
};

} // namespace kestrova::codec
