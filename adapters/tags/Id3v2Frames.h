#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>

#include "adapters/tags/RiffInfo.h"
#include "codec/TagFields.h"

// The ID3v2 side of carrying tags, on TagLib: an input's tag read from its bytes, completed from
// the input's other tags, trimmed of what no longer holds for the output, within the size
// limits, and rendered.
namespace kestrova::tags {

// Size limits of what is carried.
// - A tag or chunk larger than this is not read at all, so a size that lies costs no memory.
inline constexpr std::size_t readLimit = 64u << 20;
// - A frame larger than this (a picture, an embedded file) is left out.
inline constexpr std::size_t frameLimit = 8u << 20;
// - The whole tag written stays within this; frames that would pass it are left out.
inline constexpr std::size_t tagLimit = 16u << 20;
// - A tag of more frames than this is not read at all: each frame read costs a kilobyte or so of
//   memory and its share of the time, and a tag a person made has a few dozen (an audiobook's
//   chapters a few hundred).
inline constexpr std::size_t frameCountLimit = 10000;

// An ID3v2 tag read from its bytes (header included), detached from any file. Frames that a
// damaged tag hides (a frame that declares more bytes than the tag holds, say) are lost with
// a line in `warnings`; those before the damage are kept. A tag of more than frameCountLimit
// frames is left out whole, with a line in `warnings`.
std::unique_ptr<TagLib::ID3v2::Tag> parseId3v2(const TagLib::ByteVector& bytes,
                                               std::vector<std::string>& warnings);

// One pass over the frame headers of the tag in `bytes`, as TagLib reads them: the frames
// TagLib reads, and why its reading stops before the tag's end, if it does.
struct TagWalk {
    std::size_t frames = 0;
    std::optional<std::string> damage;
};
TagWalk walkId3v2(const TagLib::ByteVector& bytes);

// Adds the values of `from` whose keys the tag has no value for (an ID3v1 or APE tag, a RIFF
// INFO list under TagLib's property names): the tag's own values win.
void addMissing(TagLib::ID3v2::Tag& tag, const TagLib::PropertyMap& from);

// Leaves out the frames that describe the input's encoded stream rather than its content
// (seek tables, the encoder's settings, iTunes' gapless values), which the output, encoded
// anew, would contradict; with `dropGain` also the gain values measured on the input.
void dropStale(TagLib::ID3v2::Tag& tag, bool dropGain);

// Leaves out, with a line in `warnings` each, frames past frameLimit, then those that would take
// the tag past tagLimit.
void keepWithinLimits(TagLib::ID3v2::Tag& tag, std::vector<std::string>& warnings);

// The tag as ID3v2.4, with TagLib's padding for later edits rounded up to a size a multiple of
// four; empty when no frame is left.
std::vector<std::uint8_t> renderId3v2(const TagLib::ID3v2::Tag& tag);

// The INFO fields the common values of the tag give, and TagLib's property names of an INFO
// list's fields.
std::vector<InfoField> infoFieldsOf(const TagLib::ID3v2::Tag& tag);
TagLib::PropertyMap propertiesOf(const InfoList& info);

// The values a name may be built from, of a tag that holds the input's values (its own, then
// the other tags' by addMissing), within the limits of keepWithinLimits as if the tag had no
// other frames (a 20 MB title is left out, with a line in `warnings`, as it is from the output's
// tag); several values of one frame are joined by "; ", as in the INFO list. Takes the other
// frames out of the tag.
codec::TagFields tagFieldsOf(TagLib::ID3v2::Tag& tag, std::vector<std::string>& warnings);

} // namespace kestrova::tags
