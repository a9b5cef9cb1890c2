// MPEG audio to WAV: the input's ID3v2 (any version), APE and ID3v1 tags reach the WAV as an INFO
// list and as an "id3 " chunk with the whole tag, read back by TagLib and FFmpeg.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/tags/Id3v2Frames.h"
#include "tests/tags/TagTestSupport.h"

using namespace kestrova;
using namespace kestrova::tags::test;
using Values = std::map<std::string, std::string>;

namespace {

// The seeded generator gives the same bytes on every run; each 32-bit output is cut to its low
// byte.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// An MP3 input with a tag written by hand before its first frame.
std::string withTag(const fs::path& path, const std::string& tag) {
    // Same steps as in the front-end tests: a tagless MP3 at "<name>.bare.mp3" is written behind
    // the tag into the target and then removed.
    const fs::path bare = fs::path(path).replace_extension(".bare.mp3");
    bareMp3(bare);
    writeFile(path, tag + readFile(bare));
    fs::remove(bare);
    return path.string();
}

// An ID3v1 tag with only a title.
std::string id3v1Titled(const std::string& title) {
    // A title longer than the field's 30 bytes is cut to 30.
    std::string tag = "TAG" + title.substr(0, 30);
    // The fixed ID3v1 layout: "TAG", then title, artist and album of 30 bytes each, year of 4 and
    // comment of 30, all padded with NULs; the genre byte below brings it to 128 bytes.
    tag.resize(3 + 30 + 30 + 30 + 4 + 30, '\0');
    return tag + char(255); // no genre
}

// An ID3v2 tag of the title and then small TXXX frames, `frames` in all.
std::string manyFramesTag(int major, std::size_t frames, const std::string& title) {
    std::vector<std::string> all{id3Frame(major, "TIT2", textBody(title))};
    // The count includes the TIT2 frame, so `frames` of 3 gives TIT2 plus TXXX "k1" and "k2", each
    // with a description of its own.
    for (std::size_t i = 1; i < frames; ++i)
        all.push_back(id3Frame(major, "TXXX", userTextBody("k" + std::to_string(i), "v")));
    return id3Tag(major, all);
}

// The WAV holds the input's audio, whole, and what the tags became stays out of its data.
void expectWholeAudio(const std::string& input, const std::string& wav) {
    // The frame count of the WAV's data chunk must match FFmpeg's decoding of the input; a tag
    // byte that slipped into the samples would change it.
    EXPECT_EQ(codec::test::expectConsistentWav(wav), codec::test::decodeWithFfmpeg(input).frames());
}

struct FieldCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;
    // Compared whole: the INFO list must hold exactly these fields, no more.
    Values info; // the WAV's INFO fields
    // Only these names are checked; the ID3v2 tag may hold other values too.
    Values id3;  // values of its ID3v2 tag, by TagLib's names
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class Fields : public ::testing::TestWithParam<FieldCase> {
protected:
    TempDir dir;
};

TEST_P(Fields, ReachTheWavAsInfoAndId3v2) {
    const FieldCase& c = GetParam();
    const std::string input = c.make(dir.path());
    const std::string wav = (dir / "out.wav").string();
    // The conversion reports its warnings; a well-formed input must give none.
    EXPECT_EQ(convertWithTags(input, wav), std::vector<std::string>{});
    expectWholeAudio(input, wav);

    const auto list = chunkBody(wav, "LIST");
    ASSERT_TRUE(list) << "no INFO list";
    EXPECT_EQ(infoFields(*list), c.info);
    const Id3v2Read id3 = id3v2Of(wav);
    // Whatever version the input's tag has (2.2, 2.3, 2.4, APE or ID3v1), the WAV's ID3v2 tag is
    // written as version 2.4.
    EXPECT_EQ(id3.major, 4);
    for (const auto& [name, value] : c.id3)
        EXPECT_EQ(id3.value(name), value) << name;
    // The encoder's settings belong to the input's encoding, not to the WAV.
    EXPECT_FALSE(id3.has("TSSE"));
    // The tags come before the samples, where every reader looks.
    EXPECT_EQ(chunkIds(wav).back(), "data");

    const Values probed = ffprobeTags(wav);
    // Every case must list INAM and IART, because at() throws for a missing field; a field FFmpeg
    // does not report is compared as an empty string.
    EXPECT_EQ(probed.count("title") ? probed.at("title") : "", c.info.at("INAM"));
    EXPECT_EQ(probed.count("artist") ? probed.at("artist") : "", c.info.at("IART"));
}

// Starts with a space so that it can follow "-id3v2_version N" directly.
const std::string allFields = " -metadata title=Title -metadata artist=Artist -metadata "
                              "album=Album -metadata track=3/12 -metadata date=2004 -metadata "
                              "genre=Rock -metadata comment=Comment";
const Values allInfo{{"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "Album"},  {"IPRT", "3/12"},
                     {"ICRD", "2004"},  {"IGNR", "Rock"},   {"ICMT", "Comment"}};
const Values allId3{{"TITLE", "Title"},      {"ARTIST", "Artist"}, {"ALBUM", "Album"},
                    {"TRACKNUMBER", "3/12"}, {"DATE", "2004"},     {"GENRE", "Rock"},
                    {"COMMENT", "Comment"}};
// The loop stops once the text reaches 5000 characters, so the title ends a little past 5000, far
// past ID3v1's 30-byte title field.
const std::string longTitle = [] {
    std::string text;
    while (text.size() < 5000)
        text += "A title far longer than any field of ID3v1 or a player's column. ";
    return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Inputs, Fields,
    ::testing::Values(
        FieldCase{"Id3v23ByFfmpeg",
                  [](const fs::path& dir) {
                      // FFmpeg writes the ID3v2.3 tag; the "Id3v24ByFfmpeg" case below differs
                      // only in writing version 2.4.
                      return ffmpegMp3(dir / "in.mp3", "-id3v2_version 3" + allFields);
                  },
                  allInfo, allId3},
        FieldCase{"Id3v24ByFfmpeg",
                  [](const fs::path& dir) {
                      return ffmpegMp3(dir / "in.mp3", "-id3v2_version 4" + allFields);
                  },
                  allInfo, allId3},
        FieldCase{
            "NonLatinText",
            [](const fs::path& dir) {
                // The values are quoted as shell words, since the title holds spaces.
                return ffmpegMp3(dir / "in.mp3",
                                 "-id3v2_version 3 -metadata 'title=Motörhead — Ace of "
                                 "Spades' -metadata artist=坂本龍一 -metadata album=Björk");
            },
            {{"INAM", "Motörhead — Ace of Spades"}, {"IART", "坂本龍一"}, {"IPRD", "Björk"}},
            {{"TITLE", "Motörhead — Ace of Spades"}, {"ARTIST", "坂本龍一"}, {"ALBUM", "Björk"}}},
        FieldCase{"Id3v1Only",
                  [](const fs::path& dir) {
                      // Starts from a bare MP3 and gives it an ID3v1 tag only: StripOthers removes
                      // every other tag TagLib finds.
                      const std::string path = bareMp3(dir / "in.mp3");
                      TagLib::MPEG::File file(path.c_str(), false);
                      TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(true);
                      v1->setTitle("Title");
                      v1->setArtist("Artist");
                      v1->setAlbum("Album");
                      v1->setYear(2004);
                      // ID3v1 keeps a track number without a total, hence "3" and not "3/12".
                      v1->setTrack(3);
                      v1->setGenre("Rock");
                      v1->setComment("Comment");
                      EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers,
                                            TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                      return path;
                  },
                  {{"INAM", "Title"},
                   {"IART", "Artist"},
                   {"IPRD", "Album"},
                   {"IPRT", "3"},
                   {"ICRD", "2004"},
                   {"IGNR", "Rock"},
                   {"ICMT", "Comment"}},
                  {{"TITLE", "Title"}, {"TRACKNUMBER", "3"}, {"GENRE", "Rock"}}},
        FieldCase{"ApeOnly",
                  [](const fs::path& dir) {
                      const std::string path = bareMp3(dir / "in.mp3");
                      TagLib::MPEG::File file(path.c_str(), false);
                      TagLib::APE::Tag* ape = file.APETag(true);
                      ape->setTitle("Title");
                      // Built from UTF-8 so the "ó" reaches the tag as that character.
                      ape->setArtist(TagLib::String("Sigur Rós", TagLib::String::UTF8));
                      // A field with no INFO counterpart: it must reach the ID3v2 tag, while the
                      // INFO list, compared whole, holds only INAM and IART.
                      ape->addValue("CATALOGNUMBER", "KS-001");
                      EXPECT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers,
                                            TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                      return path;
                  },
                  {{"INAM", "Title"}, {"IART", "Sigur Rós"}},
                  {{"TITLE", "Title"}, {"ARTIST", "Sigur Rós"}, {"CATALOGNUMBER", "KS-001"}}},
        // The ID3v2 tag's values win; the ID3v1 tag fills in what it lacks.
        FieldCase{"Id3v2AndId3v1",
                  [](const fs::path& dir) {
                      const std::string path = ffmpegMp3(
                          dir / "in.mp3", "-id3v2_version 3 -write_id3v1 1 -metadata title=Title "
                                          "-metadata artist=Artist");
                      TagLib::MPEG::File file(path.c_str(), false);
                      // The ID3v1 tag's artist now disagrees with the ID3v2 tag's, and only the
                      // ID3v1 tag has an album.
                      file.ID3v1Tag()->setArtist("Other");
                      file.ID3v1Tag()->setAlbum("From ID3v1");
                      // Only the ID3v1 tag is saved, and StripNone leaves FFmpeg's ID3v2 tag in
                      // place.
                      EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone,
                                            TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate));
                      return path;
                  },
                  {{"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "From ID3v1"}},
                  {{"TITLE", "Title"}, {"ARTIST", "Artist"}, {"ALBUM", "From ID3v1"}}},
        FieldCase{"Id3v22ByHand",
                  [](const fs::path& dir) {
                      // ID3v2.2 uses three-letter frame ids: TT2, TP1 and TAL stand where 2.3 and
                      // 2.4 put TIT2, TPE1 and TALB.
                      return withTag(dir / "in.mp3",
                                     id3Tag(2,
                                            {id3Frame(2, "TT2", textBody("Title", 0)),
                                             id3Frame(2, "TP1", textBody("Artist", 0)),
                                             id3Frame(2, "TAL", textBody("Album", 0))},
                                            64));
                  },
                  {{"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "Album"}},
                  {{"TITLE", "Title"}, {"ARTIST", "Artist"}, {"ALBUM", "Album"}}},
        FieldCase{"OverLongTitle",
                  [](const fs::path& dir) {
                      // shellQuote is needed because the title holds spaces and an apostrophe.
                      return ffmpegMp3(dir / "in.mp3", "-id3v2_version 4 -metadata " +
                                                           shellQuote("title=" + longTitle) +
                                                           " -metadata artist=Artist");
                  },
                  {{"INAM", longTitle}, {"IART", "Artist"}},
                  {{"TITLE", longTitle}}}),
    [](const auto& row) { return row.param.name; });

TEST(Cover, GoesIntoTheWavAndOnIntoAnMp3MadeFromIt) {
    TempDir dir;
    const std::string cover = coverPng(dir / "cover.png");
    const std::string plain = ffmpegMp3(dir / "plain.mp3", "-id3v2_version 3 -metadata title=T");
    const std::string input = (dir / "in.mp3").string();
    // Remuxes the MP3 with the PNG as a second stream, so that FFmpeg writes it into the ID3v2 tag
    // as a picture frame.
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(plain) + " -i " +
        shellQuote(cover) +
        " -map 0 -map 1 -c copy -id3v2_version 3 -metadata:s:v 'comment=Cover (front)' " +
        shellQuote(input));
    // If FFmpeg wrote no picture, nothing below would test the cover, so the test stops here.
    ASSERT_EQ(id3v2Of(input).pictures.size(), 1u) << "FFmpeg wrote no picture";

    const std::string wav = (dir / "in.wav").string();
    EXPECT_TRUE(convertWithTags(input, wav).empty());
    const Id3v2Read inWav = id3v2Of(wav);
    ASSERT_EQ(inWav.pictures.size(), 1u);
    // The picture is compared byte for byte with the PNG file.
    EXPECT_TRUE(inWav.pictures[0].data == readFile(cover)) << "the picture's bytes changed";
    EXPECT_EQ(inWav.value("TITLE"), "T");

    // Back to MP3: the WAV's own chunks are read as any other WAV's.
    const std::string mp3 = (dir / "again.mp3").string();
    EXPECT_TRUE(convertWithTags(wav, mp3).empty());
    const Id3v2Read inMp3 = id3v2Of(mp3);
    ASSERT_EQ(inMp3.pictures.size(), 1u);
    EXPECT_TRUE(inMp3.pictures[0].data == readFile(cover));
    EXPECT_EQ(inMp3.value("TITLE"), "T");
    // The second conversion also keeps every frame: the MP3 decodes to as many frames as the WAV
    // holds.
    EXPECT_EQ(expectClosedMp3AfterTag(mp3), codec::test::expectConsistentWav(wav));
}

TEST(NoTags, GiveAWavWithoutTagChunks) {
    TempDir dir;
    // FFmpeg's own tag holds nothing but its encoder's name, which is not carried.
    for (const std::string& input :
         {bareMp3(dir / "bare.mp3"), ffmpegMp3(dir / "encoder.mp3", "")}) {
        // The output is named after the whole input path, e.g. "bare.mp3.wav".
        const std::string wav = input + ".wav";
        EXPECT_TRUE(convertWithTags(input, wav).empty());
        const auto ids = chunkIds(wav);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "LIST"), 0) << input;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "id3 "), 0) << input;
        expectWholeAudio(input, wav);
    }
}

// One reader and one writer convert file after file: a file without tags gets none of the
// file before it.
TEST(NoTags, NeverTakeTheTagsOfTheFileBefore) {
    TempDir dir;
    codec::LibraryCodecFactory codecs;
    // The same reader and writer serve every conversion below, so any state they keep from one
    // file would show in the next.
    const auto reader = codecs.createAudioFile();
    const auto writer = codecs.createAudioFile();
    const std::string tagged = ffmpegMp3(dir / "tagged.mp3", "-metadata title=Tagged");
    const std::string bare = bareMp3(dir / "bare.mp3");
    convertWithTags(tagged, (dir / "tagged.wav").string(), {}, reader.get(), writer.get());
    convertWithTags(bare, (dir / "bare.wav").string(), {}, reader.get(), writer.get());
    EXPECT_TRUE(chunkBody((dir / "tagged.wav").string(), "LIST"));
    // The bare MP3 is converted right after the tagged one, and its WAV must have neither a LIST
    // nor an "id3 " chunk.
    EXPECT_FALSE(chunkBody((dir / "bare.wav").string(), "LIST"));
    EXPECT_FALSE(chunkBody((dir / "bare.wav").string(), "id3 "));

    const std::string taggedWav = (dir / "tagged.wav").string();
    const std::string plainWav = ffmpegWav(dir / "plain.wav");
    // The same check in the other direction: a tagless WAV converted after a tagged WAV must give
    // an MP3 with no ID3v2 tag, i.e. a major version of 0.
    convertWithTags(taggedWav, (dir / "again.mp3").string(), {}, reader.get(), writer.get());
    convertWithTags(plainWav, (dir / "plain.mp3").string(), {}, reader.get(), writer.get());
    EXPECT_EQ(id3v2Of((dir / "again.mp3").string()).value("TITLE"), "Tagged");
    EXPECT_EQ(id3v2Of((dir / "plain.mp3").string()).major, 0);
}

// Gain values describe the input's loudness: a normalised WAV has other audio, so they go; a
// WAV that is not normalised keeps them.
struct GainCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;
    // For example "RVAD" for a frame id, "REPLAYGAIN_TRACK_GAIN" for a TXXX, and
    // "COMMENT:ITUNNORM" for a COMM; the names are in upper case even where the input wrote lower
    // case.
    std::vector<std::string> gainFrames; // frame ids, a TXXX or COMM by its description
};

void PrintTo(const GainCase& c, std::ostream* os) {
    *os << c.name;
}

class Gain : public ::testing::TestWithParam<std::tuple<GainCase, bool>> {};

std::vector<std::string> frameNames(const Id3v2Read& read) {
    // Frame ids and value names together, so one list covers gain frames found by either.
    std::vector<std::string> names = read.frameIds;
    for (const auto& [name, value] : read.values)
        names.push_back(name);
    return names;
}

TEST_P(Gain, IsDroppedWhenNormalisingAndKeptOtherwise) {
    const auto& [c, normalise] = GetParam();
    TempDir dir;
    const std::string input = c.make(dir.path());
    const std::string wav = (dir / "out.wav").string();
    // The second field of the options is the case's `normalise` flag.
    EXPECT_TRUE(convertWithTags(input, wav, {false, normalise, 100}).empty());
    expectWholeAudio(input, wav);

    const Id3v2Read read = id3v2Of(wav);
    EXPECT_EQ(read.value("TITLE"), "Gain");
    const auto names = frameNames(read);
    for (const std::string& gain : c.gainFrames)
        EXPECT_EQ(std::count(names.begin(), names.end(), gain), normalise ? 0 : 1)
            << gain << " among " << ::testing::PrintToString(names);
    // With no LIST chunk this parses an empty INFO body, so at() throws and the test fails instead
    // of reading an empty optional.
    EXPECT_EQ(infoFields(chunkBody(wav, "LIST").value_or("INFO")).at("INAM"), "Gain");
    if (normalise) {
        // The normalising pass left the tag chunks where they were.
        const auto decoded = codec::test::decodeWithFfmpeg(wav);
        // The peak of at least 32700 shows the normalising pass really changed the audio.
        EXPECT_GE(*std::max_element(decoded.samples.begin(), decoded.samples.end()), 32700);
    }
}

// Byte bodies of an RVAD frame and an RVA2 frame; the test checks only whether these frames
// survive.
const std::string rvad = std::string("\x03\x10", 2) + std::string(8, '\x20');
const std::string rva2 = std::string("track\0\x01\xfc\x00\x00", 10);

INSTANTIATE_TEST_SUITE_P(
    Tags, Gain,
    ::testing::Combine(
        ::testing::Values(
            GainCase{
                "Id3v23",
                [](const fs::path& dir) {
                    return withTag(
                        dir / "in.mp3",
                        id3Tag(
                            3,
                            {id3Frame(3, "TIT2", textBody("Gain", 0)),
                             id3Frame(3, "TXXX", userTextBody("REPLAYGAIN_TRACK_GAIN", "-6.50 dB")),
                             id3Frame(3, "TXXX", userTextBody("replaygain_album_peak", "0.98")),
                             id3Frame(3, "COMM", commentBody("iTunNORM", " 0000044E 00000000")),
                             id3Frame(3, "RVAD", rvad)},
                            128));
                },
                {"RVAD", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_PEAK", "COMMENT:ITUNNORM"}},
            GainCase{"Id3v24",
                     [](const fs::path& dir) {
                         return withTag(
                             dir / "in.mp3",
                             id3Tag(
                                 4,
                                 {id3Frame(4, "TIT2", textBody("Gain")), id3Frame(4, "RVA2", rva2),
                                  id3Frame(4, "TXXX", userTextBody("MP3GAIN_MINMAX", "120,200"))},
                                 128));
                     },
                     {"RVA2", "MP3GAIN_MINMAX"}},
            GainCase{"Ape",
                     [](const fs::path& dir) {
                         const std::string path = bareMp3(dir / "in.mp3");
                         TagLib::MPEG::File file(path.c_str(), false);
                         TagLib::APE::Tag* ape = file.APETag(true);
                         ape->setTitle("Gain");
                         ape->addValue("REPLAYGAIN_TRACK_GAIN", "-3.20 dB");
                         EXPECT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers,
                                               TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
                         return path;
                     },
                     {"REPLAYGAIN_TRACK_GAIN"}}),
        ::testing::Bool()),
    [](const auto& row) {
        // Joins the case and the flag into names such as "Id3v23Normalised" and
        // "ApeNotNormalised".
        return std::get<0>(row.param).name +
               (std::get<1>(row.param) ? "Normalised" : "NotNormalised");
    });

// Tags that cannot be carried whole cost the conversion nothing: what can be kept is kept, the
// rest is told, and the audio is all there.
struct DamageCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;
    // Matched as a part of the warning's text, not the whole of it.
    std::string warning;           // what the one warning says, among others
    std::vector<std::string> kept; // frame ids
    std::vector<std::string> gone; // frame ids
    // How many pictures the WAV's ID3v2 tag must still hold.
    std::size_t pictures = 0;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, CostsNoAudio) {
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string input = c.make(dir.path());
    const std::string wav = (dir / "out.wav").string();
    const std::vector<std::string> warnings = convertWithTags(input, wav);
    // Each case must give exactly one warning, whatever else it loses.
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    expectWholeAudio(input, wav);

    const Id3v2Read read = id3v2Of(wav);
    for (const std::string& id : c.kept)
        EXPECT_TRUE(read.has(id)) << id;
    for (const std::string& id : c.gone)
        EXPECT_FALSE(read.has(id)) << id;
    EXPECT_EQ(read.pictures.size(), c.pictures);
    // Every case's surviving title is "Kept"; operator[] gives an empty string if INAM is missing,
    // so the check fails instead of throwing.
    EXPECT_EQ(infoFields(chunkBody(wav, "LIST").value_or("INFO"))["INAM"], "Kept");
}

std::string picture(std::size_t megabytes, unsigned seed) {
    // The shift turns megabytes into bytes: 20 << 20 is 20971520 bytes; different seeds give
    // different pictures.
    return id3Frame(3, "APIC", pictureBody("image/jpeg", randomBytes(megabytes << 20, seed)));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Damage,
    ::testing::Values(
        DamageCase{"FrameThatLiesAboutItsSize",
                   [](const fs::path& dir) {
                       // The same overlong TALB frame as in the front-end tests; only the TIT2
                       // frame before it is kept.
                       const std::string lying =
                           "TALB" + std::string("\0\0\xc3\x50\0\0\3short", 12);
                       return withTag(
                           dir / "in.mp3",
                           id3Tag(3, {id3Frame(3, "TIT2", textBody("Kept")), lying}, 256));
                   },
                   "damaged at its frame 'TALB' (it declares 50000 bytes",
                   {"TIT2"},
                   {"TALB"},
                   0},
        DamageCase{"GarbageWhereAFrameShouldBe",
                   [](const fs::path& dir) {
                       // The bytes between the two frames are no valid frame header, so TPE1 after
                       // them is lost and TIT2 before them is kept.
                       return withTag(dir / "in.mp3",
                                      id3Tag(4,
                                             {id3Frame(4, "TIT2", textBody("Kept")),
                                              std::string("\x01\x7f\xfe garbage here"),
                                              id3Frame(4, "TPE1", textBody("Lost"))},
                                             64));
                   },
                   "the ID3v2 tag is damaged",
                   {"TIT2"},
                   {"TPE1"},
                   0},
        // Skipped whole: its frames would cost memory and time by the frame. The ID3v1 tag
        // still gives the title.
        DamageCase{"TagOfMoreFramesThanAreRead",
                   [](const fs::path& dir) {
                       // One frame more than tags::frameCountLimit makes the ID3v2 tag be skipped
                       // whole, so its TIT2 "Lost" goes too; the ID3v1 tag appended at the file's
                       // end gives the title "Kept".
                       const std::string path = withTag(
                           dir / "in.mp3", manyFramesTag(3, tags::frameCountLimit + 1, "Lost"));
                       writeFile(path, readFile(path) + id3v1Titled("Kept"));
                       return path;
                   },
                   "the ID3v2 tag holds more than the 10000 frames read at most (10001) and is "
                   "left out",
                   {"TIT2"},
                   {"TXXX"},
                   0},
        DamageCase{"TwentyMegabytePicture",
                   [](const fs::path& dir) {
                       // A single 20 MB picture exceeds the 8 MB limit per picture, so it is
                       // dropped and no picture is left.
                       return withTag(
                           dir / "in.mp3",
                           id3Tag(3, {id3Frame(3, "TIT2", textBody("Kept")), picture(20, 1)}));
                   },
                   "the front cover picture (image/jpeg, 20.0 MB) is larger than 8.0 MB",
                   {"TIT2"},
                   {"APIC"},
                   0},
        DamageCase{"PicturesPastTheWholeTagsLimit",
                   [](const fs::path& dir) {
                       // Three 6 MB pictures make 18 MB, more than the 16 MB limit for all the
                       // tags together; the first two fit in 12 MB and are kept, the third is
                       // dropped with the warning.
                       return withTag(dir / "in.mp3",
                                      id3Tag(3, {id3Frame(3, "TIT2", textBody("Kept")),
                                                 picture(6, 1), picture(6, 2), picture(6, 3)}));
                   },
                   "would make the tags larger than 16.0 MB",
                   {"TIT2", "APIC"},
                   {},
                   2}),
    [](const auto& row) { return row.param.name; });

// Up to the limit, a tag of many frames is carried whole.
TEST(ManyFrames, UpToTheLimitAreAllCarried) {
    TempDir dir;
    const std::string input =
        withTag(dir / "in.mp3", manyFramesTag(4, tags::frameCountLimit, "Kept"));
    const std::string wav = (dir / "out.wav").string();
    const std::vector<std::string> warnings = convertWithTags(input, wav);
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    expectWholeAudio(input, wav);
    const Id3v2Read read = id3v2Of(wav);
    // Every frame reaches the WAV: the count of frame ids equals the limit.
    EXPECT_EQ(read.frameIds.size(), tags::frameCountLimit);
    EXPECT_EQ(read.value("TITLE"), "Kept");
}

} // namespace
