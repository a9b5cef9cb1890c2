#pragma once

#include "codec/TagCarrier.h"

namespace kestrova::tags {

// Carries tags on TagLib. What it reads of an input depends on its kind, told by its content:
//
// - WAV (RIFF or RF64 WAVE): the "id3 " (or "ID3 ") chunk and the "LIST"/"INFO" chunk, wherever
//   they are.
// - AIFF and AIFF-C ("FORM" .. "AIFF"/"AIFC"): the "ID3 " (or "id3 ") chunk, wherever it is. Its
//   text chunks (NAME, AUTH, "(c) ", ANNO), which TagLib 1.13 does not map, are not read.
// - FLAC ("fLaC", after an ID3v2 tag or not): the Vorbis comment and the PICTURE blocks, and the
//   ID3v2 tag before the stream and the APE and ID3v1 tags at the end, as for MPEG audio.
// - Ogg Vorbis, Opus and Ogg FLAC: the Vorbis comment, with the pictures in it
//   (METADATA_BLOCK_PICTURE, and the older COVERART).
// - MP4 ("ftyp": M4A, M4B...): the items of its tag (ilst) that TagLib names (title, artist,
//   album, album artist, track and disc numbers, date, genre, comment...) and its covers (covr),
//   as front covers.
// - Any other file (MPEG audio; CAF, AU and W64, which hold none): the ID3v2 tag at its start
//   (any version), and the APE and ID3v1 tags at its end.
// The ID3v2 tag's values win, then those of the kind's own tag, then the APE tag's, then the
// ID3v1 tag's; a picture of another tag arrives where the ID3v2 tag has none of its type. A Vorbis
// comment's track or disc number with its total in a field of its own ("3", TRACKTOTAL "12")
// arrives as one ("3/12"); the input's encoder (a Vorbis comment's ENCODER, an MP4 file's ©too)
// goes with the ID3v2 tag's own (TSSE). TagLib's classes read each kind's tag, without the
// audio's properties; FLAC's metadata blocks, the chunks and the pictures' lengths are looked at
// here as well, so that no damage is passed over in silence.
//
// What it renders is one ID3v2.4 tag, with every frame of the input's ID3v2 tag that still holds
// for the output (pictures and text in any script included), and the INFO list of its common
// values (title, artist, album, track, date, genre, comment, copyright). ID3v2.4 keeps text as
// UTF-8 and takes every frame the input can have, where ID3v2.3 has neither; the readers that
// matter here (FFmpeg, TagLib, today's players) read it.
//
// The size limits (Id3v2Frames.h): a tag or chunk above 64 MB (an Ogg file's comment header, an
// MP4 file's covers) is not read, a frame above 8 MB (a picture, say) is left out, and the whole
// tag stays within 16 MB. A damaged tag gives up what its damage hides, and a picture whose
// lengths declare more than it holds is left out; everything left out is told in a warning.
//
// The fields of a name are the values the output's tag gets, in the same order of preference:
// for MPEG audio the ID3v2 tag, then the APE tag, then the ID3v1 tag; for WAV the "id3 " chunk,
// then the INFO list; for FLAC the ID3v2 tag, the Vorbis comment, the APE and ID3v1 tags. Each
// value comes from the first tag that has it, so an ID3v1 tag still gives the album an ID3v2 tag
// lacks. The album artist is the tag's own (ID3v2's TPE2, a Vorbis comment's ALBUMARTIST, MP4's
// aART, APE's "Album Artist"); ID3v1 and INFO have none. The pictures are not read for them.
class TagLibCarrier final : public codec::TagCarrier {
public:
    codec::OutputTags read(const std::string& input, const codec::TagOptions& options,
                           std::vector<std::string>& warnings) override;
    codec::TagFields fields(const std::string& input, std::vector<std::string>& warnings) override;
    // In the ID3v2.4 tag at the MP3 file's start, or in the WAV file's ID3v2 chunk (under the
    // name it has, where it is; a new one goes just before the data chunk), as read renders
    // them; the INFO list and an ID3v1 tag stay as they are. The file is written anew beside
    // itself and renamed over the old one. An RF64 file's tags are left as they are.
    void setUserTexts(const std::string& output, const std::vector<UserText>& texts,
                      const std::string& replacing) override;
};

} // namespace kestrova::tags
