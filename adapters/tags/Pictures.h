#pragma once

#include <memory>
#include <string>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

// Pictures of other kinds of tag as ID3v2 APIC frames: FLAC's picture blocks (in a FLAC file, and
// in a Vorbis comment as METADATA_BLOCK_PICTURE), and images as they are (an MP4 file's covers).
namespace kestrova::tags {

using Picture = std::unique_ptr<TagLib::ID3v2::AttachedPictureFrame>;

// A FLAC picture block (type, MIME type, description, size and colours, the picture) as an APIC
// frame with the same type, MIME type, description and picture. A block whose lengths declare
// more than it holds is left out with a line in `warnings` that names it as `what` ("the FLAC
// file's picture block", say): nothing is read past what is there, and no length that TagLib
// 1.13 would let wrap round (taking the block's other bytes for a picture) gets through.
Picture pictureOfBlock(const TagLib::ByteVector& block, const std::string& what,
                       std::vector<std::string>& warnings);

// An image as it is, its MIME type told by its first bytes (JPEG, PNG, GIF, BMP; "image/", which
// ID3v2 takes for an image of any kind, for others).
Picture pictureOfImage(const TagLib::ByteVector& image,
                       TagLib::ID3v2::AttachedPictureFrame::Type type);

// The pictures of a Vorbis comment (its bytes, from the vendor's length on): METADATA_BLOCK_PICTURE
// values, each a FLAC picture block in base64, and the older COVERART values, each an image in
// base64. A value that is no base64, or a damaged block, is left out with a line in `warnings`.
// TagLib reads them too, but drops a damaged one without a word.
void addXiphPictures(const TagLib::ByteVector& comment, std::vector<Picture>& pictures,
                     std::vector<std::string>& warnings);

// Adds the pictures of a type the tag has none of: the tag's own pictures win, and those of one
// kind of tag all arrive, whatever their descriptions.
void addMissingPictures(TagLib::ID3v2::Tag& tag, std::vector<Picture>& pictures);

} // namespace kestrova::tags
