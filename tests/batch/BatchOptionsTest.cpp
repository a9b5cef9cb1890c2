/*
 * Unit tests of batch::parseCommandLine and batch::shareOf, run in-process without starting the
 * program. The local parse() helper turns a list of words into an argv and passes it to the
 * parser, together with a stored Settings value and a flag saying whether standard input is a
 * terminal. Each test then checks the returned ParseResult: its outcome (Run or Exit), exit code
 * and message, and the options and settings a run would use. Table-driven suites cover refused
 * usages and help text wrapped at several terminal widths. The share test pins the hash, so inputs
 * are split the same way on every host.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "batch/BatchOptions.h"
#include "batch/BatchRunner.h"
#include "common/StableHash.h"
#include "shared/product/Product.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using batch::ExistingOutput;
using batch::ParseOutcome;

namespace {

// Prepends the program's name as argv[0], as a shell would, then points argv into the strings of
// the by-value args, which outlive the call. The 4 is the job count the parser falls back to when
// -j is absent; the first test expects jobs == 4 from it.
batch::ParseResult parse(std::vector<std::string> args, bool terminal = false,
                         settings::Settings stored = settings::Settings{}) {
    args.insert(args.begin(), "arvelle-batch");
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return batch::parseCommandLine(static_cast<int>(argv.size()), argv.data(), stored, terminal, 4);
}

TEST(BatchOptions, StoredSettingsAreTheDefaults) {
    settings::Settings stored;
    stored.mp3SamplingFreq = 7;
    stored.mp3BitRateQuality = 9;
    stored.wavNormalize = false;
    // No override is given, so each stored field passes through unchanged and the stored values
    // act as this run's defaults.
    const auto result = parse({"a.wav", "b.mp3"}, false, stored);
    ASSERT_EQ(result.outcome, ParseOutcome::Run);
    EXPECT_EQ(result.options.files, (std::vector<std::string>{"a.wav", "b.mp3"}));
    EXPECT_EQ(result.options.settings, stored);
    EXPECT_EQ(result.options.jobs, 4u);
    EXPECT_FALSE(result.options.outputFolder);
    EXPECT_EQ(result.options.existing, ExistingOutput::Skip);
    // Only the terminal flag differs from the call above: with a terminal on standard input, the
    // default for an existing output changes from Skip to Ask.
    EXPECT_EQ(parse({"a.wav"}, true).options.existing, ExistingOutput::Ask);
}

TEST(BatchOptions, OverridesApplyToThisRunOnly) {
    test::TempDir out;
    settings::Settings stored;
    stored.mp3PresetType = 3;
    // The parser stores each option as a table index. By the expectations below, --rate 44100
    // becomes mp3SamplingFreq 7, --bitrate 128 becomes 9, and the capitalised "Mono" becomes
    // channel mode 0.
    const auto result = parse({"--rate", "44100", "--bitrate", "128", "--channel-mode", "Mono",
                               "--quality", "5", "--original-format", "--normalize", "50", "-j",
                               "2", "-o", out.path().string(), "--overwrite", "x.wav"},
                              true, stored);
    ASSERT_EQ(result.outcome, ParseOutcome::Run) << result.message;
    const auto& s = result.options.settings;
    EXPECT_EQ(s.mp3PresetType, 0); // custom values given: the stored preset steps aside
    EXPECT_EQ(s.mp3SamplingFreq, 7);
    EXPECT_EQ(s.mp3BitRateQuality, 9);
    EXPECT_EQ(s.mp3ChannelMode, 0);
    EXPECT_EQ(s.mp3Encoderquality, 5);
    // --original-format clears wavDecodeToCD. --normalize 50 both turns normalising on and sets
    // its value.
    EXPECT_FALSE(s.wavDecodeToCD);
    EXPECT_TRUE(s.wavNormalize);
    EXPECT_EQ(s.wavNormalizeValue, 50);
    EXPECT_EQ(result.options.jobs, 2u);
    EXPECT_EQ(result.options.outputFolder, out.path().string());
    EXPECT_EQ(result.options.existing, ExistingOutput::Overwrite);

    // --preset on its own keeps the preset it names. --no-normalize and --skip combine with it,
    // with the terminal flag set, without being refused.
    EXPECT_EQ(parse({"--preset", "2", "--no-normalize", "--skip", "a.wav"}, true)
                  .options.settings.mp3PresetType,
              2);
}

// One refused command line. name labels the generated test; args leaves out argv[0], which parse()
// adds.
struct BadUsage {
    const char* name;
    std::vector<std::string> args;
};

// Makes gtest print the row's name instead of its raw bytes when a case fails.
void PrintTo(const BadUsage& c, std::ostream* os) {
    *os << c.name;
}

class BatchUsage : public ::testing::TestWithParam<BadUsage> {};

// Every row must end the parse with Exit and status 2, and the message must point the user to
// --help.
TEST_P(BatchUsage, IsRefusedWithStatus2) {
    const auto result = parse(GetParam().args);
    EXPECT_EQ(result.outcome, ParseOutcome::Exit);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.message.find("--help"), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchUsage,
    ::testing::Values(BadUsage{"no_files", {}},
                      BadUsage{"rate_not_in_table", {"--rate", "44000", "a.wav"}},
                      BadUsage{"bitrate_not_in_table", {"--bitrate", "80", "a.wav"}},
                      BadUsage{"unknown_mode", {"--channel-mode", "surround", "a.wav"}},
                      BadUsage{"quality_too_high", {"--quality", "10", "a.wav"}},
                      BadUsage{"overwrite_and_skip", {"--overwrite", "--skip", "a.wav"}},
                      BadUsage{"output_folder_is_a_file", {"-o", "/dev/null", "a.wav"}},
                      BadUsage{"zero_jobs", {"-j", "0", "a.wav"}},
                      BadUsage{"normalize_and_not",
                               {"--normalize", "50", "--no-normalize", "a.wav"}},
                      BadUsage{"unknown_option", {"--fast", "a.wav"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BatchOptions, HelpShowsTheStoredValues) {
    settings::Settings stored;
    stored.mp3SamplingFreq = 8;
    stored.mp3BitRateQuality = 14;
    stored.mp3ChannelMode = 3;
    // The help prints stored indices as the values they stand for: rate index 8 must show as
    // =48000, bit-rate index 14 as =320, and channel mode 3 as =dual.
    const auto result = parse({"--help"}, false, stored);
    EXPECT_EQ(result.outcome, ParseOutcome::Exit);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.message.find("=48000"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("=320"), std::string::npos);
    EXPECT_NE(result.message.find("=dual"), std::string::npos);
    EXPECT_NE(result.message.find("Exit status"), std::string::npos);
}

// The help read on a narrow terminal, a usual one and a wide one: no line runs past the width
// (the widest kept to 100), and nothing is lost on the way.
class HelpWidth : public ::testing::TestWithParam<int> {};

TEST_P(HelpWidth, FitsTheTerminalAndSaysEverything) {
    const int columns = GetParam();
    std::vector<const char*> argv{"arvelle-batch", "--help"};
    // Calls the parser directly so the column count can be passed as the sixth argument, which
    // parse() does not forward.
    const auto result = batch::parseCommandLine(2, argv.data(), {}, false, 4, columns);
    ASSERT_EQ(result.outcome, ParseOutcome::Exit);
    // Width cap: 60 and 80 columns are used as given; 132 is held to 100.
    const std::size_t width = static_cast<std::size_t>(std::min(columns, 100));
    std::string words; // the help's words, however broken into lines
    std::istringstream lines(result.message);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), width) << line;
        std::istringstream split(line);
        // Re-joining every word with a single space makes the phrases below comparable, whatever
        // line breaks the wrapping chose.
        for (std::string word; split >> word;)
            words += word + " ";
    }
    // Phrases long enough to be wrapped, including a default shown after = and the full bit-rate
    // list, must come through complete.
    for (const char* text :
         {"--to mp3|wav", "[y]es, [n]o, [a]ll, [N]one", "--report FILE", "-j,--jobs N=4",
          "Append one JSON line per input to FILE as each finishes", "143 when stopped by SIGTERM.",
          "MP3 bit rate in kbit/s: 8, 16, 24, 32, 48, 56, 64, 96, 112, 128, 160, 192, 224, 256, "
          "320"})
        EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << result.message;
}

INSTANTIATE_TEST_SUITE_P(Columns, HelpWidth, ::testing::Values(60, 80, 132));

// Hosts sharing a library must agree on every input's share whatever build each runs: the
// hash is FNV-1a 64 to its published values, and a file's extension never counts (a dot in a
// folder's name is no extension).
TEST(Shares, FallAlikeOnEveryBuildAndHost) {
    EXPECT_EQ(kestrova::fnv1a64(""), 0xcbf29ce484222325u);
    EXPECT_EQ(kestrova::fnv1a64("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(kestrova::fnv1a64("foobar"), 0x85944171f73967e8u);
    // shareOf hashes the path without its extension and maps the hash to 1..N by % N + 1, so a.mp3
    // and a.mp2 fall into the same share.
    EXPECT_EQ(batch::shareOf("Artist/Album/a.mp3", 7), kestrova::fnv1a64("Artist/Album/a") % 7 + 1);
    EXPECT_EQ(batch::shareOf("Artist/Album/a.mp2", 7), kestrova::fnv1a64("Artist/Album/a") % 7 + 1);
    // The dot in Vol.2 belongs to the folder name, so nothing is stripped and the whole path is
    // hashed.
    EXPECT_EQ(batch::shareOf("Vol.2/b", 5), kestrova::fnv1a64("Vol.2/b") % 5 + 1);
    // With N = 1 any hash % 1 is 0, so every input is share 1.
    EXPECT_EQ(batch::shareOf("anything.wav", 1), 1u);
}

TEST(BatchOptions, VersionIsTheProjectsOwn) {
    const auto result = parse({"--version"});
    EXPECT_EQ(result.outcome, ParseOutcome::Exit);
    EXPECT_EQ(result.exitCode, 0);
    // The message must be this exact line, trailing newline included, built from the three parts
    // of programVersion.
    EXPECT_EQ(result.message, "arvelle-batch (Kestrova Converter) " +
                                  std::to_string(programVersion.major) + "." +
                                  std::to_string(programVersion.minor) + "." +
                                  std::to_string(programVersion.revision) + "\n");
}

} // namespace
