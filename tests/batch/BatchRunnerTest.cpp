// The batch runner's decisions with the user's answers scripted.
#include <gtest/gtest.h>

#include <sndfile.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "batch/BatchRunner.h"
#include "tests/codec/CodecTestSupport.h"

using namespace kestrova;

namespace {

class ScriptedQuestion final : public batch::ReplaceQuestion {
public:
    bool mayReplace(const std::string& output) override {
        asked.push_back(output);
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<bool> answers;
    std::vector<std::string> asked;
};

class SilentReport final : public batch::Reporter {
public:
    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    void finished(std::size_t, const batch::FileResult&) override {}
};

TEST(BatchRunner, AsksForEachExistingOutputBeforeConverting) {
    test::TempDir dir;
    for (const char* name : {"keep", "replace", "fresh"}) {
        const auto frames = 4410;
        codec::test::writeSoundFile((dir / (std::string(name) + ".wav")).string(),
                                    codec::test::tones(frames, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    test::writeFile(dir / "keep.mp3", "mine");
    test::writeFile(dir / "replace.mp3", "old");

    batch::BatchOptions options;
    options.files = {(dir / "keep.wav").string(), (dir / "replace.wav").string(),
                     (dir / "fresh.wav").string()};
    options.existing = batch::ExistingOutput::Ask;
    options.jobs = 2;
    ScriptedQuestion question;
    question.answers = {false, true};
    SilentReport report;
    codec::LibraryCodecFactory codecs;
    std::atomic<bool> interrupt{false};
    const auto summary = batch::BatchRunner(options, codecs, report, question, interrupt).run();

    EXPECT_EQ(question.asked, (std::vector<std::string>{(dir / "keep.mp3").string(),
                                                        (dir / "replace.mp3").string()}));
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.results[0].outcome, batch::Outcome::Skipped);
    EXPECT_EQ(summary.results[1].outcome, batch::Outcome::Converted);
    EXPECT_EQ(summary.results[2].outcome, batch::Outcome::Converted);
    EXPECT_EQ(test::readFile(dir / "keep.mp3"), "mine");
    EXPECT_NE(test::readFile(dir / "replace.mp3"), "old");
    EXPECT_EQ(summary.exitCode(), 0);
}

TEST(BatchRunner, InterruptedBeforeTheStartConvertsNothing) {
    test::TempDir dir;
    codec::test::writeSoundFile((dir / "a.wav").string(), codec::test::tones(441, 2, 44100), 2,
                                44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    batch::BatchOptions options;
    options.files = {(dir / "a.wav").string()};
    ScriptedQuestion question;
    SilentReport report;
    codec::LibraryCodecFactory codecs;
    std::atomic<bool> interrupt{true};
    const auto summary = batch::BatchRunner(options, codecs, report, question, interrupt).run();
    EXPECT_EQ(summary.results[0].outcome, batch::Outcome::Interrupted);
    EXPECT_EQ(summary.exitCode(), 130);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
}

} // namespace
