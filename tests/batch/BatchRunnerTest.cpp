// The batch runner's decisions with the user's answers scripted.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include <sndfile.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "batch/BatchRunner.h"
#include "batch/ReplacePrompt.h"
#include "tests/codec/CodecTestSupport.h"

using namespace kestrova;

namespace {

// Stands in for the user: each question gets the next scripted answer in order, and the output
// asked about is recorded, so a test can check both which outputs were asked about and in what
// order.
class ScriptedQuestion final : public batch::ReplaceQuestion {
public:
    // The hook runs before the output is recorded, so it gets this question's zero-based index: 0
    // for the first question, 1 for the second. The answer then comes off the front of the script,
    // so the first question gets answers[0].
    bool mayReplace(const std::string& output) override {
        if (beforeAnswer)
            beforeAnswer(asked.size());
        asked.push_back(output);
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<bool> answers;
    std::vector<std::string> asked;
    std::function<void(std::size_t)> beforeAnswer; // with the number of questions asked so far
};

// Remembers which inputs finished converted, for a question to wait on.
class WatchingReport final : public batch::Reporter {
public:
    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    // Only inputs whose outcome is Converted are recorded, but every finished call wakes the
    // waiters, which recheck the list under the lock.
    void finished(std::size_t, const batch::FileResult& result) override {
        std::lock_guard guard(lock_);
        if (result.outcome == batch::Outcome::Converted)
            converted_.push_back(result.input);
        changed_.notify_all();
    }
    // The predicate is checked before any wait, so an input converted earlier returns true at
    // once. The result is false only if the input is not reported converted within 60 seconds.
    bool waitForConverted(const std::string& input) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] {
            return std::find(converted_.begin(), converted_.end(), input) != converted_.end();
        });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> converted_;
};

// Ignores every event, for tests that judge only the summary and the files.
class SilentReport final : public batch::Reporter {
public:
    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    void finished(std::size_t, const batch::FileResult&) override {}
};

// Of three inputs, only keep and replace already have an output. With Ask, only those two are
// asked about, in the order the files are given, even with two jobs; fresh is converted without a
// question.
TEST(BatchRunner, AsksForEachExistingOutputAndKeepsWhatIsNotToBeReplaced) {
    test::TempDir dir;
    for (const char* name : {"keep", "replace", "fresh"}) {
        // 4410 frames at 44100 Hz make a stereo tone of a tenth of a second.
        const auto frames = 4410;
        codec::test::writeSoundFile((dir / (std::string(name) + ".wav")).string(),
                                    codec::test::tones(frames, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    // Marker contents show afterwards whether each output was kept or rewritten.
    test::writeFile(dir / "keep.mp3", "mine");
    test::writeFile(dir / "replace.mp3", "old");

    batch::BatchOptions options;
    options.files = {(dir / "keep.wav").string(), (dir / "replace.wav").string(),
                     (dir / "fresh.wav").string()};
    options.existing = batch::ExistingOutput::Ask;
    options.jobs = 2;
    ScriptedQuestion question;
    // The first answer goes to keep.mp3, so it is kept and its input is Skipped. The second goes
    // to replace.mp3, which is converted over.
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
    // A file skipped at the user's word still leaves the exit code at 0.
    EXPECT_EQ(summary.exitCode(), 0);
}

// An answer acts at once: the file answered yes is converted while the next question waits.
TEST(BatchRunner, ConvertsAFileAnsweredYesWhileTheNextQuestionIsOpen) {
    test::TempDir dir;
    for (const char* name : {"first", "second"}) {
        codec::test::writeSoundFile((dir / (std::string(name) + ".wav")).string(),
                                    codec::test::tones(4410, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        test::writeFile(dir / (std::string(name) + ".mp3"), "old");
    }
    batch::BatchOptions options;
    options.files = {(dir / "first.wav").string(), (dir / "second.wav").string()};
    options.existing = batch::ExistingOutput::Ask;
    // With one job, the first file must be converted while the question about the second is still
    // open.
    options.jobs = 1;
    ScriptedQuestion question;
    question.answers = {true, false};
    WatchingReport report;
    bool convertedMeanwhile = false;
    // At index 1, the second question, the hook blocks until first.wav is reported converted. If
    // the runner held conversions back until every question was answered, this wait would end
    // false after 60 seconds.
    question.beforeAnswer = [&](std::size_t asked) {
        if (asked == 1)
            convertedMeanwhile = report.waitForConverted(options.files[0]);
    };
    codec::LibraryCodecFactory codecs;
    std::atomic<bool> interrupt{false};
    const auto summary = batch::BatchRunner(options, codecs, report, question, interrupt).run();
    EXPECT_TRUE(convertedMeanwhile) << "the first file waited for the second answer";
    EXPECT_NE(test::readFile(dir / "first.mp3"), "old");
    EXPECT_EQ(test::readFile(dir / "second.mp3"), "old");
    EXPECT_EQ(summary.exitCode(), 0);
}

// Where a run would ask (standard input a terminal, no --skip or --overwrite), its dry run
// asks nothing: the plan says the run asks, and every file is left as it was.
TEST(BatchRunner, ADryRunAsksNothingAndSaysTheRunWould) {
    test::TempDir dir;
    for (const char* name : {"asked", "fresh"})
        codec::test::writeSoundFile((dir / (std::string(name) + ".wav")).string(),
                                    codec::test::tones(4410, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test::writeFile(dir / "asked.mp3", "mine");
    batch::BatchOptions options;
    options.files = {(dir / "asked.wav").string(), (dir / "fresh.wav").string()};
    options.existing = batch::ExistingOutput::Ask;
    // With a dry run, Ask only shapes the plan's wording; nothing is asked and nothing is written.
    options.dryRun = true;
    ScriptedQuestion question;
    question.answers = {false, false}; // never to be asked
    SilentReport report;
    codec::LibraryCodecFactory codecs;
    std::atomic<bool> interrupt{false};
    const auto summary = batch::BatchRunner(options, codecs, report, question, interrupt).run();

    EXPECT_TRUE(question.asked.empty());
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].outcome, batch::Outcome::Planned);
    EXPECT_EQ(summary.results[0].description,
              "the output exists; the run asks whether to replace it");
    EXPECT_EQ(summary.results[1].outcome, batch::Outcome::Planned);
    // An input whose output does not exist gets an empty description in the plan.
    EXPECT_EQ(summary.results[1].description, "");
    EXPECT_EQ(summary.exitCode(), 0);
    EXPECT_EQ(test::readFile(dir / "asked.mp3"), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.mp3"));
}

struct Answers {
    std::string name;
    std::string typed;          // what the user types, a line per question
    std::vector<bool> replaced; // for five outputs in a row
};
// Lets gtest show each row by its name instead of printing its fields.
void PrintTo(const Answers& a, std::ostream* os) {
    *os << a.name;
}
class PromptAnswers : public ::testing::TestWithParam<Answers> {};

// Five questions in a row, about /music/0.mp3 to /music/4.mp3, with the typed lines read from a
// string; the prompt's own text goes to a file and is read back.
TEST_P(PromptAnswers, ReplaceAsTheUserSaid) {
    std::istringstream in(GetParam().typed);
    test::TempDir dir;
    const std::string shown = (dir / "shown.txt").string();
    std::FILE* out = std::fopen(shown.c_str(), "w");
    ASSERT_NE(out, nullptr);
    batch::ReplacePrompt prompt(in, out);
    std::vector<bool> replaced;
    for (int i = 0; i < 5; ++i)
        replaced.push_back(prompt.mayReplace("/music/" + std::to_string(i) + ".mp3"));
    // Closed before reading, so everything the prompt wrote has been flushed to the file.
    std::fclose(out);
    EXPECT_EQ(replaced, GetParam().replaced);
    EXPECT_NE(test::readFile(shown).find("/music/0.mp3 exists. Replace it? [y]es / [n]o / "
                                         "[a]ll / [N]one: "),
              std::string::npos);
}

// In EachOnItsOwn, 'Y' and 'yes' answer yes for one file and the empty line answers no. In
// AllFromTheThird, 'a' answers yes to the third question and every later one without reading more.
// In NoneFromTheSecond, 'N' answers no to the rest even though a 'y' follows. AnythingElseIsNo
// shows that '  y' with leading spaces still reads as yes and other words as no. Once the lines
// run out, every later answer is no.
INSTANTIATE_TEST_SUITE_P(
    Typed, PromptAnswers,
    ::testing::Values(
        Answers{"EachOnItsOwn", "y\nn\nY\n\nyes\n", {true, false, true, false, true}},
        Answers{"AllFromTheThird", "n\ny\na\n", {false, true, true, true, true}},
        Answers{"NoneFromTheSecond", "y\nN\ny\n", {true, false, false, false, false}},
        Answers{"AnythingElseIsNo", "maybe\n  y\nq\n", {false, true, false, false, false}},
        Answers{"TheEndOfTheInputIsNoToTheRest", "y\n", {true, false, false, false, false}}),
    [](const auto& row) { return row.param.name; });

// The interrupt flag is set before run, so the one input is reported Interrupted and nothing is
// written. 130 is 128 plus SIGINT's number 2, as a shell reports a command stopped by Ctrl-C.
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
