#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/AudioFile.h"
#include "shared/conversion/FileConversion.h"
#include "tests/codec/CodecTestSupport.h"

// Tagged inputs made by FFmpeg, TagLib or by hand, conversions with the real codec and the real
// tag carrier, and what FFmpeg and TagLib read back from the outputs.
namespace kestrova::tags::test {

using codec::test::run;
using codec::test::shellQuote;
using kestrova::test::readFile;
using kestrova::test::TempDir;
using kestrova::test::writeFile;
namespace fs = std::filesystem;

// One second of a 440 Hz tone at 44100 Hz, two channels: an MP3 encoded by FFmpeg with
// `options` (metadata, ID3 versions...) after the encoder's own, or a WAV file.
std::string ffmpegMp3(const fs::path& path, const std::string& options);
std::string ffmpegWav(const fs::path& path, const std::string& options = "");
// The same tone in any format FFmpeg writes, told by the path's extension, with `options` (the
// codec, metadata...).
std::string ffmpegTone(const fs::path& path, const std::string& options);
// The same MP3 without any tag, for inputs whose tags a test writes by hand.
std::string bareMp3(const fs::path& path);
// A small PNG picture.
std::string coverPng(const fs::path& path);

// ID3v2 made by hand, for what no tool writes (damage, gain frames of every kind).
std::string id3Frame(int major, const std::string& id, const std::string& body);
std::string id3Tag(int major, const std::vector<std::string>& frames, std::size_t padding = 0);
// Frame bodies: text in ISO-8859-1 (encoding 0) or UTF-8 (3), a TXXX, a COMM.
std::string textBody(const std::string& text, char encoding = 3);
std::string userTextBody(const std::string& description, const std::string& value);
std::string commentBody(const std::string& description, const std::string& text);
std::string pictureBody(const std::string& mime, const std::string& picture);

// Appends a chunk to a RIFF file and fixes its RIFF size.
void appendChunk(const std::string& path, const std::string& id, const std::string& body);

// A RIFF file's chunks in order.
struct Chunk {
    std::string id;
    std::string body;
};
std::vector<Chunk> riffChunks(const std::string& path);
std::vector<std::string> chunkIds(const std::string& path);
// The body of the first chunk of that id.
std::optional<std::string> chunkBody(const std::string& path, const std::string& id);
// A little-endian 32-bit number's bytes.
std::string le32(std::uint32_t v);
// An INFO list written by hand: its bytes as they are, each field with its NUL.
std::string infoList(const std::vector<std::pair<std::string, std::string>>& fields);
// A WAV file of a tone at `path` with `list` as its LIST chunk; answers its path.
std::string wavWithInfo(const fs::path& path, const std::string& list);
// INFO fields of a LIST chunk's body, as bytes.
std::map<std::string, std::string> infoFields(const std::string& list);

// An APIC frame as TagLib reads it.
struct PictureRead {
    std::string mime;
    int type = 0; // ID3v2's picture type: 3 the front cover
    std::string description;
    std::string data;
};

// What TagLib reads of an ID3v2 tag: its values by TagLib's property names (several values
// joined by "; "), the ids of its frames, and its pictures.
struct Id3v2Read {
    int major = 0;
    std::map<std::string, std::string> values;
    std::vector<std::string> frameIds;
    std::vector<PictureRead> pictures;
    bool has(const std::string& frameId) const;
    std::string value(const std::string& name) const; // empty when there is none
};
// The ID3v2 tag an MP3 file begins with, or the "id3 " chunk of a WAV file; major 0: none.
Id3v2Read id3v2Of(const std::string& path);
// The format tags ffprobe lists ("title", "artist"...).
std::map<std::string, std::string> ffprobeTags(const std::string& path);

// One file through FileConversion, the real codec and the real tag carrier; answers the tag
// warnings. The same reader and writer objects may be passed to several calls.
std::vector<std::string> convertWithTags(const std::string& input, const std::string& output,
                                         const codec::WavOptions& wav = {},
                                         codec::AudioFile* reader = nullptr,
                                         codec::AudioFile* writer = nullptr);

// The same for an input of any kind that becomes an MP3 file (arvelle-batch's --to mp3).
std::vector<std::string> convertToMp3WithTags(const std::string& input, const std::string& output);

// An MP3 file whose stream after its ID3v2 tag is closed properly (see expectClosedMp3);
// answers the frames a decoder delivers by its information tag.
std::int64_t expectClosedMp3AfterTag(const std::string& path);

} // namespace kestrova::tags::test
