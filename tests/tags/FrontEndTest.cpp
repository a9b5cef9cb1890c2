// The front ends with the tag carrier wired in as the programs wire it: the real arvelle-batch
// (its --no-tags option, its report's warning lines) and the window's queue (warnings on
// standard error, never in a message box).
#include <gtest/gtest.h>

#include "adapters/tags/TagLibCarrier.h"
#include "batch/BatchOptions.h"
#include "batch/TerminalReport.h"
#include "tests/conversion/ConversionTestSupport.h"
#include "tests/support/BatchProcess.h"
#include "tests/tags/TagTestSupport.h"

using namespace kestrova;
using namespace kestrova::tags::test;

namespace {

// An MP3 whose ID3v2 tag breaks off at a frame that declares more than the tag holds.
std::string damagedMp3(const fs::path& path) {
    // Builds a tagless MP3 beside the target (for "damaged.mp3" that is "damaged.bare.mp3"),
    // writes the hand-made tag followed by its bytes to the target, and removes it again.
    const fs::path bare = fs::path(path).replace_extension(".bare.mp3");
    bareMp3(bare);
    // A TALB frame whose header declares more bytes than the tag holds, followed by only a few
    // bytes of text; the TIT2 frame before it is whole, so its title "Kept" can still be carried.
    const std::string lying = "TALB" + std::string("\0\0\xc3\x50\0\0\3short", 12);
    writeFile(path,
              id3Tag(3, {id3Frame(3, "TIT2", textBody("Kept")), lying}, 256) + readFile(bare));
    fs::remove(bare);
    return path.string();
}

// The same text is expected from both front ends: after the file's name in the batch report and
// after "arvelle: " and the path on the window's standard error.
const std::string damageWarning = "the ID3v2 tag is damaged at its frame 'TALB'";

struct BatchCase {
    std::string name;
    std::vector<std::string> options;
    bool tags;   // the outputs carry tags
    bool report; // the report tells each file (it is not quiet)
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchProgram : public ::testing::TestWithParam<BatchCase> {};

// Converts three inputs in one run: the damaged MP3, a tagged MP3 and a tagged WAV; the output
// paths checked below show each MP3 coming out as a WAV and the WAV as an MP3.
TEST_P(BatchProgram, CarriesTagsAndWarnsWithoutFailing) {
    const BatchCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    const std::string damaged = damagedMp3(dir / "in" / "damaged.mp3");
    const std::string tagged =
        ffmpegMp3(dir / "in" / "tagged.mp3", "-metadata title=Title -metadata artist=Artist");
    const std::string wav = ffmpegWav(dir / "in" / "wave.wav", "-metadata title=Wave");

    kestrova::test::ProcessOptions options;
    options.program = ARVELLE_BATCH;
    options.workingFolder = dir / "in";
    options.logs = dir.path();
    options.registry = dir / "registry.db";
    options.args = {"--overwrite",
                    "--original-format",
                    "--no-normalize",
                    "--rate",
                    "44100",
                    "--bitrate",
                    "128",
                    "-o",
                    (dir / "out").string()};
    // The case's own options go after the shared ones and before the three file operands.
    options.args.insert(options.args.end(), c.options.begin(), c.options.end());
    options.args.insert(options.args.end(), {damaged, tagged, wav});
    const kestrova::test::Finished done = kestrova::test::runProcess(options);

    // A damaged tag is only a warning, so the process must still exit with status 0.
    EXPECT_EQ(done.status, 0) << done.err;
    // The damaged tag's file counts as converted, with one warning line after its own.
    EXPECT_EQ(done.err.find("3 converted, 0 skipped, 0 failed") != std::string::npos, c.report)
        << done.err;
    // Quiet leaves out what went well, never a warning.
    const bool warned = c.tags;
    const std::string line = "converted " + batch::printable(damaged) + " -> " +
                             batch::printable((dir / "out" / "damaged.wav").string());
    const std::string warning = "warning " + batch::printable(damaged) + ": " + damageWarning;
    EXPECT_EQ(done.err.find(line) != std::string::npos, c.report) << done.err;
    EXPECT_EQ(done.err.find(warning) != std::string::npos, warned) << done.err;
    // This checks that no warning line of any kind appears, beyond the one expected for the
    // damaged tag, when tags are off.
    EXPECT_EQ(done.err.find("warning ") != std::string::npos, warned) << done.err;

    const std::string damagedWav = (dir / "out" / "damaged.wav").string();
    const std::string taggedWav = (dir / "out" / "tagged.wav").string();
    const std::string waveMp3 = (dir / "out" / "wave.mp3").string();
    // The damaged tag costs no audio: the WAV holds as many frames as FFmpeg decodes from the MP3.
    EXPECT_EQ(codec::test::expectConsistentWav(damagedWav),
              codec::test::decodeWithFfmpeg(damaged).frames());
    EXPECT_EQ(chunkBody(damagedWav, "LIST").has_value(), c.tags);
    EXPECT_EQ(chunkBody(taggedWav, "id3 ").has_value(), c.tags);
    // A major version of 0 means no ID3v2 tag was found, which is what --no-tags must give.
    EXPECT_EQ(id3v2Of(waveMp3).major, c.tags ? 4 : 0);
    if (c.tags) {
        EXPECT_EQ(ffprobeTags(damagedWav)["title"], "Kept");
        EXPECT_EQ(ffprobeTags(taggedWav)["artist"], "Artist");
        EXPECT_EQ(ffprobeTags(waveMp3)["title"], "Wave");
        EXPECT_EQ(expectClosedMp3AfterTag(waveMp3), codec::test::decodeWithFfmpeg(wav).frames());
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchProgram,
                         ::testing::Values(BatchCase{"Plain", {}, true, true},
                                           BatchCase{"Quiet", {"-q"}, true, false},
                                           BatchCase{"NoTags", {"--no-tags"}, false, true},
                                           BatchCase{"Parallel", {"-j", "3"}, true, true}),
                         [](const auto& row) { return row.param.name; });

// Puts the program's name in front as argv[0]; the pointers stay valid because `args` is not
// changed again before the call returns.
batch::ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "arvelle-batch");
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return batch::parseCommandLine(int(argv.size()), argv.data(), {}, false, 1);
}

TEST(BatchOptions, NoTagsIsAnOptionOfItsOwnAndInTheHelp) {
    // Tags are carried by default; only --no-tags turns them off.
    EXPECT_TRUE(parse({"a.mp3"}).options.tags);
    EXPECT_FALSE(parse({"--no-tags", "a.mp3"}).options.tags);
    const auto help = parse({"--help"});
    // --help ends parsing with Exit, and its message must list the option.
    EXPECT_EQ(help.outcome, batch::ParseOutcome::Exit);
    EXPECT_NE(help.message.find("--no-tags"), std::string::npos) << help.message;
}

// The window's queue, wired as the converter wires it: the item converts, the warning goes to
// standard error, and no message box is shown for it.
class WindowQueue : public ::testing::Test, public conversion::test::CoreWindow {
protected:
    void SetUp() override { load(); }
    // Declared before `tagQueue`, so the carrier is built before the queue that receives its
    // address and outlives it.
    tags::TagLibCarrier carrier;
    conversion::ConversionQueue tagQueue{run,  queueWindow,        messages,
                                         loop, general.settings(), &carrier};
};

TEST_F(WindowQueue, TellsWhatCannotBeCarriedOnStandardErrorOnly) {
    const std::string input = damagedMp3(dir / "damaged.mp3");
    const std::string tagged = ffmpegMp3(dir / "tagged.mp3", "-metadata title=Title");
    add(input);
    add(tagged);
    ::testing::internal::CaptureStderr();
    // Starts the run at item 1 and marks it busy, so that the queue treats the call below as a run
    // in progress.
    run.setCurrentItem(1);
    run.setIdle(false);
    // By the time this returns, both added files are converted and the run is idle again, as the
    // checks below require.
    tagQueue.processCurrentItem();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("arvelle: " + input + ": " + damageWarning), std::string::npos) << err;
    // The file without damage must leave no line at all on standard error.
    EXPECT_EQ(err.find(tagged), std::string::npos) << err;
    // The streamed text is only built when the check fails, that is, when a box was shown, so
    // front() always has an element.
    EXPECT_TRUE(shown().empty()) << shown().front().text;
    EXPECT_TRUE(run.idle());
    // The movie is told once that the conversion is complete.
    EXPECT_EQ(valuesOf("_root.conversionComplete"), std::vector<std::string>{"1"});
    EXPECT_EQ(ffprobeTags(file("damaged.wav"))["title"], "Kept");
    EXPECT_EQ(ffprobeTags(file("tagged.wav"))["title"], "Title");
    EXPECT_EQ(codec::test::expectConsistentWav(file("damaged.wav")),
              codec::test::decodeWithFfmpeg(input).frames());
}

} // namespace
