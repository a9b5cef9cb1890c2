// The values an output's name may be built from (TagCarrier::fields), read by the real carrier
// from real files of every kind it reads, tagged by TagLib, FFmpeg or by hand: each value in
// UTF-8 whatever the tag's encoding, from the richest tag where there are several, and empty
// values with a warning where a tag is damaged, never a throw.
#include <gtest/gtest.h>

#include <functional>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "adapters/tags/Id3v2Frames.h"
#include "adapters/tags/TagLibCarrier.h"
#include "tests/tags/TagTestSupport.h"

namespace kestrova::codec {
// Googletest finds a PrintTo overload by argument-dependent lookup, so it has to live in
// TagFields' own namespace. It prints every field, quoted, so a failing EXPECT_EQ on two TagFields
// shows which values differ instead of raw bytes.
void PrintTo(const TagFields& f, std::ostream* os) {
    *os << "{artist " << ::testing::PrintToString(f.artist) << ", albumArtist "
        << ::testing::PrintToString(f.albumArtist) << ", album "
        << ::testing::PrintToString(f.album) << ", title " << ::testing::PrintToString(f.title)
        << ", track " << ::testing::PrintToString(f.track) << ", disc "
        << ::testing::PrintToString(f.disc) << ", year " << ::testing::PrintToString(f.year)
        << ", genre " << ::testing::PrintToString(f.genre) << "}";
}
} // namespace kestrova::codec

using namespace kestrova;
using namespace kestrova::tags::test;
using codec::TagFields;
using TagLib::String;

namespace {

// Builds a TagLib string from bytes taken as UTF-8; without the UTF8 argument TagLib would read
// the multi-byte characters of the test strings as Latin-1.
String utf8(const std::string& text) {
    return String(text, String::UTF8);
}

// An MP3 input with a tag written by hand before its first frame (and `after` its last).
std::string mp3WithTag(const fs::path& path, const std::string& tag,
                       const std::string& after = "") {
    // The bare MP3 goes to a sibling path with its extension replaced, e.g. in.mp3 gives
    // in.bare.mp3, so it never overwrites the file being built.
    const fs::path bare = fs::path(path).replace_extension(".bare.mp3");
    bareMp3(bare);
    // The result is the hand-made tag, then the untagged audio, then `after`, which is where a
    // trailing tag such as an ID3v1 block goes.
    writeFile(path, tag + readFile(bare) + after);
    // Only the combined file is left in the folder.
    fs::remove(bare);
    return path.string();
}

// A text frame's body in UTF-16 with its byte order mark (ID3v2.3's only Unicode encoding).
std::string utf16Body(const std::string& text) {
    // TagLib's little-endian bytes carry no byte order mark, so one is written by hand in front of
    // them.
    const TagLib::ByteVector bytes = utf8(text).data(String::UTF16LE);
    // The first byte selects the UTF-16 encoding; FF FE marks the little-endian order the
    // following bytes are in.
    return std::string("\x01\xff\xfe", 3) + std::string(bytes.data(), bytes.size());
}

// An ID3v1 tag with only a title.
std::string id3v1Titled(const std::string& title) {
    // The title is cut to the 30 bytes its slot holds.
    std::string tag = "TAG" + title.substr(0, 30);
    // Pads to the fixed layout: 3 + 30 + 30 + 30 + 4 + 30 = 127 bytes, so the appended genre byte
    // makes the usual 128-byte ID3v1 tag, with every other field zero-filled.
    tag.resize(3 + 30 + 30 + 30 + 4 + 30, '\0');
    return tag + char(255); // no genre
}

// What most inputs are tagged with, in several scripts, and what is read of them.
const std::string artist = "Björk & 坂本龍一";
const std::string albumArtist = "Various Ärtists";
const std::string album = "Ökotopia — Δ";
const std::string title = "Ærøskøbing 東京";
using F = TagFields;

// The values named, the others empty.
TagFields only(std::initializer_list<std::pair<std::string F::*, std::string>> values) {
    // Starts from default fields, so every member not named in `values` stays empty.
    TagFields fields;
    // Each pair is a pointer to a TagFields member and its value; a member named twice keeps its
    // last value.
    for (const auto& [field, value] : values)
        fields.*field = value;
    return fields;
}

// The expected reading of a full tag: the year is only "2019" although the inputs hold the whole
// date "2019-04-02", and track and disc carry their totals.
const TagFields everything{.artist = artist,
                           .albumArtist = albumArtist,
                           .album = album,
                           .title = title,
                           .track = "3/12",
                           .disc = "1/2",
                           .year = "2019",
                           .genre = "Electronic"};

// The same by TagLib's property names, as taggers write a Vorbis comment: the totals in fields
// of their own, the date whole.
void tagXiph(TagLib::Ogg::XiphComment& comment) {
    // Fields are added rather than set, matching how a Vorbis comment may hold repeated names.
    comment.addField("ARTIST", utf8(artist));
    comment.addField("ALBUMARTIST", utf8(albumArtist));
    comment.addField("ALBUM", utf8(album));
    comment.addField("TITLE", utf8(title));
    // Number and total sit in separate fields here; the carrier is expected to join TRACKNUMBER 3
    // and TRACKTOTAL 12 into "3/12", and likewise the disc into "1/2".
    comment.addField("TRACKNUMBER", "3");
    comment.addField("TRACKTOTAL", "12");
    comment.addField("DISCNUMBER", "1");
    comment.addField("DISCTOTAL", "2");
    comment.addField("DATE", "2019-04-02");
    comment.addField("GENRE", "Electronic");
}

// Unlike tagXiph, number and total go into one property each ("3/12"), the form MP4 and AIFF's ID3
// tag hold them in.
TagLib::PropertyMap properties() {
    TagLib::PropertyMap map;
    map.insert("ARTIST", utf8(artist));
    map.insert("ALBUMARTIST", utf8(albumArtist));
    map.insert("ALBUM", utf8(album));
    map.insert("TITLE", utf8(title));
    map.insert("TRACKNUMBER", String("3/12"));
    map.insert("DISCNUMBER", String("1/2"));
    map.insert("DATE", String("2019-04-02"));
    map.insert("GENRE", String("Electronic"));
    return map;
}

// EXPECT_TRUE rather than ASSERT_TRUE, since Googletest's ASSERT macros may only be used in
// functions that return void.
std::string flac(const fs::path& dir) {
    const std::string path = ffmpegTone(dir / "in.flac", "-c:a flac");
    TagLib::FLAC::File file(path.c_str(), false);
    // Passing true makes TagLib create a Vorbis comment when the file has none yet.
    tagXiph(*file.xiphComment(true));
    EXPECT_TRUE(file.save());
    return path;
}

template <typename OggFile> std::string ogg(const fs::path& path, const std::string& codec) {
    // The path returned by ffmpegTone is not needed here; the Ogg path given is used directly.
    ffmpegTone(path, codec);
    OggFile file(path.c_str(), false);
    tagXiph(*file.tag());
    EXPECT_TRUE(file.save());
    return path.string();
}

std::string m4a(const fs::path& dir) {
    const std::string path = ffmpegTone(dir / "in.m4a", "-c:a aac");
    TagLib::MP4::File file(path.c_str(), false);
    // Sets the properties on the file, letting TagLib map each name to its MP4 item.
    file.setProperties(properties());
    EXPECT_TRUE(file.save());
    return path;
}

std::string aiff(const fs::path& dir) {
    const std::string path = ffmpegTone(dir / "in.aiff", "-c:a pcm_s16be");
    TagLib::RIFF::AIFF::File file(path.c_str(), false);
    // The AIFF tag is an ID3v2 tag inside the file's ID3 chunk.
    file.tag()->setProperties(properties());
    EXPECT_TRUE(file.save());
    return path;
}

// A WAV whose "id3 " chunk, written by TagLib, holds every value; with `info`, an INFO list too
// that disagrees with it on the title and has a genre it lacks.
std::string wavWithId3(const fs::path& dir, bool info) {
    const std::string path = ffmpegWav(dir / "in.wav", "-bitexact");
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    TagLib::PropertyMap values = properties();
    // With an INFO list, the ID3 tag loses its genre so the reader has to fall back to INFO for
    // it, while both hold a title and the ID3 one must win.
    if (info) {
        values.erase("GENRE");
        file.InfoTag()->setTitle("Not this title");
        file.InfoTag()->setGenre("From INFO");
    }
    // The ID3 chunk is written last in the setup; the erased GENRE means it holds every value but
    // the genre.
    file.ID3v2Tag()->setProperties(values);
    // StripOthers drops any tag not being written, so without `info` the file holds no INFO list
    // at all.
    EXPECT_TRUE(file.save(info ? TagLib::RIFF::WAV::File::AllTags : TagLib::RIFF::WAV::File::ID3v2,
                          TagLib::File::StripOthers));
    return path;
}

// A TALB frame whose size field declares far more bytes than the six body bytes that follow it;
// the expected warning names 50000.
const std::string lying = "TALB" + std::string("\0\0\xc3\x50\0\0\3short", 12);
// Each repetition is 12 bytes, so the loop ends at 408 bytes; 396 is exactly 33 repetitions, so
// the cut falls between characters, never inside one, and "end." brings the title to exactly 400
// bytes.
const std::string title400 = [] {
    std::string text;
    while (text.size() < 400)
        text += "Ünïcödé "; // 12 bytes
    return text.substr(0, 396) + "end.";
}();

// The full expected reading with one member replaced, for cases that differ from it in a single
// value.
TagFields everythingBut(std::string F::*field, const std::string& value) {
    TagFields fields = everything;
    fields.*field = value;
    return fields;
}

// One parameter of the fields test: how to build the input in a fresh folder and what the carrier
// must read from it.
struct FieldsCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;
    TagFields expected;
    // The warning text only has to appear somewhere inside the single warning.
    std::string warning; // what the one warning says; empty: none
};

// Prints just the case name, so a failing parameter is identified without dumping the
// std::function.
void PrintTo(const FieldsCase& c, std::ostream* os) {
    *os << c.name;
}

// Each test gets its own TempDir, so the cases, which reuse names like in.mp3, never see each
// other's files.
class TagFieldsOf : public ::testing::TestWithParam<FieldsCase> {
protected:
    TempDir dir;
};

// The carrier fills the warnings vector rather than throwing, so a damaged input is checked by its
// returned fields and its warnings together.
TEST_P(TagFieldsOf, AreTheValuesOfTheRichestTagInUtf8) {
    const FieldsCase& c = GetParam();
    const std::string input = c.make(dir.path());
    tags::TagLibCarrier carrier;
    std::vector<std::string> warnings;
    // A fresh vector per test, so any warning found came from this one read.
    const TagFields fields = carrier.fields(input, warnings);
    EXPECT_EQ(fields, c.expected);
    if (c.warning.empty()) {
        EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    } else {
        // Exactly one warning is required; a second warning for the same damage fails the test.
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
}

// The lambda names each instance after its case, so those names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TagFieldsOf,
    ::testing::Values(
        // ID3v2.3 in ISO-8859-1, its year and date in frames of their own, its genre by number.
        FieldsCase{"Id3v23Latin1",
                   [](const fs::path& dir) {
                       // Encoding 0 writes the text bytes as ISO-8859-1, so a single byte such as
                       // F6 must come out as "ö" in UTF-8; the year is built from TYER and TDAT,
                       // and the genre given as "(17)" is expected to read as "Rock".
                       return mp3WithTag(dir / "in.mp3",
                                         id3Tag(3,
                                                {id3Frame(3, "TPE1", textBody("Bj\xf6rk", 0)),
                                                 id3Frame(3, "TPE2", textBody("Mot\xf6rhead", 0)),
                                                 id3Frame(3, "TALB", textBody("\xc6ther", 0)),
                                                 id3Frame(3, "TIT2", textBody("Caf\xe9", 0)),
                                                 id3Frame(3, "TRCK", textBody("3/12", 0)),
                                                 id3Frame(3, "TPOS", textBody("1/2", 0)),
                                                 id3Frame(3, "TYER", textBody("2019", 0)),
                                                 id3Frame(3, "TDAT", textBody("0204", 0)),
                                                 id3Frame(3, "TCON", textBody("(17)", 0))},
                                                64));
                   },
                   {.artist = "Björk",
                    .albumArtist = "Motörhead",
                    .album = "Æther",
                    .title = "Café",
                    .track = "3/12",
                    .disc = "1/2",
                    .year = "2019",
                    .genre = "Rock"},
                   ""},
        FieldsCase{"Id3v23Utf16",
                   [](const fs::path& dir) {
                       // UTF-16 is the encoding under test here; the title's emoji lies beyond the
                       // basic plane, so it is written as a surrogate pair that must be joined
                       // again.
                       return mp3WithTag(dir / "in.mp3",
                                         id3Tag(3,
                                                {id3Frame(3, "TPE1", utf16Body(artist)),
                                                 id3Frame(3, "TPE2", utf16Body(albumArtist)),
                                                 id3Frame(3, "TALB", utf16Body(album)),
                                                 id3Frame(3, "TIT2", utf16Body("♫ 🎵 " + title)),
                                                 id3Frame(3, "TRCK", utf16Body("3/12")),
                                                 id3Frame(3, "TPOS", utf16Body("1/2")),
                                                 id3Frame(3, "TYER", utf16Body("2019")),
                                                 id3Frame(3, "TCON", utf16Body("Electronic"))},
                                                64));
                   },
                   everythingBut(&F::title, "♫ 🎵 " + title), ""},
        FieldsCase{"Id3v24Utf8ByFfmpeg",
                   [](const fs::path& dir) {
                       // shellQuote keeps the spaces, the "&" and the non-ASCII text of the values
                       // as single shell arguments.
                       return ffmpegMp3(
                           dir / "in.mp3",
                           "-id3v2_version 4" + (" -metadata " + shellQuote("artist=" + artist)) +
                               " -metadata " + shellQuote("album_artist=" + albumArtist) +
                               " -metadata " + shellQuote("album=" + album) + " -metadata " +
                               shellQuote("title=" + title) +
                               " -metadata track=3/12 -metadata disc=1/2 -metadata "
                               "date=2019-04-02 -metadata genre=Electronic");
                   },
                   everything, ""},
        FieldsCase{"Id3v1Only",
                   [](const fs::path& dir) {
                       // No ID3v1 field exists for album artist or disc, and its track holds no
                       // total, so those read empty or as "3" alone.
                       const std::string path = bareMp3(dir / "in.mp3");
                       TagLib::MPEG::File file(path.c_str(), false);
                       TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(true);
                       v1->setTitle("Title");
                       v1->setArtist(utf8("Björk"));
                       v1->setAlbum("Album");
                       v1->setYear(2004);
                       v1->setTrack(3);
                       v1->setGenre("Rock");
                       // Saving only ID3v1 and stripping the rest leaves a file whose ID3v1 tag is
                       // the sole source.
                       EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers,
                                             TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                       return path;
                   },
                   only({{&F::artist, "Björk"},
                         {&F::album, "Album"},
                         {&F::title, "Title"},
                         {&F::track, "3"},
                         {&F::year, "2004"},
                         {&F::genre, "Rock"}}),
                   ""},
        // APE's own names ("Album Artist", "Year", "Track", "Disc"); a year that is no date
        // stays as it is.
        FieldsCase{"ApeOnly",
                   [](const fs::path& dir) {
                       // The APE tag uses its own item names, which the carrier must map to the
                       // same fields as the other tags.
                       const std::string path = bareMp3(dir / "in.mp3");
                       TagLib::MPEG::File file(path.c_str(), false);
                       TagLib::APE::Tag* ape = file.APETag(true);
                       ape->addValue("Artist", utf8(artist));
                       ape->addValue("Album Artist", utf8(albumArtist));
                       ape->addValue("Album", utf8(album));
                       ape->addValue("Title", utf8(title));
                       ape->addValue("Track", "3/12");
                       ape->addValue("Disc", "1/2");
                       // "c. 1975" has no date form, and the expected year keeps it as it is.
                       ape->addValue("Year", "c. 1975");
                       ape->addValue("Genre", "Electronic");
                       EXPECT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers,
                                             TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                       return path;
                   },
                   everythingBut(&F::year, "c. 1975"), ""},
        // Each value from the first tag that has it: ID3v2, then APE, then ID3v1.
        FieldsCase{"Id3v2OverApeOverId3v1",
                   [](const fs::path& dir) {
                       // Artist is only in ID3v1, album in APE and ID3v1, title in all three: each
                       // resolves to the first tag in the order ID3v2, APE, ID3v1 that holds it.
                       const std::string path = bareMp3(dir / "in.mp3");
                       TagLib::MPEG::File file(path.c_str(), false);
                       file.ID3v2Tag(true)->setTitle("Title of ID3v2");
                       file.APETag(true)->setTitle("Title of APE");
                       file.APETag()->setAlbum("Album of APE");
                       file.ID3v1Tag(true)->setTitle("Title of ID3v1");
                       file.ID3v1Tag()->setAlbum("Album of ID3v1");
                       file.ID3v1Tag()->setArtist("Artist of ID3v1");
                       // StripNone keeps all three tags in the saved file, which the precedence
                       // check relies on.
                       EXPECT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone,
                                             TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                       return path;
                   },
                   only({{&F::artist, "Artist of ID3v1"},
                         {&F::album, "Album of APE"},
                         {&F::title, "Title of ID3v2"}}),
                   ""},
        FieldsCase{"WavInfoOnly",
                   [](const fs::path& dir) {
                       // The F6 byte alone is not valid UTF-8, so the expected "Motörhead"
                       // requires INFO text to be read as Latin-1; IPRD is read as the album, and
                       // the date "2001-05-06" gives the year "2001".
                       return wavWithInfo(dir / "in.wav", infoList({{"IART", "坂本龍一"},
                                                                    {"IPRD", "Mot\xf6rhead"},
                                                                    {"INAM", "Title"},
                                                                    {"ITRK", "7"},
                                                                    {"ICRD", "2001-05-06"},
                                                                    {"IGNR", "Pop"}}));
                   },
                   only({{&F::artist, "坂本龍一"},
                         {&F::album, "Motörhead"},
                         {&F::title, "Title"},
                         {&F::track, "7"},
                         {&F::year, "2001"},
                         {&F::genre, "Pop"}}),
                   ""},
        FieldsCase{"WavId3Chunk", [](const fs::path& dir) { return wavWithId3(dir, false); },
                   everything, ""},
        FieldsCase{"WavId3ChunkOverInfo", [](const fs::path& dir) { return wavWithId3(dir, true); },
                   everythingBut(&F::genre, "From INFO"), ""},
        FieldsCase{"Flac", flac, everything, ""},
        FieldsCase{"OggVorbis",
                   [](const fs::path& dir) {
                       // The Vorbis and Opus cases share tagXiph, so both must read identically to
                       // the FLAC case.
                       return ogg<TagLib::Ogg::Vorbis::File>(dir / "in.ogg", "-c:a libvorbis");
                   },
                   everything, ""},
        FieldsCase{"Opus",
                   [](const fs::path& dir) {
                       return ogg<TagLib::Ogg::Opus::File>(dir / "in.opus", "-c:a libopus");
                   },
                   everything, ""},
        FieldsCase{"M4a", m4a, everything, ""}, FieldsCase{"Aiff", aiff, everything, ""},
        FieldsCase{
            "Mp3WithoutTags", [](const fs::path& dir) { return bareMp3(dir / "in.mp3"); }, {}, ""},
        FieldsCase{"WavWithoutTags",
                   [](const fs::path& dir) { return ffmpegWav(dir / "in.wav", "-bitexact"); },
                   {},
                   ""},
        // A "/" stays in the value: making it safe in a name is the naming's business. So do
        // 400 bytes of title, and an album artist that is there but empty.
        FieldsCase{
            "SlashLongTitleAndEmptyAlbumArtist",
            [](const fs::path& dir) {
                return mp3WithTag(dir / "in.mp3",
                                  id3Tag(4,
                                         {id3Frame(4, "TPE1", textBody("AC/DC")),
                                          id3Frame(4, "TPE2", textBody("")),
                                          id3Frame(4, "TALB", textBody("Back/Forth: ../..")),
                                          id3Frame(4, "TIT2", textBody(title400))},
                                         64));
            },
            only({{&F::artist, "AC/DC"}, {&F::album, "Back/Forth: ../.."}, {&F::title, title400}}),
            ""},
        // What a damaged picture says concerns the output's tag alone: the values are all there.
        FieldsCase{"FlacWithDamagedPicture",
                   [](const fs::path& dir) {
                       // Starts from the fully tagged FLAC, so every value is already in its
                       // Vorbis comment before the picture is added.
                       const std::string path = flac(dir);
                       TagLib::FLAC::File file(path.c_str(), false);
                       auto* picture = new TagLib::FLAC::Picture;
                       picture->setMimeType("image/png");
                       // The picture's data is a marker string that is easy to find in the saved
                       // bytes.
                       picture->setData("8 bytes.");
                       file.addPicture(picture);
                       EXPECT_TRUE(file.save());
                       // Its picture's length (after type, MIME type, description and size and
                       // colours) now says 4 GB.
                       std::string bytes = readFile(path);
                       // rfind takes the last occurrence, which is the picture's data; the four
                       // bytes before it are its length field.
                       const std::size_t at = bytes.rfind("8 bytes.");
                       // The length now exceeds the whole file, yet no warning is expected,
                       // because the field reading does not depend on pictures.
                       bytes.replace(at - 4, 4, "\xff\xff\xff\xff");
                       writeFile(path, bytes);
                       return path;
                   },
                   everything, ""},
        // So does a picture too large for the output's tag.
        FieldsCase{"Id3v2WithAPictureLargerThanAFrameMayBe",
                   [](const fs::path& dir) {
                       // 9 << 20 is 9 MiB of picture, above the frame size that the title case
                       // below is warned about, and still no warning for fields.
                       return mp3WithTag(
                           dir / "in.mp3",
                           id3Tag(3,
                                  {id3Frame(3, "APIC",
                                            pictureBody("image/jpeg", std::string(9 << 20, 'p'))),
                                   id3Frame(3, "TIT2", textBody("Title"))}));
                   },
                   only({{&F::title, "Title"}}), ""},
        // Damage: what it hides is empty, what comes before it is read, and it is told.
        FieldsCase{
            "Id3v2FrameThatLiesAboutItsSize",
            [](const fs::path& dir) {
                // The TIT2 frame precedes the damage and must still be read; everything from TALB
                // on is lost.
                return mp3WithTag(dir / "in.mp3",
                                  id3Tag(3, {id3Frame(3, "TIT2", textBody("Kept")), lying}, 256));
            },
            only({{&F::title, "Kept"}}), "damaged at its frame 'TALB' (it declares 50000 bytes"},
        FieldsCase{"Id3v2GarbageWhereAFrameShouldBe",
                   [](const fs::path& dir) {
                       // The bytes where the next frame's identifier belongs are no valid frame
                       // name, so the TPE1 frame after them is never reached.
                       return mp3WithTag(dir / "in.mp3",
                                         id3Tag(4,
                                                {id3Frame(4, "TIT2", textBody("Kept")),
                                                 std::string("\x01\x7f\xfe garbage here"),
                                                 id3Frame(4, "TPE1", textBody("Lost"))},
                                                64));
                   },
                   only({{&F::title, "Kept"}}), "the ID3v2 tag is damaged"},
        // Left out whole: the ID3v1 tag still gives the title.
        FieldsCase{"Id3v2TagOfMoreFramesThanAreRead",
                   [](const fs::path& dir) {
                       // The frame list is one TIT2 plus frameCountLimit TXXX frames, one more
                       // than the limit, so the whole ID3v2 tag, its title included, is dropped.
                       std::vector<std::string> frames{id3Frame(3, "TIT2", textBody("Lost"))};
                       for (std::size_t i = 0; i < tags::frameCountLimit; ++i)
                           frames.push_back(
                               id3Frame(3, "TXXX", userTextBody("k" + std::to_string(i), "v")));
                       // The trailing ID3v1 tag then supplies the title "Kept".
                       return mp3WithTag(dir / "in.mp3", id3Tag(3, frames), id3v1Titled("Kept"));
                   },
                   only({{&F::title, "Kept"}}), "the ID3v2 tag holds more than the 10000 frames"},
        // As from the output's tag, a title past the frame limit is left out.
        FieldsCase{"TitleLargerThanAFrameMayBe",
                   [](const fs::path& dir) {
                       // A 9 MiB title frame is left out with a warning, while the following TPE1
                       // frame is still read.
                       return mp3WithTag(
                           dir / "in.mp3",
                           id3Tag(4, {id3Frame(4, "TIT2", textBody(std::string(9 << 20, 'x'))),
                                      id3Frame(4, "TPE1", textBody("Artist"))}));
                   },
                   only({{&F::artist, "Artist"}}), "the frame TIT2 (9.0 MB) is larger than 8.0 MB"},
        FieldsCase{"WavInfoFieldThatLiesAboutItsSize",
                   [](const fs::path& dir) {
                       // After a sound INAM field, an IART field declares 900000 bytes but holds
                       // four; RIFF sizes are little-endian, hence le32.
                       return wavWithInfo(dir / "in.wav", infoList({{"INAM", "Kept"}}) + "IART" +
                                                              le32(900000) + "Lost");
                   },
                   only({{&F::title, "Kept"}}), "the INFO list is damaged at its field 'IART'"},
        FieldsCase{"WavId3ChunkThatIsNoTag",
                   [](const fs::path& dir) {
                       const std::string path = ffmpegWav(dir / "in.wav", "-bitexact");
                       // The chunk carries the name an ID3 chunk uses, but its body is plain text,
                       // so no values result and one warning is given.
                       appendChunk(path, "id3 ", "no tag in here at all");
                       return path;
                   },
                   {},
                   "what should be an ID3v2 tag is none"},
        // A block that declares more than the file holds hides the Vorbis comment after it.
        FieldsCase{"FlacBlockThatLiesAboutItsSize",
                   [](const fs::path& dir) {
                       const std::string path = flac(dir);
                       std::string bytes = readFile(path);
                       // After STREAMINFO (at 4 + 4 + 34), an APPLICATION block of 16 MB that
                       // holds 8 bytes.
                       bytes.insert(42, std::string("\x02\xff\xff\xff", 4) + "8 bytes.");
                       writeFile(path, bytes);
                       return path;
                   },
                   {},
                   "a FLAC metadata block declares 16777215 bytes"},
        FieldsCase{"OggCutShortInItsCommentHeader",
                   [](const fs::path& dir) {
                       const std::string path =
                           ogg<TagLib::Ogg::Vorbis::File>(dir / "in.ogg", "-c:a libvorbis");
                       // The first page alone: the identification header, no comment.
                       std::string bytes = readFile(path);
                       // Searching from offset 4 skips the first page's own "OggS", so the cut
                       // keeps the first page alone and drops the comment header.
                       writeFile(path, bytes.substr(0, bytes.find("OggS", 4)));
                       return path;
                   },
                   {},
                   "the Ogg file's comment header is cut short or damaged"},
        FieldsCase{"FileThatIsNotThere",
                   [](const fs::path& dir) { return (dir / "missing.mp3").string(); },
                   {},
                   "the file could not be opened to read its tags"}),
    [](const auto& row) { return row.param.name; });

} // namespace
