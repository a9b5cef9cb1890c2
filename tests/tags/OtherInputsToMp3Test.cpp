// FLAC, Ogg Vorbis, Opus, M4A and AIFF to MP3 (arvelle-batch's --to mp3): each input's own tags
// (its Vorbis comment, MP4 items or ID3 chunk) and pictures, written by TagLib, become the MP3's
// ID3v2.4 tag; a damaged picture is left out with a warning and the audio converts all the same.
// Kinds that carry no tags here (CAF, AU, W64) convert without a tag and without a warning.
#include <gtest/gtest.h>

#include <functional>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "adapters/tags/TagLibCarrier.h"
#include "tests/tags/TagTestSupport.h"

using namespace kestrova;
using namespace kestrova::tags::test;
using Values = std::map<std::string, std::string>;
using TagLib::ByteVector;
using TagLib::String;

namespace {

const std::string title = "Ærøskøbing 東京";
const std::string description = "Vorderseite — 表紙";

// What every input is tagged with, by TagLib's property names, and what the MP3 must hold.
const Values common = {{"TITLE", title},          {"ARTIST", "Björk & 坂本龍一"},
                       {"ALBUM", "Ökotopia — Δ"}, {"ALBUMARTIST", "Various Ärtists"},
                       {"DATE", "2003"},          {"GENRE", "Electronic"}};
Values expected() {
    Values values = common;
    values["TRACKNUMBER"] = "3/12";
    values["DISCNUMBER"] = "1/2";
    return values;
}

String utf8(const std::string& text) {
    return String(text, String::UTF8);
}
ByteVector bytes(const std::string& text) {
    return ByteVector(text.data(), unsigned(text.size()));
}
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The values as TagLib's properties.
TagLib::PropertyMap properties(const Values& values) {
    TagLib::PropertyMap map;
    for (const auto& [key, value] : values)
        map.insert(key, TagLib::StringList(utf8(value)));
    return map;
}

// A FLAC picture block's body (FLAC's own PICTURE block, and what a METADATA_BLOCK_PICTURE
// value encodes), declaring `declared` bytes of picture (those it holds when left out).
std::string pictureBlock(const std::string& picture,
                         std::optional<std::uint32_t> declared = std::nullopt) {
    const std::string mime = "image/png";
    return be32(3) + be32(std::uint32_t(mime.size())) + mime + be32(0) + std::string(16, '\0') +
           be32(declared.value_or(std::uint32_t(picture.size()))) + picture;
}

// The values the way taggers write a Vorbis comment: the totals in fields of their own. The cover
// goes as a FLAC picture (a block of its own in a FLAC file, METADATA_BLOCK_PICTURE in Ogg).
void tagXiph(TagLib::Ogg::XiphComment& comment, const Values& values) {
    for (const auto& [key, value] : values)
        comment.addField(key, utf8(value));
    comment.addField("TRACKNUMBER", "3");
    comment.addField("TRACKTOTAL", "12");
    comment.addField("DISCNUMBER", "1");
    comment.addField("DISCTOTAL", "2");
}
TagLib::FLAC::Picture* flacPicture(const std::string& cover) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setDescription(utf8(description));
    picture->setData(bytes(cover));
    return picture;
}

void tagFlac(const std::string& path, const std::string& cover, const Values& values = common) {
    TagLib::FLAC::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    tagXiph(*file.xiphComment(true), values);
    file.addPicture(flacPicture(cover));
    ASSERT_TRUE(file.save());
}

template <typename OggFile> void tagOgg(const std::string& path, const std::string& cover) {
    OggFile file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    tagXiph(*file.tag(), common);
    file.tag()->addPicture(flacPicture(cover));
    ASSERT_TRUE(file.save());
}

void tagMp4(const std::string& path, const std::string& cover) {
    TagLib::MP4::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    file.setProperties(properties(expected()));
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytes(cover)));
    file.tag()->setItem("covr", covers);
    ASSERT_TRUE(file.save());
}

// Past the good cover, one more whose "data" atom declares more bytes than the covr item holds
// (TagLib reads it as the bytes there are).
void tagMp4WithCutShortCover(const std::string& path, const std::string& cover) {
    tagMp4(path, cover);
    {
        TagLib::MP4::File file(path.c_str(), false);
        TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytes("8 bytes.")));
        file.tag()->setItem("covr", covers);
        ASSERT_TRUE(file.save());
    }
    std::string mp4 = readFile(path);
    const std::size_t covr = mp4.find("covr");
    ASSERT_NE(covr, std::string::npos);
    const std::size_t first = covr + 4; // the first cover's "data" atom
    const auto size = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(mp4[at])) << 24 |
               std::uint32_t(std::uint8_t(mp4[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(mp4[at + 2])) << 8 |
               std::uint32_t(std::uint8_t(mp4[at + 3]));
    };
    const std::size_t second = first + size(first);
    ASSERT_EQ(mp4.substr(second + 4, 4), "data");
    ASSERT_EQ(size(second), 16u + 8u);
    mp4.replace(second, 4, be32(4096));
    writeFile(path, mp4);
}

void tagAiff(const std::string& path, const std::string& cover) {
    TagLib::RIFF::AIFF::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid());
    file.tag()->setProperties(properties(expected()));
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setDescription(utf8(description));
    picture->setPicture(bytes(cover));
    file.tag()->addFrame(picture);
    ASSERT_TRUE(file.save());
}

// After the FLAC's STREAMINFO block (at 4 + 4 + 34), one more metadata block.
void insertFlacBlock(const std::string& path, char type, const std::string& body) {
    std::string flac = readFile(path);
    ASSERT_EQ(flac.substr(0, 4), "fLaC");
    ASSERT_EQ(flac[4] & 0x7F, 0) << "the first block is no STREAMINFO";
    const std::string head = {type, char(body.size() >> 16), char(body.size() >> 8),
                              char(body.size())};
    flac.insert(42, head + body);
    writeFile(path, flac);
}

// The MP3's tag holds every value and the picture; nothing of FFmpeg's encoder, which described
// the input's stream, is left.
void expectCarried(const Id3v2Read& read, const std::string& cover, bool described) {
    EXPECT_EQ(read.major, 4);
    for (const auto& [name, value] : expected())
        EXPECT_EQ(read.value(name), value) << name;
    EXPECT_FALSE(read.has("TSSE"));
    EXPECT_EQ(read.value("ENCODER"), "");
    EXPECT_EQ(read.value("ENCODEDBY"), "");
    ASSERT_EQ(read.pictures.size(), 1u);
    EXPECT_EQ(read.pictures[0].mime, "image/png");
    EXPECT_EQ(read.pictures[0].type, 3);
    EXPECT_EQ(read.pictures[0].description, described ? description : "");
    EXPECT_TRUE(read.pictures[0].data == cover) << "the picture's bytes changed";
}

struct InputKind {
    std::string name;
    std::string file;  // in the test's folder: its extension tells FFmpeg the container
    std::string codec; // FFmpeg's options for it
    std::function<void(const std::string& path, const std::string& cover)> tag;
    bool described;      // the picture keeps its description (an MP4 cover has none)
    std::string warning; // what the one warning says; empty: none
};

void PrintTo(const InputKind& kind, std::ostream* os) {
    *os << kind.name;
}

class OtherInputs : public ::testing::TestWithParam<InputKind> {
protected:
    TempDir dir;
};

TEST_P(OtherInputs, GiveAnMp3WithTheirTagsAndPictures) {
    const InputKind& kind = GetParam();
    const std::string cover = readFile(coverPng(dir / "cover.png"));
    const std::string input = ffmpegTone(dir / kind.file, kind.codec);
    kind.tag(input, cover);
    const std::string mp3 = (dir / "out.mp3").string();
    const std::vector<std::string> warnings = convertToMp3WithTags(input, mp3);
    if (kind.warning.empty()) {
        EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    } else {
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(kind.warning), std::string::npos) << warnings[0];
    }

    expectCarried(id3v2Of(mp3), cover, kind.described);

    // The audio after the tag, whole: as long as the input's (frame for frame at its rate; an
    // Opus stream, which FFmpeg decodes at 48 kHz, is converted at its source's rate).
    const codec::test::Decoded in = codec::test::decodeWithFfmpeg(input);
    const codec::test::Decoded out = codec::test::decodeWithFfmpeg(mp3);
    const std::int64_t frames = expectClosedMp3AfterTag(mp3);
    EXPECT_EQ(frames, out.frames());
    if (in.rate == out.rate) {
        EXPECT_EQ(frames, in.frames());
    }
    EXPECT_NEAR(double(frames) / out.rate, double(in.frames()) / in.rate, 1e-3);
    EXPECT_EQ(ffprobeTags(mp3)["title"], title);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OtherInputs,
    ::testing::Values(
        InputKind{"Flac", "in.flac", "-c:a flac",
                  [](const std::string& path, const std::string& cover) { tagFlac(path, cover); },
                  true, ""},
        InputKind{"OggVorbis", "in.ogg", "-c:a libvorbis", tagOgg<TagLib::Ogg::Vorbis::File>, true,
                  ""},
        InputKind{"Opus", "in.opus", "-c:a libopus", tagOgg<TagLib::Ogg::Opus::File>, true, ""},
        InputKind{"M4aAac", "in.m4a", "-c:a aac", tagMp4, false, ""},
        InputKind{"Aiff", "in.aiff", "-c:a pcm_s16be", tagAiff, true, ""},
        // A picture block that declares 4 GB of picture and holds 8 bytes (TagLib 1.13 itself
        // would take it, its arithmetic wrapping round) is left out; the good one arrives.
        InputKind{"FlacWithDamagedPicture", "in.flac", "-c:a flac",
                  [](const std::string& path, const std::string& cover) {
                      tagFlac(path, cover);
                      insertFlacBlock(path, 6, pictureBlock("8 bytes.", 0xFFFFFFFF));
                  },
                  true, "picture block declares 4096 MB of picture"},
        InputKind{"OpusWithDamagedPicture", "in.opus", "-c:a libopus",
                  [](const std::string& path, const std::string& cover) {
                      tagOgg<TagLib::Ogg::Opus::File>(path, cover);
                      TagLib::Ogg::Opus::File file(path.c_str(), false);
                      file.tag()->addField(
                          "METADATA_BLOCK_PICTURE",
                          String(bytes(pictureBlock("8 bytes.", 900000)).toBase64()), false);
                      ASSERT_TRUE(file.save());
                  },
                  true, "picture block declares 900000 bytes of picture"},
        InputKind{"M4aWithCutShortCover", "in.m4a", "-c:a aac", tagMp4WithCutShortCover, false,
                  "an MP4 cover declares 4096 bytes"}),
    [](const auto& row) { return row.param.name; });

// A FLAC stream after an ID3v2 tag converts (an ID3v2 tag alone does not make a file MPEG audio),
// and the tag's title wins over the Vorbis comment's, which gives the rest.
TEST(FlacAfterId3v2, ConvertsWithBothTagsTheId3v2Winning) {
    TempDir dir;
    const std::string cover = readFile(coverPng(dir / "cover.png"));
    const std::string flac = ffmpegTone(dir / "in.flac", "-c:a flac");
    const auto frames = codec::test::decodeWithFfmpeg(flac).frames();
    Values values = common;
    values["TITLE"] = "Not this title";
    tagFlac(flac, cover, values);
    writeFile(flac, id3Tag(4, {id3Frame(4, "TIT2", textBody(title))}, 64) + readFile(flac));

    const std::string mp3 = (dir / "out.mp3").string();
    const auto warnings = convertToMp3WithTags(flac, mp3);
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    EXPECT_EQ(expectClosedMp3AfterTag(mp3), frames);
    expectCarried(id3v2Of(mp3), cover, true);
}

// Kinds that hold no tags the carrier reads: the MP3 begins with its first frame, and nothing
// is said about tags.
class UntaggedInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(UntaggedInputs, GiveAnMp3WithoutATagOrAWarning) {
    TempDir dir;
    const std::string input = ffmpegTone(dir / ("in." + GetParam()), "-metadata title=Title");
    const std::string mp3 = (dir / "out.mp3").string();
    EXPECT_TRUE(convertToMp3WithTags(input, mp3).empty());
    EXPECT_NE(readFile(mp3).substr(0, 3), "ID3");
    EXPECT_EQ(codec::test::expectClosedMp3(mp3), codec::test::decodeWithFfmpeg(input).frames());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UntaggedInputs, ::testing::Values("caf", "au", "w64"));

} // namespace
