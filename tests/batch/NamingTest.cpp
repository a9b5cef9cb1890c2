// arvelle-batch --name and --number-clashes, through the real program on real files tagged here
// by TagLib: the paths outputs get from their tags, outputs that meet numbered in the walk's
// order and kept on a rerun, a dry run and four shares naming every output as the run does,
// templates refused before anything is converted, and in place reruns that never convert an
// output back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include "tests/support/BatchProcess.h"
#include "tests/tags/TagTestSupport.h"

using namespace kestrova;
using namespace kestrova::tags::test;
using codec::test::decodeWithFfmpeg;
using nlohmann::json;
using TagLib::String;

namespace {

// The first field takes the album artist and falls back to the artist when that is missing or
// empty. So "Someone" with album artist "Various" gives "Various/Mix/12 Song.wav", and plainTags
// gives "Artist/Album/03 Title.wav". {track:02} pads to two digits, so track 3 is written "03".
const std::string albumTemplate = "{albumartist|artist}/{album}/{track:02} {title}";

// `path`, its folder made.
fs::path in(const fs::path& path) {
    // Making a folder that already exists does nothing. Returning the path lets a maker be wrapped
    // in place, as in ffmpegTone(in(dir / "numbered" / "a.mp3"), ...).
    fs::create_directories(path.parent_path());
    return path;
}

// TagLib's String reads a std::string as Latin-1 unless told otherwise. Naming UTF-8 here keeps
// values like "Björk & 坂本龍一" whole in the tags.
String utf8(const std::string& text) {
    return String(text, String::UTF8);
}

// The values an input is tagged with; empty ones are left out, but an empty album artist is
// written as an empty frame.
struct Tags {
    // The track is text so a value like "3/12" reaches a TRCK frame as written. The ID3v1, INFO
    // and mp3Lasting writers turn it into a number with std::stoi.
    std::string artist, albumArtist, album, title, track;
    bool emptyAlbumArtist = false;
};

// Only the fields every TagLib::Tag has are set here. The track and the album artist are stored
// differently in each tag kind, so each writer adds them itself.
void setCommon(TagLib::Tag& tag, const Tags& t) {
    if (!t.artist.empty())
        tag.setArtist(utf8(t.artist));
    if (!t.album.empty())
        tag.setAlbum(utf8(t.album));
    if (!t.title.empty())
        tag.setTitle(utf8(t.title));
}

// An MP3 tagged with ID3v2 of that version only.
std::string id3v2Mp3(const fs::path& path, const Tags& t, TagLib::ID3v2::Version version) {
    bareMp3(path);
    // false skips reading audio properties; only the tags are edited. ID3v2Tag(true) makes the tag
    // when the file has none.
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setCommon(*tag, t);
    // Each call adds one UTF-8 text frame; addFrame hands the frame to the tag, which owns it from
    // then on.
    const auto text = [&](const char* id, const std::string& value) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
        frame->setText(utf8(value));
        tag->addFrame(frame);
    };
    if (!t.track.empty())
        text("TRCK", t.track);
    // With emptyAlbumArtist a TPE2 frame holding empty text is written. This gives the
    // EmptyAlbumArtist case an album artist that is present but empty.
    if (!t.albumArtist.empty() || t.emptyAlbumArtist)
        text("TPE2", t.albumArtist);
    // Only ID3v2 is saved, and StripOthers removes any ID3v1 or APE tag. That way the program can
    // read no other tag kind. `version` picks v2.3 or v2.4 for the Id3v23 and TrackOfTwelve cases.
    EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version,
                          TagLib::File::DoNotDuplicate));
    return path.string();
}

std::string id3v1Mp3(const fs::path& path, const Tags& t) {
    bareMp3(path);
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    setCommon(*tag, t);
    // ID3v1 keeps the track as a number, so t.track must be plain digits; std::stoi throws on an
    // empty string. Every caller passes one, e.g. "7", which becomes "07".
    tag->setTrack(static_cast<unsigned>(std::stoi(t.track)));
    EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
    return path.string();
}

std::string apeMp3(const fs::path& path, const Tags& t) {
    bareMp3(path);
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::APE::Tag* tag = file.APETag(true);
    setCommon(*tag, t);
    // APE items are free text under these keys. The album artist "The Band" is what puts the
    // ApeOnly output under "The Band/" rather than "Band/".
    tag->addValue("Album Artist", utf8(t.albumArtist));
    tag->addValue("Track", utf8(t.track));
    EXPECT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
    return path.string();
}

std::string infoWav(const fs::path& path, const Tags& t) {
    ffmpegWav(path, "-bitexact");
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    // The RIFF INFO chunk carries the tags. The track is set only when given, since std::stoi
    // would throw on an empty string.
    setCommon(*file.InfoTag(), t);
    if (!t.track.empty())
        file.InfoTag()->setTrack(static_cast<unsigned>(std::stoi(t.track)));
    EXPECT_TRUE(file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers));
    return path.string();
}

// A 400-byte title of two-byte characters. 34 repeats give 408 bytes; 396 is exactly 33 repeats,
// so the cut falls between characters; "end." makes 400.
const std::string title400 = [] {
    std::string text;
    while (text.size() < 400)
        text += "Ünïcödé "; // 12 bytes, 8 characters
    return text.substr(0, 396) + "end.";
}();

// Each non-empty line of a report is one JSON value. A malformed line makes json::parse throw,
// which fails the calling test.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(json::parse(line));
    return lines;
}

// Each input of a report with its status and output.
std::map<std::string, std::pair<std::string, std::string>>
outcomes(const std::vector<json>& lines) {
    // Lines whose status is "run" are about the run and not an input, so they are skipped. A later
    // line for the same input replaces an earlier one. A missing "output" becomes "".
    std::map<std::string, std::pair<std::string, std::string>> said;
    for (const json& line : lines)
        if (line.at("status") != "run")
            said[line.at("input").get<std::string>()] = {line.at("status").get<std::string>(),
                                                         line.value("output", "")};
    return said;
}

// Every regular file below `root`, by its path relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    // A missing root gives an empty set. symlink_status keeps links out, and folders never count,
    // so empty folders left behind go unseen.
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.symlink_status().type() == fs::file_type::regular)
                files.insert(entry.path().lexically_relative(root).string());
    return files;
}

test::ProcessOptions programOptions(const fs::path& dir, const std::vector<std::string>& args,
                                    const std::string& logs = "logs") {
    // Each run gets its own registry and logs in the test's temporary folder. The logs folder is
    // made first; its logs/stdout and logs/stderr later appear below `dir`.
    fs::create_directories(dir / logs);
    test::ProcessOptions o;
    o.program = ARVELLE_BATCH;
    o.args = args;
    o.workingFolder = dir;
    o.registry = dir / "registry.db";
    o.logs = dir / logs;
    return o;
}

test::Finished runProgram(const fs::path& dir, const std::vector<std::string>& args) {
    return test::runProcess(programOptions(dir, args));
}

// A tone of its own length, so that an output tells which input it came from.
std::string mp3Lasting(const fs::path& path, double seconds, const Tags& t) {
    in(path);
    // ffmpeg writes no ID3 tag of its own here, so the only tag is the ID3v2.4 that TagLib adds
    // below.
    run(std::string(KESTROVA_FFMPEG) +
        " -nostdin -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
        " -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 " + shellQuote(path.string()));
    TagLib::MPEG::File file(path.c_str(), false);
    setCommon(*file.ID3v2Tag(true), t);
    if (!t.track.empty())
        file.ID3v2Tag()->setTrack(static_cast<unsigned>(std::stoi(t.track)));
    EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
    return path.string();
}

// ---- The paths outputs get from their tags ---------------------------------------------------

struct NamedCase {
    std::string label;
    std::function<std::string(const fs::path& folder)> make; // the input, in that folder
    std::string expected; // the output's path below the output folder
};
// gtest prints a parameter with this, so a failing case shows its label.
void PrintTo(const NamedCase& c, std::ostream* os) {
    *os << c.label;
}

class NamedOutput : public ::testing::TestWithParam<NamedCase> {
protected:
    TempDir dir;
};

TEST_P(NamedOutput, IsThePathItsTagsGiveAndHoldsTheInputsAudio) {
    const NamedCase& c = GetParam();
    // The input sits two folders deep under Music. An output path that matched the template
    // exactly therefore proves the input's folders play no part.
    const fs::path folder = dir / "Music" / "Some Folder";
    fs::create_directories(folder);
    const std::string input = c.make(folder);
    const auto done = runProgram(dir.path(), {"-r", "--name", albumTemplate, "--report",
                                              (dir / "run.jsonl").string(), "-o",
                                              (dir / "Out").string(), (dir / "Music").string()});
    ASSERT_EQ(done.status, 0) << done.err;
    // The set must hold this one path alone, so no stray file or extra output may appear.
    EXPECT_EQ(filesBelow(dir / "Out"), std::set<std::string>{c.expected}) << done.err;
    const auto said = outcomes(jsonLines(readFile(dir / "run.jsonl")));
    ASSERT_EQ(said.size(), 1u);
    // The report names the output by its full path below Out.
    EXPECT_EQ(said.begin()->second,
              std::pair(std::string("converted"), (dir / "Out" / c.expected).string()));
    // The same decoded frames show the output holds the input's audio and not some other input's.
    EXPECT_EQ(decodeWithFfmpeg((dir / "Out" / c.expected).string()).frames(),
              decodeWithFfmpeg(input).frames());
}

// No album artist, so {albumartist|artist} falls back to "Artist"; track "3" is padded to "03".
const Tags plainTags{"Artist", "", "Album", "Title", "3"};

INSTANTIATE_TEST_SUITE_P(
    Inputs, NamedOutput,
    ::testing::Values(
        NamedCase{
            "Id3v23",
            [](const fs::path& f) { return id3v2Mp3(f / "in.mp3", plainTags, TagLib::ID3v2::v3); },
            "Artist/Album/03 Title.wav"},
        NamedCase{"Id3v24WithAlbumArtist",
                  [](const fs::path& f) {
                      return id3v2Mp3(f / "in.mp3", {"Someone", "Various", "Mix", "Song", "12"},
                                      TagLib::ID3v2::v4);
                  },
                  "Various/Mix/12 Song.wav"},
        NamedCase{"Id3v1Only",
                  [](const fs::path& f) {
                      return id3v1Mp3(f / "in.mp3", {"Old", "", "Times", "Tune", "7"});
                  },
                  "Old/Times/07 Tune.wav"},
        NamedCase{"ApeOnly",
                  [](const fs::path& f) {
                      return apeMp3(f / "in.mp3", {"Band", "The Band", "Live", "Opener", "1"});
                  },
                  "The Band/Live/01 Opener.wav"},
        NamedCase{"WavWithInfo",
                  [](const fs::path& f) {
                      // A WAV input becomes an MP3, so this case and WavWithoutTags expect .mp3
                      // while the MP3 inputs expect .wav.
                      return infoWav(f / "in.wav", {"Singer", "", "Record", "Ballad", "5"});
                  },
                  "Singer/Record/05 Ballad.mp3"},
        // Without tags: the fallbacks, and the input's own name for the title.
        NamedCase{"WavWithoutTags",
                  [](const fs::path& f) { return ffmpegWav(f / "plain take.wav", "-bitexact"); },
                  "Unknown Artist/Unknown Album/plain take.mp3"},
        NamedCase{"NonAsciiValues",
                  [](const fs::path& f) {
                      return id3v2Mp3(
                          f / "in.mp3",
                          {"Björk & 坂本龍一", "", "Ökotopia — Δ", "Ærøskøbing 東京", "2"},
                          TagLib::ID3v2::v4);
                  },
                  "Björk & 坂本龍一/Ökotopia — Δ/02 Ærøskøbing 東京.wav"},
        // A "/" in a value adds no folder.
        NamedCase{"SlashInTitleAndArtist",
                  [](const fs::path& f) {
                      // Each "/" inside a value becomes "-": "AC/DC" gives the folder "AC-DC" and
                      // "Back/Forth" the title "Back-Forth".
                      return id3v2Mp3(f / "in.mp3", {"AC/DC", "", "Live", "Back/Forth", "4"},
                                      TagLib::ID3v2::v4);
                  },
                  "AC-DC/Live/04 Back-Forth.wav"},
        // ".." never climbs: the trailing dots go, and an album of ".." is no folder name.
        NamedCase{
            "DotDotTitleAndAlbum",
            [](const fs::path& f) {
                // With title ".." only "06" remains of "{track:02} {title}". With album ".." that
                // level is dropped, leaving "Artist/06.wav".
                return id3v2Mp3(f / "in.mp3", {"Artist", "", "..", "..", "6"}, TagLib::ID3v2::v4);
            },
            "Artist/06.wav"},
        // Cut to the file system's 255 bytes between characters, the extension kept.
        NamedCase{"TitleOf400Bytes",
                  [](const fs::path& f) {
                      // "09 " (3 bytes) plus 248 title bytes plus ".wav" (4 bytes) is 255 bytes.
                      // 248 bytes are 20 repeats (240) plus "Ünïcö" (8), so the cut lands between
                      // characters.
                      return id3v2Mp3(f / "in.mp3", {"Artist", "", "Album", title400, "9"},
                                      TagLib::ID3v2::v4);
                  },
                  "Artist/Album/09 " + title400.substr(0, 248) + ".wav"},
        NamedCase{"TrackOfTwelve",
                  [](const fs::path& f) {
                      // Only the number before the slash is used: TRCK "3/12" gives "03".
                      return id3v2Mp3(f / "in.mp3", {"Artist", "", "Album", "Third", "3/12"},
                                      TagLib::ID3v2::v3);
                  },
                  "Artist/Album/03 Third.wav"},
        // An album artist that is there but empty gives way to the artist.
        NamedCase{"EmptyAlbumArtist",
                  [](const fs::path& f) {
                      // emptyAlbumArtist writes TPE2 with "" even though albumArtist is empty. The
                      // output must still fall back to "Soloist".
                      Tags soloist{"Soloist", "", "Album", "Solo", "8"};
                      soloist.emptyAlbumArtist = true;
                      return id3v2Mp3(f / "in.mp3", soloist, TagLib::ID3v2::v4);
                  },
                  "Soloist/Album/08 Solo.wav"}),
    [](const auto& row) { return row.param.label; });

// ---- Outputs that meet -----------------------------------------------------------------------

// Three inputs whose tags give one name: the first in the walk's order keeps it, the next are
// numbered; a rerun with --skip maps each to the same output and converts nothing.
TEST(NamedClashes, AreNumberedInTheWalksOrderAndARerunSkipsEach) {
    TempDir dir;
    const Tags same{"Artist", "", "Album", "Same Song", ""};
    // The lengths differ, 0.3, 0.5 and 0.7 seconds, so comparing frames tells which input each
    // numbered output came from. The tags have no track, and "{artist}/{title}" uses none.
    const std::vector<std::pair<std::string, double>> inputs{
        {"Music/a/x.mp3", 0.3}, {"Music/b.mp3", 0.5}, {"Music/c/y.mp3", 0.7}};
    for (const auto& [path, seconds] : inputs)
        mp3Lasting(dir / path, seconds, same);
    const std::vector<std::string> args{"-r",
                                        "--skip",
                                        "--name",
                                        "{artist}/{title}",
                                        "-o",
                                        (dir / "Out").string(),
                                        (dir / "Music").string()};
    // The two runs differ only in their report file. --report goes first so the other arguments
    // stay the same.
    const auto runWithReport = [&](const std::string& report) {
        std::vector<std::string> withReport = args;
        withReport.insert(withReport.begin(), {"--report", (dir / report).string()});
        return runProgram(dir.path(), withReport);
    };
    const auto first = runWithReport("first.jsonl");
    ASSERT_EQ(first.status, 0) << first.err;
    // Walk order: Music/a/x.mp3, Music/b.mp3, Music/c/y.mp3.
    const std::vector<std::string> expected{"Artist/Same Song.wav", "Artist/Same Song (2).wav",
                                            "Artist/Same Song (3).wav"};
    const auto lines = jsonLines(readFile(dir / "first.jsonl"));
    // The first report line carries the template the run used under "name".
    EXPECT_EQ(lines.at(0).value("name", ""), "{artist}/{title}") << lines.at(0);
    const auto said = outcomes(lines);
    ASSERT_EQ(said.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(said.at((dir / inputs[i].first).string()),
                  std::pair(std::string("converted"), (dir / "Out" / expected[i]).string()));
        EXPECT_EQ(decodeWithFfmpeg((dir / "Out" / expected[i]).string()).frames(),
                  decodeWithFfmpeg((dir / inputs[i].first).string()).frames());
    }
    // Write times taken after the first run. The rerun must leave each output untouched.
    std::map<std::string, fs::file_time_type> written;
    for (const std::string& output : expected)
        written[output] = fs::last_write_time(dir / "Out" / output);

    const auto rerun = runWithReport("rerun.jsonl");
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    const auto again = outcomes(jsonLines(readFile(dir / "rerun.jsonl")));
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(again.at((dir / inputs[i].first).string()),
                  std::pair(std::string("skipped"), (dir / "Out" / expected[i]).string()));
    for (const std::string& output : expected)
        EXPECT_EQ(fs::last_write_time(dir / "Out" / output), written[output]) << output;
    // Still exactly three files: a skipped input is mapped to its earlier output and is not
    // numbered afresh as "(4)".
    EXPECT_EQ(filesBelow(dir / "Out"), std::set<std::string>(expected.begin(), expected.end()));
}

// Plain names that meet: numbered with --number-clashes, refused without, as always.
TEST(NumberClashes, NumbersPlainNamesThatMeetAndWithoutItTheSecondFails) {
    TempDir dir;
    for (const char* folder : {"numbered", "refused"}) {
        // a.mp3 and a.mp2 share the stem "a", so without --name both would be written as the plain
        // name a.wav in their folder.
        ffmpegTone(in(dir / folder / "a.mp3"), "-c:a libmp3lame -b:a 128k");
        ffmpegTone(dir / folder / "a.mp2", "-c:a mp2 -b:a 192k");
    }
    const auto numbered =
        runProgram(dir.path(), {"-r", "--number-clashes", (dir / "numbered").string()});
    EXPECT_EQ(numbered.status, 0) << numbered.err;
    // The walk takes a.mp2 first.
    EXPECT_EQ(filesBelow(dir / "numbered"),
              (std::set<std::string>{"a.mp2", "a.mp3", "a.wav", "a (2).wav"}));
    EXPECT_EQ(decodeWithFfmpeg((dir / "numbered" / "a (2).wav").string()).frames(),
              decodeWithFfmpeg((dir / "numbered" / "a.mp3").string()).frames());
    // Without --name the plain name comes from the input's file name, so no tags should be read.
    EXPECT_EQ(numbered.err.find("Reading tags"), std::string::npos) << "plain names read none";

    // Without --number-clashes, a.mp2, taken first, gets a.wav, and a.mp3 fails with error 699.
    // The run exits with 1 and leaves only three files.
    const auto refused = runProgram(dir.path(), {"-r", (dir / "refused").string()});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(filesBelow(dir / "refused"), (std::set<std::string>{"a.mp2", "a.mp3", "a.wav"}));
    EXPECT_NE(refused.err.find("error 699: The output '" + (dir / "refused" / "a.wav").string() +
                               "' is written already for '" + (dir / "refused" / "a.mp2").string() +
                               "'"),
              std::string::npos)
        << refused.err;
}

// In place a rerun's walk finds what the first run wrote beside the inputs: those are never
// converted back, and every input keeps its name, also where an input was left to convert.
TEST(InPlace, RerunsConvertNoOutputBackAndFinishWhatWasLeft) {
    TempDir dir;
    const fs::path music = dir / "Music";
    // The tagged a.mp3 gives "Artist - Title.wav", and the untagged b.mp2 gives "Unknown Artist -
    // b.wav".
    id3v2Mp3(in(music / "a.mp3"), plainTags, TagLib::ID3v2::v4);
    ffmpegTone(music / "b.mp2", "-c:a mp2 -b:a 192k");
    const std::vector<std::string> named{"-r", "--skip", "--name", "{artist} - {title}",
                                         music.string()};
    ASSERT_EQ(runProgram(dir.path(), named).status, 0);
    const std::set<std::string> firstRun{"a.mp3", "b.mp2", "Artist - Title.wav",
                                         "Unknown Artist - b.wav"};
    EXPECT_EQ(filesBelow(music), firstRun);
    // The rerun's walk meets those two .wav outputs as inputs. They must be left alone, so the
    // folder is unchanged and stderr says why.
    const auto rerun = runProgram(dir.path(), named);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(filesBelow(music), firstRun) << rerun.err;
    EXPECT_NE(rerun.err.find("by an earlier run; an output is not converted back"),
              std::string::npos)
        << rerun.err;

    // b.mp2 gave a.wav; a.mp3, whose plain name a.wav gives back, is still to convert.
    const fs::path plain = dir / "Plain";
    ffmpegTone(in(plain / "a.mp3"), "-c:a libmp3lame -b:a 128k");
    ffmpegTone(plain / "a.mp2", "-c:a mp2 -b:a 192k");
    // Only a.mp2 is converted here, giving a.wav. The recursive rerun then meets a.wav, which is
    // not converted back, and a.mp3, whose plain name is taken, so it gets "a (2).wav". A third
    // run changes nothing.
    ASSERT_EQ(runProgram(dir.path(), {"--number-clashes", (plain / "a.mp2").string()}).status, 0);
    const std::vector<std::string> numbered{"-r", "--skip", "--number-clashes", plain.string()};
    EXPECT_EQ(runProgram(dir.path(), numbered).status, 0);
    const std::set<std::string> finished{"a.mp2", "a.mp3", "a.wav", "a (2).wav"};
    EXPECT_EQ(filesBelow(plain), finished);
    EXPECT_EQ(runProgram(dir.path(), numbered).status, 0);
    EXPECT_EQ(filesBelow(plain), finished);
}

// ---- A dry run and shares name every output as the run does -----------------------------------

class NamedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The same song in several folders and under several names, and inputs without tags.
        const Tags song{"Artist", "", "Album", "Song", "1"};
        for (int i = 0; i < 12; ++i) {
            // Twelve MP3s spread over four folders, Disc i % 4. Inputs 0, 3, 6 and 9 share the
            // tags that give "Artist/01 Song.wav". The rest differ: i = 5 gives "Artist 1/05 Track
            // 5.wav" in Disc 1.
            const fs::path folder = music / ("Disc " + std::to_string(i % 4));
            const Tags t = i % 3 == 0 ? song
                                      : Tags{"Artist " + std::to_string(i % 2), "", "Album",
                                             "Track " + std::to_string(i), std::to_string(i)};
            // Lengths 0.1 + 0.02 * i seconds keep the audio of the twelve inputs apart.
            mp3Lasting(folder / ("t" + std::to_string(i) + ".mp3"), 0.1 + 0.02 * i, t);
        }
        // Two untagged WAVs of the same name in Disc 0 and Disc 1 bring the inputs to 14.
        ffmpegWav(in(music / "Disc 0" / "raw.wav"), "-bitexact");
        ffmpegWav(music / "Disc 1" / "raw.wav", "-bitexact");
    }
    // A run into `out`, with `first` before the rest.
    std::vector<std::string> args(const std::string& out,
                                  const std::vector<std::string>& first) const {
        std::vector<std::string> all = first;
        // Both runs of a test get the same trailing arguments, so only the options in `first` and
        // the output folder differ.
        all.insert(all.end(), {"-r", "--skip", "-j", "2", "--name", "{artist}/{track:02} {title}",
                               "-o", (dir / out).string(), music.string()});
        return all;
    }

    TempDir dir;
    fs::path music = dir / "Music";
};

TEST_F(NamedLibrary, ADryRunNamesEveryOutputAsTheRunAndMakesNothing) {
    const auto dry = args("Out", {"--dry-run", "--report", (dir / "plan.jsonl").string()});
    const auto real = args("Out", {"--report", (dir / "run.jsonl").string()});
    // Every file in the temporary folder before the dry run. Afterwards only the plan and the two
    // log files may be new.
    const std::set<std::string> before = filesBelow(dir.path());
    const auto planned = runProgram(dir.path(), dry);
    EXPECT_EQ(planned.status, 0) << planned.err;
    std::set<std::string> after = filesBelow(dir.path());
    after.erase("plan.jsonl");
    after.erase("logs/stdout");
    after.erase("logs/stderr");
    EXPECT_EQ(after, before) << "the dry run made files";
    // No output folder may be made, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "Out"));

    const auto done = runProgram(dir.path(), real);
    EXPECT_EQ(done.status, 0) << done.err;
    auto plan = outcomes(jsonLines(readFile(dir / "plan.jsonl")));
    const auto run = outcomes(jsonLines(readFile(dir / "run.jsonl")));
    // A dry run reports "planned" where the run reports "converted". Renaming that status lets the
    // two maps compare, outputs included.
    for (auto& [input, said] : plan)
        if (said.first == "planned")
            said.first = "converted";
    EXPECT_EQ(plan, run);
    // One report entry per input: 12 MP3s and 2 WAVs.
    EXPECT_EQ(run.size(), 14u);
    EXPECT_EQ(filesBelow(dir / "Out").size(), 14u) << "every input an output of its own";
    // The four inputs that meet on "Artist/01 Song.wav" take that name and then (2), (3) and (4).
    EXPECT_TRUE(fs::exists(dir / "Out" / "Artist" / "01 Song (4).wav"));
}

TEST_F(NamedLibrary, FourSharesAtOnceNameEveryOutputAsOneRun) {
    std::vector<std::unique_ptr<test::BatchProcess>> hosts;
    // Each share runs as a separate process with its own report and logs folder, "logs1" to
    // "logs4". All four use the one registry.db in `dir`.
    for (int k = 1; k <= 4; ++k) {
        const auto share =
            args("Shared", {"--share", std::to_string(k) + "/4", "--report",
                            (dir / ("share" + std::to_string(k) + ".jsonl")).string()});
        hosts.push_back(std::make_unique<test::BatchProcess>(
            programOptions(dir.path(), share, "logs" + std::to_string(k))));
    }
    // All four are started before any is waited on, so the shares run at the same time.
    for (const auto& host : hosts)
        ASSERT_TRUE(host->started());
    std::map<std::string, std::pair<std::string, std::string>> shared;
    for (int k = 1; k <= 4; ++k) {
        const auto done = hosts[std::size_t(k - 1)]->wait(std::chrono::seconds(120));
        EXPECT_EQ(done.status, 0) << done.err;
        for (const auto& [input, said] :
             outcomes(jsonLines(readFile(dir / ("share" + std::to_string(k) + ".jsonl"))))) {
            std::string output = said.second;
            // Each output begins with the Shared folder's path. Swapping that prefix for the Whole
            // folder's lets the shares' outputs compare with the single run's.
            output.replace(0, (dir / "Shared").string().size(), (dir / "Whole").string());
            // emplace fails when an input was already reported by another share, so each input
            // must belong to exactly one share.
            EXPECT_TRUE(shared.emplace(input, std::pair(said.first, output)).second) << input;
        }
    }
    const auto one =
        runProgram(dir.path(), args("Whole", {"--report", (dir / "whole.jsonl").string()}));
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(shared, outcomes(jsonLines(readFile(dir / "whole.jsonl"))));
    // The same file names below both folders, numbered suffixes included, as the single run gave.
    EXPECT_EQ(filesBelow(dir / "Shared"), filesBelow(dir / "Whole"));
    EXPECT_EQ(filesBelow(dir / "Whole").size(), 14u);
}

// ---- Templates that cannot be used
// ---------------------------------------------------------------

struct RefusedCase {
    std::string label;
    std::string name;
    std::string message; // after "arvelle-batch: --name: "
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusedTemplate : public ::testing::TestWithParam<RefusedCase> {};

// The template is judged before any input is touched.
TEST_P(RefusedTemplate, IsBadUsageAndConvertsNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    id3v2Mp3(in(dir / "Music" / "a.mp3"), plainTags, TagLib::ID3v2::v4);
    const auto done = runProgram(dir.path(), {"-r", "--name", c.name, "-o", (dir / "Out").string(),
                                              (dir / "Music").string()});
    // Exit status 2 is kept for bad usage, apart from the 1 a failed input gives.
    EXPECT_EQ(done.status, 2);
    // rfind from position 0 matches only at the start, so stderr must begin with the message.
    EXPECT_EQ(done.err.rfind("arvelle-batch: --name: " + c.message, 0), 0u) << done.err;
    EXPECT_FALSE(fs::exists(dir / "Out"));
    EXPECT_EQ(filesBelow(dir / "Music"), std::set<std::string>{"a.mp3"});
}

// Columns count from 1. In "{artist}/{titel}" the "{" is column 10, and the unknown name starts at
// column 11. In "{artist}/{title" the unclosed "{" is column 10. A leading "/" is column 1.
INSTANTIATE_TEST_SUITE_P(
    Templates, RefusedTemplate,
    ::testing::Values(RefusedCase{"UnknownField", "{artist}/{titel}",
                                  "unknown field \"titel\" at column 11; the fields are {artist}, "
                                  "{albumartist}, {album}, {title}, {track}, {disc}, {year}, "
                                  "{genre}, {name}, {folder}"},
                      RefusedCase{"UnclosedBrace", "{artist}/{title",
                                  "the field opened at column 10 has no \"}\""},
                      RefusedCase{"Absolute", "/{artist}/{title}",
                                  "\"/\" at column 1 makes the path absolute"}),
    [](const auto& row) { return row.param.label; });

} // namespace
