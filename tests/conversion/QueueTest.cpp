// The conversion run on the window's core: real files through the real codec, the real settings
// store, a movie that records what it is told, and an event loop whose yields press the movie's
// commands where a test wants them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/conversion/ConversionTestSupport.h"

using namespace kestrova;
using namespace kestrova::conversion::test;
using Answer = platform::MessageBox::Answer;
using Buttons = platform::MessageBox::Buttons;

namespace {

class Queue : public ::testing::Test, public CoreWindow {
protected:
    void SetUp() override { load(); }

    void start() { movie.command("startconversion"); }
    std::string currentFile() const {
        const auto found = movie.variables.find("_root._root.currFPV");
        return found == movie.variables.end() ? "" : found->second;
    }
    bool completed() const { return movie.variables.count("_root.conversionComplete") > 0; }
    void expectIdleAndHidden() {
        EXPECT_TRUE(run.idle());
        EXPECT_FALSE(pro.visible);
        EXPECT_FALSE(proAll.visible);
    }
};

std::vector<std::string> percentTexts(int from, int to, int step) {
    std::vector<std::string> texts;
    for (int p = from; p <= to; p += step)
        texts.push_back(std::to_string(p));
    return texts;
}

TEST_F(Queue, AnEmptyListCompletesAtOnce) {
    start();
    EXPECT_EQ(movie.sets,
              (std::vector<std::pair<std::string, std::string>>{
                  {"_root.mainData.runSummary", "0 0 0"}, {"_root.conversionComplete", "1"}}));
    EXPECT_EQ(loop.yields, 0);
    expectIdleAndHidden();
}

TEST_F(Queue, TenSecondsOfStereoGiveTwentyBlocksAndTheirPercentages) {
    add(makeWav(dir / "ten.wav", 441000, 2, 44100));
    start();

    std::vector<std::string> expected{"0"};
    for (const std::string& p : percentTexts(5, 100, 5))
        expected.push_back(p);
    EXPECT_EQ(valuesOf("_root._root.currFPV"), expected);
    EXPECT_EQ(valuesOf("_root.overAllProgValue"), expected);
    EXPECT_EQ(movie.sets.back(),
              (std::pair<std::string, std::string>{"_root.conversionComplete", "1"}));
    // Three yields a step, six a report, one after it and four more between blocks.
    EXPECT_EQ(loop.yields, 3 + 6 + 20 * (6 + 1) + 19 * 4);
    EXPECT_EQ(pro.value, 100);
    EXPECT_EQ(proAll.value, 100);
    expectIdleAndHidden();
    EXPECT_TRUE(shown().empty());

    const Decoded mp3 = decodeWithFfmpeg(file("ten.mp3"));
    EXPECT_EQ(mp3.codec, "mp3");
    EXPECT_EQ(mp3.rate, 44100);
    EXPECT_EQ(mp3.channels, 2);
    EXPECT_EQ(mp3.frames(), 441000);
}

TEST_F(Queue, EveryItemHasAnEqualShareOfTheOverallProgress) {
    add(makeWav(dir / "one.wav", 44100, 2, 44100)); // two blocks
    add(file("gone1.wav"));
    add(file("gone2.mp3"));
    start();
    EXPECT_EQ(valuesOf("_root.overAllProgValue"),
              (std::vector<std::string>{"0", "16.6666666666667", "33.3333333333333",
                                        "33.3333333333333", "66.6666666666667"}));
    EXPECT_EQ(valuesOf("_root._root.currFPV"),
              (std::vector<std::string>{"0", "50", "100", "0", "0"}));
    EXPECT_FLOAT_EQ(proAll.value, 66.6666666666667f);

    // Item 3 of 4 starts at 50 and 0.
    list.clear();
    for (int i = 1; i <= 4; ++i)
        add(file("missing" + std::to_string(i) + ".wav"));
    movie.sets.clear();
    start();
    const auto& sets = movie.sets;
    const auto third =
        std::find(sets.begin(), sets.end(),
                  std::pair<std::string, std::string>{"_root.overAllProgValue", "50"});
    ASSERT_NE(third, sets.end());
    EXPECT_EQ(*(third + 1), (std::pair<std::string, std::string>{"_root._root.currFPV", "0"}));
    EXPECT_EQ(valuesOf("_root.overAllProgValue"),
              (std::vector<std::string>{"0", "25", "50", "75"}));
}

TEST_F(Queue, MessagesAndWhatFollowsThem) {
    add(file("missing.wav"));
    add(makeWav(dir / "keep.wav", 44100, 2, 44100));
    kestrova::test::writeFile(dir / "keep.mp3", "the user's keep.mp3");
    add(makeCorrupt(dir / "broken.mp3"));
    add(makeWav(dir / "replace.wav", 44100, 2, 44100));
    kestrova::test::writeFile(dir / "replace.mp3", "the user's replace.mp3");
    messages.scripted.answers = {Answer::Ok, Answer::No, Answer::Ok, Answer::Yes};
    start();

    ASSERT_EQ(shown().size(), 4u);
    EXPECT_EQ(shown()[0].text, "This file " + file("missing.wav") + " can't found ");
    EXPECT_EQ(shown()[0].buttons, Buttons::Ok);
    EXPECT_EQ(shown()[1].text,
              "This file " + file("keep.mp3") + " exits. Do you want to overwrite it ?");
    EXPECT_EQ(shown()[1].buttons, Buttons::YesNo);
    EXPECT_EQ(shown()[2].text.rfind("Erro No", 0), 0u) << shown()[2].text;
    EXPECT_NE(shown()[2].text.find(" occured.\r Error Description "), std::string::npos);
    EXPECT_NE(shown()[2].text.find("broken.mp3"), std::string::npos);
    EXPECT_EQ(shown()[2].buttons, Buttons::Ok);
    EXPECT_EQ(shown()[3].text,
              "This file " + file("replace.mp3") + " exits. Do you want to overwrite it ?");
    for (const auto& message : shown()) {
        EXPECT_EQ(message.caption, "Kestrova Converter");
        EXPECT_EQ(message.icon, platform::MessageBox::Icon::None);
    }

    EXPECT_FALSE(std::filesystem::exists(file("missing.mp3")));
    EXPECT_EQ(kestrova::test::readFile(dir / "keep.mp3"), "the user's keep.mp3");
    EXPECT_FALSE(std::filesystem::exists(file("broken.wav")));
    EXPECT_EQ(decodeWithFfmpeg(file("replace.mp3")).frames(), 44100);
    EXPECT_EQ(run.currentItem(), 5);
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
    expectIdleAndHidden();

    // Each row's outcome, and the run's counts, for the movie to show.
    const auto outcomes = valuesOf("_root.mainData.itemOutcome");
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0], "0|failed|The file '" + file("missing.wav") + "' is not there any more");
    EXPECT_EQ(outcomes[1], "1|skipped|The output '" + file("keep.mp3") + "' exists and was kept");
    EXPECT_EQ(outcomes[2].rfind("2|failed|", 0), 0u) << outcomes[2];
    EXPECT_NE(outcomes[2].find("broken.mp3"), std::string::npos) << outcomes[2];
    EXPECT_EQ(outcomes[3], "3|done|");
    EXPECT_EQ(valuesOf("_root.mainData.runSummary"), std::vector<std::string>{"1 1 2"});
}

TEST_F(Queue, AnOutputThatCannotBeCreatedIsTheItemsFailure) {
    settings().mainDecodeInSameFolder = false;
    settings().mainDecodePath = file("no-such-folder");
    add(makeWav(dir / "a.wav", 4410, 2, 44100));
    add(makeWav(dir / "b.wav", 4410, 2, 44100));
    start();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, "Erro No10002 occured.\r Error Description Cannot create '" +
                                   file("no-such-folder/a.mp3") + "': No such file or directory");
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
    expectIdleAndHidden();
}

// A failure before the job's own handling stops the run where it is, busy; cancel recovers.
TEST_F(Queue, AFailureBeforeTheJobsHandlingStopsTheRunUntilCancel) {
    add(makeWav(dir / "a.wav", 4410, 2, 44100));
    add(makeWav(dir / "b.wav", 4410, 2, 44100));
    codecs.failure = [](const std::string& call) {
        if (call == "write.setMp3Format")
            throw Failure(380, "Invalid MP3 format");
    };
    start();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Erro No380 occured.\r Error Description Invalid MP3 format");
    EXPECT_FALSE(run.idle());
    EXPECT_TRUE(pro.visible);
    EXPECT_TRUE(proAll.visible);
    EXPECT_EQ(run.currentItem(), 1);
    EXPECT_FALSE(std::filesystem::exists(file("a.mp3")));
    EXPECT_FALSE(std::filesystem::exists(file("b.mp3")));
    EXPECT_FALSE(completed());

    start(); // refused while busy
    EXPECT_EQ(shown().size(), 1u);
    movie.command("cancel");
    expectIdleAndHidden();

    codecs.failure = nullptr;
    start();
    EXPECT_TRUE(std::filesystem::exists(file("b.mp3")));
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
}

// The files of a folder but those a conversion writes under a hidden name while it runs.
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".partial.", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Cancel leaves no output behind: a new one is never made, and a file it was to replace is
// there as it was.
TEST_F(Queue, CancelMidFileStopsWithinOneBlockAndLeavesNoUnfinishedOutput) {
    add(makeWav(dir / "ten.wav", 441000, 2, 44100));
    add(makeWav(dir / "second.wav", 4410, 2, 44100));
    loop.at([&] { return currentFile() == "25"; }, [&] { movie.command("cancel"); });
    start();

    const auto percents = valuesOf("_root._root.currFPV");
    EXPECT_EQ(std::vector<std::string>(percents.end() - 2, percents.end()),
              (std::vector<std::string>{"25", "0"})); // the block reported, then cancel's 0
    expectIdleAndHidden();
    EXPECT_EQ(run.currentItem(), 1);
    EXPECT_FALSE(completed());
    EXPECT_FALSE(std::filesystem::exists(file("ten.mp3")));
    EXPECT_FALSE(std::filesystem::exists(file("second.mp3")));
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(shown().empty());

    // A complete earlier output, replaced as the user said, then cancelled: it stays whole.
    makeWithFfmpeg(dir / "ten.mp3", 44100, 2, 44100, "-c:a libmp3lame -b:a 128k");
    const std::string earlier = kestrova::test::readFile(file("ten.mp3"));
    messages.scripted.answers.push_back(Answer::Yes);
    loop.at([&] { return currentFile() == "25"; }, [&] { movie.command("cancel"); });
    start();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text,
              "This file " + file("ten.mp3") + " exits. Do you want to overwrite it ?");
    EXPECT_EQ(kestrova::test::readFile(file("ten.mp3")), earlier);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});

    messages.scripted.answers.push_back(Answer::Yes);
    start();
    EXPECT_EQ(decodeWithFfmpeg(file("ten.mp3")).frames(), 441000);
    EXPECT_TRUE(std::filesystem::exists(file("second.mp3")));
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
}

TEST_F(Queue, CancelDuringTheStepsYieldsRunsNoJob) {
    add(makeWav(dir / "a.wav", 4410, 2, 44100));
    loop.at([&] { return loop.yields == 7; }, [&] { movie.command("cancel"); });
    start();
    expectIdleAndHidden();
    EXPECT_FALSE(std::filesystem::exists(file("a.mp3")));
    EXPECT_FALSE(completed());
}

// A cancel that comes while the last block is reported lets the item finish; the run stops
// before the next item, with its bars hidden.
TEST_F(Queue, CancelDuringTheLastBlockLetsTheItemFinish) {
    add(makeWav(dir / "one.wav", 44100, 2, 44100));
    add(makeWav(dir / "two.wav", 4410, 2, 44100));
    loop.at([&] { return currentFile() == "100"; }, [&] { movie.command("cancel"); });
    start();
    EXPECT_EQ(decodeWithFfmpeg(file("one.mp3")).frames(), 44100);
    EXPECT_FALSE(std::filesystem::exists(file("two.mp3")));
    EXPECT_EQ(run.currentItem(), 2);
    EXPECT_FALSE(completed());
    expectIdleAndHidden();
}

// Cancel and start again within one yield: the interrupted job stops, and the new run begins at
// the first item once it has returned.
TEST_F(Queue, StartingAgainDuringAYieldBeginsAtTheFirstItem) {
    add(makeWav(dir / "one.wav", 88200, 2, 44100));
    add(makeWav(dir / "two.wav", 4410, 2, 44100));
    loop.at([&] { return currentFile() == "50"; },
            [&] {
                movie.command("cancel");
                movie.command("startconversion");
            });
    start();
    EXPECT_TRUE(shown().empty()); // the stopped one.mp3 was removed, not left to ask about
    EXPECT_EQ(decodeWithFfmpeg(file("one.mp3")).frames(), 88200);
    EXPECT_EQ(decodeWithFfmpeg(file("two.mp3")).frames(), 4410);
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
    EXPECT_EQ(run.currentItem(), 3);
    expectIdleAndHidden();
}

TEST_F(Queue, FilesAddedDuringARunAreConvertedInTheSameRun) {
    add(makeWav(dir / "first.wav", 88200, 2, 44100));
    const std::string later = makeWav(dir / "later.wav", 4410, 2, 44100);
    loop.at([&] { return currentFile() == "50"; }, [&] { list.addItem(later); });
    start();
    EXPECT_TRUE(std::filesystem::exists(file("first.mp3")));
    EXPECT_EQ(decodeWithFfmpeg(file("later.mp3")).frames(), 4410);
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
}

// Each step follows the last at the same depth, never from inside it, however long the list.
TEST_F(Queue, FiveThousandMissingFilesRunAtAConstantDepth) {
    for (int i = 0; i < 5000; ++i)
        add(file("missing" + std::to_string(i) + ".mp3"));
    start();
    EXPECT_EQ(shown().size(), 5000u);
    EXPECT_EQ(run.currentItem(), 5001);
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
    expectIdleAndHidden();
    // The first message and the last are shown at the same depth of calls.
    EXPECT_LT(messages.highest - messages.lowest, 4096u);
}

// Items are numbered in 16 bits: a list of 32767 completes, a longer one stops with a message
// at the last item a run can number instead of wrapping round to negative numbers.
TEST_F(Queue, ARunNumbersAtMost32767Items) {
    for (int i = 0; i < 32767; ++i)
        add(file(std::to_string(i)));
    start();
    EXPECT_EQ(run.currentItem(), 32767);
    EXPECT_EQ(movie.variables["_root.conversionComplete"], "1");
    expectIdleAndHidden();

    add(file("one too many"));
    movie.variables.clear();
    shown().clear();
    start();
    ASSERT_EQ(shown().size(), 32768u);
    EXPECT_EQ(shown().back().text, "Erro No6 occured.\r Error Description Overflow: the list "
                                   "holds more than 32767 items; convert the first 32767, "
                                   "remove them from the list and start again");
    EXPECT_EQ(run.currentItem(), 32767);
    EXPECT_FALSE(run.idle());
    EXPECT_TRUE(pro.visible);
    EXPECT_FALSE(completed());
}

TEST_F(Queue, WavOptionsFromTheMovieShapeTheOutput) {
    makeWithFfmpeg(dir / "voice.mp3", 22050 * 4, 1, 22050, "-c:a libmp3lame -b:a 64k");
    add(file("voice.mp3"));
    movie.variables["_root.wavAsOriginal"] = "false";
    movie.variables["_root.wavNormalize"] = "true";
    movie.variables["_root.wavNormalizeValue"] = "50";
    movie.command("wavoptionupdated");
    start();
    ASSERT_TRUE(shown().empty()) << shown()[0].text;

    const Decoded cd = decodeWithFfmpeg(file("voice.wav"));
    EXPECT_EQ(cd.codec, "pcm_s16le");
    EXPECT_EQ(cd.rate, 44100);
    EXPECT_EQ(cd.channels, 2);
    EXPECT_NEAR(double(cd.frames()), 2.0 * 22050 * 4, 2);
    int peak = 0;
    for (std::int16_t s : cd.samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 16384, 16384 * 0.01);

    // With both options off the output keeps the input's rate and its one channel.
    movie.variables["_root.wavAsOriginal"] = "true";
    movie.variables["_root.wavNormalize"] = "false";
    movie.command("wavoptionupdated");
    messages.scripted.answers = {Answer::Yes};
    start();
    const Decoded original = decodeWithFfmpeg(file("voice.wav"));
    EXPECT_EQ(original.rate, 22050);
    EXPECT_EQ(original.channels, 1);
    EXPECT_EQ(original.frames(), decodeWithFfmpeg(file("voice.mp3")).frames());
}

} // namespace
