// The window's run with outputs named from a template, on the window's core with the real tag
// carrier: MP3 inputs tagged by FFmpeg, their WAV outputs at the template's paths below the
// output folder or the input's own folder, outputs that meet numbered in list order, the
// existing-file question and the list's own items as without names, and a template that is
// refused never starting a run.
#include <gtest/gtest.h>

#include "adapters/tags/TagLibCarrier.h"
#include "tests/conversion/ConversionTestSupport.h"

using namespace kestrova;
using namespace kestrova::conversion::test;
using Answer = platform::MessageBox::Answer;
namespace fs = std::filesystem;

namespace {

const std::string albumTemplate = "{albumartist|artist}/{album}/{track:02} {title}";

class NamedQueue : public ::testing::Test {
protected:
    void SetUp() override {
        window.load();
        window.settings().mainNameFiles = true;
        window.settings().mainNameTemplate = albumTemplate;
        window.settings().mainDecodeInSameFolder = false;
        window.settings().mainDecodePath = (window.dir / "out").string();
    }

    // An MP3 of one second tagged with `metadata` ("artist=Ann", ...), its folder made.
    std::string tagged(const fs::path& path, const std::vector<std::string>& metadata) {
        fs::create_directories(path.parent_path());
        std::string options;
        for (const std::string& field : metadata)
            options += "-metadata '" + field + "' ";
        return makeWithFfmpeg(path, 44100, 2, 44100, "-c:a libmp3lame -b:a 128k " + options);
    }
    void add(const std::string& path) { window.add(path); }
    void start() { window.movie.command("startconversion"); }
    std::string summary() { return window.movie.variables["_root.mainData.runSummary"]; }

    tags::TagLibCarrier carrier;
    CoreWindow window{&carrier};
};

const std::vector<std::string> intro = {"artist=Ann", "album=Blue", "track=1/9", "title=Intro"};

TEST_F(NamedQueue, OutputsTakeTheTemplatesPathsAndThoseThatMeetAreNumberedInListOrder) {
    add(tagged(window.dir / "in" / "a.mp3", intro));
    add(tagged(window.dir / "in" / "deeper" / "b.mp3", intro));
    add(tagged(window.dir / "in" / "c.mp3",
               {"artist=Ann", "album_artist=Various", "album=Blue", "track=2", "title=Outro"}));
    add(tagged(window.dir / "in" / "d.mp3", {})); // no tags: the template's own fallbacks
    start();

    const fs::path out = window.dir / "out";
    for (const fs::path& output :
         {out / "Ann/Blue/01 Intro.wav", out / "Ann/Blue/01 Intro (2).wav",
          out / "Various/Blue/02 Outro.wav", out / "Unknown Artist/Unknown Album/d.wav"}) {
        ASSERT_TRUE(fs::exists(output)) << output;
        EXPECT_EQ(decodeWithFfmpeg(output.string()).frames(), 44100) << output;
    }
    EXPECT_EQ(summary(), "4 0 0");
    EXPECT_TRUE(window.shown().empty());
    EXPECT_FALSE(fs::exists(window.dir / "in" / "a.wav"));
}

TEST_F(NamedQueue, NextToTheOriginalsTheNamesAreBelowEachInputsFolder) {
    window.settings().mainDecodeInSameFolder = true;
    const fs::path one = window.dir / "one", two = window.dir / "two";
    add(tagged(one / "a.mp3", intro));
    add(tagged(two / "a.mp3", intro)); // another folder: no clash
    start();
    EXPECT_TRUE(fs::exists(one / "Ann/Blue/01 Intro.wav"));
    EXPECT_TRUE(fs::exists(two / "Ann/Blue/01 Intro.wav"));
    EXPECT_EQ(summary(), "2 0 0");
}

TEST_F(NamedQueue, WithNamingOffTheTagsDoNotNameTheOutput) {
    window.settings().mainNameFiles = false;
    fs::create_directories(window.dir / "out"); // made only for the names' folders
    add(tagged(window.dir / "in" / "a.mp3", intro));
    start();
    EXPECT_TRUE(fs::exists(window.dir / "out" / "a.wav"));
    EXPECT_FALSE(fs::exists(window.dir / "out" / "Ann"));
}

TEST_F(NamedQueue, AnExistingNamedOutputIsAskedAboutAndKeptOnNo) {
    const fs::path existing = window.dir / "out/Ann/Blue/01 Intro.wav";
    fs::create_directories(existing.parent_path());
    kestrova::test::writeFile(existing, "keep me");
    add(tagged(window.dir / "in" / "a.mp3", intro));
    window.messages.scripted.answers.push_back(Answer::No);
    start();
    ASSERT_EQ(window.shown().size(), 1u);
    EXPECT_NE(window.shown()[0].text.find(existing.string() + " exits"), std::string::npos);
    EXPECT_EQ(kestrova::test::readFile(existing), "keep me");
    EXPECT_EQ(summary(), "0 1 0");
}

TEST_F(NamedQueue, CancelLeavesNothingInTheNamedFolder) {
    add(tagged(window.dir / "in" / "a.mp3", intro));
    window.loop.at([&] { return window.movie.variables["_root._root.currFPV"] == "50"; },
                   [&] { window.movie.command("cancel"); });
    start();
    EXPECT_TRUE(window.run.idle());
    const fs::path folder = window.dir / "out/Ann/Blue";
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder)) << "an unfinished output or its hidden claim was left";
    EXPECT_FALSE(window.movie.variables.count("_root.conversionComplete"));
}

// A name that is an item of the list is refused as without names: the item is not replaced.
TEST_F(NamedQueue, ANameThatIsAnItemOfTheListIsNotWrittenOver) {
    window.settings().mainNameTemplate = "{artist}";
    window.settings().mainDecodePath = (window.dir / "in").string();
    fs::create_directories(window.dir / "in");
    const std::string wav = makeWav(window.dir / "in" / "Ann.wav", 44100, 2, 44100);
    add(tagged(window.dir / "in" / "a.mp3", {"artist=Ann"}));
    add(wav);
    window.messages.scripted.answers.push_back(Answer::Ok);
    start();
    EXPECT_EQ(decodeWithFfmpeg(wav).frames(), 44100);
    ASSERT_FALSE(window.shown().empty());
    EXPECT_NE(window.shown()[0].text.find("is an item of the list"), std::string::npos);
}

TEST_F(NamedQueue, ARefusedTemplateStartsNoRunWhateverTheMovieSends) {
    window.settings().mainNameTemplate = "{artist}/{nope}";
    add(tagged(window.dir / "in" / "a.mp3", intro));
    start();
    EXPECT_FALSE(window.movie.variables.count("_root.conversionComplete"));
    EXPECT_TRUE(window.run.idle());
    EXPECT_FALSE(fs::exists(window.dir / "out"));
    ASSERT_EQ(window.shown().size(), 1u);
    EXPECT_NE(window.shown()[0].text.find("unknown field"), std::string::npos);
    EXPECT_NE(window.movie.variables["_root.mainData.nameRefusal"].find("unknown field"),
              std::string::npos);

    // Naming off, the same template stands in the way of nothing.
    window.settings().mainNameFiles = false;
    fs::create_directories(window.dir / "out");
    start();
    EXPECT_EQ(summary(), "1 0 0");
    EXPECT_TRUE(fs::exists(window.dir / "out" / "a.wav"));
}

// The program answers `nameoption` with the first item's name from its real tags, or the
// template's refusal, and keeps what the movie chose for the run and the settings.
TEST_F(NamedQueue, TheMoviesNamingOptionIsAnsweredWithTheFirstItemsName) {
    auto& movie = window.movie;
    movie.SetVariable("_root.mainNameFiles", "False");
    movie.SetVariable("_root.mainNameTemplate", "{artist} - {title}");
    movie.command("nameoption");
    EXPECT_EQ(movie.variables["_root.mainData.namePreview"], "");
    EXPECT_EQ(movie.variables["_root.mainData.nameRefusal"], "");
    EXPECT_FALSE(window.settings().mainNameFiles);

    window.list.items.push_back(tagged(window.dir / "in" / "a.mp3", intro));
    add(tagged(window.dir / "in" / "b.mp3", {"artist=Bo", "title=Two"}));
    movie.SetVariable("_root.mainNameFiles", "True");
    movie.command("NameOption");
    EXPECT_EQ(movie.variables["_root.mainData.namePreview"], "Ann - Intro.wav");
    EXPECT_EQ(window.settings().mainNameTemplate, "{artist} - {title}");
    EXPECT_TRUE(window.settings().mainNameFiles);

    movie.SetVariable("_root.mainNameTemplate", "{title");
    movie.command("nameoption");
    EXPECT_EQ(movie.variables["_root.mainData.namePreview"], "");
    EXPECT_NE(movie.variables["_root.mainData.nameRefusal"].find("has no \"}\""),
              std::string::npos);
}

} // namespace
