#pragma once

#include "converter/conversion/codec/TagCarrier.h"

namespace kestrova::tags {

// Carries tags on TagLib.
//
// - From a WAV file (told by its content) it reads the "id3 " (or "ID3 ") chunk and the
//   "LIST"/"INFO" chunk, wherever they are; the ID3v2 tag's values win where both have one.
// - From any other file it reads the ID3v2 tag at its start (any version), and the APE and
//   ID3v1 tags at its end; the ID3v2 values win, then the APE ones.
//
// What it renders is one ID3v2.4 tag, with every frame of the input's ID3v2 tag that still holds
// for the output (pictures and text in any script included), and the INFO list of its common
// values (title, artist, album, track, date, genre, comment, copyright). ID3v2.4 keeps text as
// UTF-8 and takes every frame the input can have, where ID3v2.3 has neither; the readers that
// matter here (FFmpeg, TagLib, today's players) read it.
//
// The size limits (Id3v2Frames.h): a tag or chunk above 64 MB is not read, a frame above 8 MB
// (a picture, say) is left out, and the whole tag stays within 16 MB. A damaged tag gives up
// what its damage hides; everything left out is told in a warning.
class TagLibCarrier final : public codec::TagCarrier {
public:
    codec::OutputTags read(const std::string& input, const codec::TagOptions& options,
                           std::vector<std::string>& warnings) override;
};

} // namespace kestrova::tags
