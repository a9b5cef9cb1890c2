// WAV to MP3: the WAV's "id3 " chunk and INFO list become one ID3v2.4 tag before the MP3's
// first frame; the encoder's information tag still gives the exact length.
#include <gtest/gtest.h>

#include <functional>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include "tests/tags/TagTestSupport.h"

using namespace kestrova;
using namespace kestrova::tags::test;
using Values = std::map<std::string, std::string>;

namespace {

struct InputCase {
    std::string name;
    std::function<std::string(const fs::path& dir)> make;
    Values values;        // of the MP3's ID3v2 tag, by TagLib's names
    std::string warning;  // what the one warning says, among others; empty: none
    bool picture = false; // the input's picture, byte for byte
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class WavInputs : public ::testing::TestWithParam<InputCase> {
protected:
    TempDir dir;
};

TEST_P(WavInputs, GiveAnMp3WithTheirTagsAndExactLength) {
    const InputCase& c = GetParam();
    const std::string input = c.make(dir.path());
    const std::string mp3 = (dir / "out.mp3").string();
    const std::vector<std::string> warnings = convertWithTags(input, mp3);
    if (c.warning.empty()) {
        EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    } else {
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }

    const Id3v2Read read = id3v2Of(mp3);
    EXPECT_EQ(read.major, 4);
    for (const auto& [name, value] : c.values)
        EXPECT_EQ(read.value(name), value) << name;
    if (c.picture) {
        ASSERT_EQ(read.pictures.size(), 1u);
        EXPECT_TRUE(read.pictures[0].data == readFile(dir / "cover.png"));
    }
    // Gapless and exact: the information tag after the ID3v2 tag counts the stream, and FFmpeg
    // gives back the WAV's frames, no more, no fewer.
    const std::int64_t frames = codec::test::decodeWithFfmpeg(input).frames();
    EXPECT_EQ(expectClosedMp3AfterTag(mp3), frames);
    EXPECT_EQ(codec::test::decodeWithFfmpeg(mp3).frames(), frames);
    const Values probed = ffprobeTags(mp3);
    EXPECT_EQ(probed.count("title") ? probed.at("title") : "", c.values.at("TITLE"));
}

// A WAV with both tags, written by TagLib: an ID3v2 tag with a picture and an INFO list that
// disagrees with it on the title and has an album it lacks.
std::string wavTaggedByTagLib(const fs::path& dir) {
    const std::string path = ffmpegWav(dir / "in.wav", "-bitexact");
    const std::string cover = readFile(coverPng(dir / "cover.png"));
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* id3 = file.ID3v2Tag();
    id3->setTitle(TagLib::String("坂本龍一 — 戦場のメリークリスマス", TagLib::String::UTF8));
    id3->setArtist(TagLib::String("Björk", TagLib::String::UTF8));
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector(cover.data(), unsigned(cover.size())));
    id3->addFrame(picture);
    file.InfoTag()->setTitle("Not this title");
    file.InfoTag()->setAlbum("Only in INFO");
    EXPECT_TRUE(file.save());
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WavInputs,
    ::testing::Values(
        InputCase{"InfoByFfmpeg",
                  [](const fs::path& dir) {
                      return ffmpegWav(dir / "in.wav",
                                       "-metadata title=Title -metadata artist=Artist -metadata "
                                       "album=Album -metadata track=5 -metadata date=2001 "
                                       "-metadata genre=Pop -metadata comment=Comment");
                  },
                  {{"TITLE", "Title"},
                   {"ARTIST", "Artist"},
                   {"ALBUM", "Album"},
                   {"TRACKNUMBER", "5"},
                   {"DATE", "2001"},
                   {"GENRE", "Pop"},
                   {"COMMENT", "Comment"}},
                  "",
                  false},
        InputCase{"Id3AndInfoByTagLib",
                  wavTaggedByTagLib,
                  {{"TITLE", "坂本龍一 — 戦場のメリークリスマス"},
                   {"ARTIST", "Björk"},
                   {"ALBUM", "Only in INFO"}},
                  "",
                  true},
        InputCase{"Utf8Info",
                  [](const fs::path& dir) {
                      return wavWithInfo(
                          dir / "in.wav",
                          infoList({{"INAM", "Motörhead — Ace of Spades"}, {"IART", "坂本龍一"}}));
                  },
                  {{"TITLE", "Motörhead — Ace of Spades"}, {"ARTIST", "坂本龍一"}},
                  "",
                  false},
        InputCase{"Latin1Info",
                  [](const fs::path& dir) {
                      return wavWithInfo(dir / "in.wav", infoList({{"INAM", "Mot\xf6rhead"},
                                                                   {"IART", "Bj\xf6rk"}}));
                  },
                  {{"TITLE", "Motörhead"}, {"ARTIST", "Björk"}},
                  "",
                  false},
        InputCase{
            "OverLongInfo",
            [](const fs::path& dir) {
                return wavWithInfo(dir / "in.wav", infoList({{"INAM", std::string(20000, 'x')}}));
            },
            {{"TITLE", std::string(20000, 'x')}},
            "",
            false},
        InputCase{"InfoFieldThatLiesAboutItsSize",
                  [](const fs::path& dir) {
                      return wavWithInfo(dir / "in.wav", infoList({{"INAM", "Kept"}}) + "IART" +
                                                             le32(900000) + "Lost");
                  },
                  {{"TITLE", "Kept"}, {"ARTIST", ""}},
                  "the INFO list is damaged at its field 'IART'"}),
    [](const auto& row) { return row.param.name; });

TEST(WavWithoutTags, GivesAnMp3ThatBeginsWithItsFirstFrame) {
    TempDir dir;
    const std::string input = ffmpegWav(dir / "in.wav", "-bitexact");
    const std::string mp3 = (dir / "out.mp3").string();
    EXPECT_TRUE(convertWithTags(input, mp3).empty());
    EXPECT_EQ(readFile(mp3).substr(0, 3) == "ID3", false) << "an empty ID3v2 tag was written";
    EXPECT_EQ(codec::test::expectClosedMp3(mp3), codec::test::decodeWithFfmpeg(input).frames());
}

} // namespace
