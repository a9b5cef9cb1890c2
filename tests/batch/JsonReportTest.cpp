// The report for scripts: one JSON object a line, paths that are not UTF-8 kept reversibly, a
// line for each run, and a write that fails told once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "batch/JsonReport.h"
#include "shared/product/Product.h"

using namespace kestrova;
using nlohmann::json;

namespace {

// An ISO 8601 time in UTC to the second, "2026-12-14T16:56:06Z"; std::regex is avoided as GCC 12
// warns inside it under the sanitizers.
bool looksLikeUtcTime(const std::string& text) {
    // Each 'd' in the shape stands for any ASCII digit, and every other character must match
    // exactly. A text of another length, such as one ending in '+00:00' instead of 'Z', fails at
    // the size check.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// Raw bytes and the base64 text they must encode to.
struct Encoding {
    std::string bytes;
    std::string text;
};

class Base64 : public ::testing::TestWithParam<Encoding> {};

TEST_P(Base64, MatchesTheStandardAlphabetAndPadding) {
    EXPECT_EQ(batch::base64(GetParam().bytes), GetParam().text);
}

// The padding rows: one byte gives two characters plus '==', two bytes give three plus '=', three
// bytes give four with no padding, and six give eight. The high-byte row checks that bytes above
// 0x7F encode as unsigned values and that '/' comes from the standard alphabet. 'caf\xe9' is not
// valid UTF-8, like a path the report must keep by its bytes.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64,
                         ::testing::Values(Encoding{"", ""}, Encoding{"f", "Zg=="},
                                           Encoding{"fo", "Zm8="}, Encoding{"foo", "Zm9v"},
                                           Encoding{"foobar", "Zm9vYmFy"},
                                           Encoding{"\xff\xfe\x80", "//6A"},
                                           Encoding{"caf\xe9", "Y2Fm6Q=="}));

// Reads back, from its start, the same stream the report wrote to. Each line must parse as one
// JSON object, since json::parse throws otherwise and fails the test.
std::vector<json> linesOf(std::FILE* file) {
    std::rewind(file);
    std::vector<json> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file))
        lines.push_back(json::parse(buffer));
    return lines;
}

TEST(JsonReport, WritesOneLinePerInputWithTheBytesOfNamesThatAreNotText) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The report writes straight to the temporary file's descriptor, which linesOf then reads
    // through the stream.
    batch::JsonReport report(batch::ReportFile(fileno(file), "report.jsonl", false));

    batch::FileResult failed;
    // The byte 0xE9 on its own is not valid UTF-8, so each path of this result needs its _bytes
    // field, the partial path as well as the input and the output.
    failed.input = "/music/caf\xe9.mp3";
    failed.output = "/out/caf\xe9.wav";
    failed.outcome = batch::Outcome::Failed;
    failed.number = 10028;
    failed.description = "No space left on device";
    failed.partial = "/out/.partial.caf\xe9.wav";
    report.finished(0, failed);

    batch::FileResult done;
    // Quotes and a newline are valid UTF-8, so they stay as text. JSON escaping keeps the record
    // on one line, which linesOf relies on when it splits lines.
    done.input = "/music/\"quoted\"\n.wav";
    done.output = "/music/\"quoted\"\n.mp3";
    done.outcome = batch::Outcome::Converted;
    done.inputFrames = 44100;
    done.inputRate = 44100;
    done.outputFrames = 44100;
    done.outputRate = 44100;
    done.seconds = 0.25;
    report.finished(1, done);
    // An ignored file gets a line of its own, the third, with the status ignored.
    report.ignored("/music/notes.txt", "not a file the converter converts");

    const auto lines = linesOf(file);
    std::fclose(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at("status"), "failed");
    EXPECT_EQ(lines[0].at("error"), 10028);
    EXPECT_EQ(lines[0].at("error_text"), "No space left on device");
    EXPECT_EQ(lines[0].at("input"), "/music/caf\xef\xbf\xbd.mp3"); // U+FFFD for the bad byte
    EXPECT_EQ(lines[0].at("input_bytes"), batch::base64(failed.input));
    EXPECT_EQ(lines[0].at("output_bytes"), batch::base64(failed.output));
    EXPECT_EQ(lines[0].at("partial_bytes"), batch::base64(failed.partial));

    EXPECT_EQ(lines[1].at("status"), "converted");
    EXPECT_EQ(lines[1].at("input"), done.input) << "text needs no bytes";
    EXPECT_FALSE(lines[1].contains("input_bytes"));
    EXPECT_EQ(lines[1].at("input_frames"), 44100);
    EXPECT_EQ(lines[1].at("output_rate"), 44100);
    EXPECT_EQ(lines[1].at("seconds"), 0.25);

    EXPECT_EQ(lines[2].at("status"), "ignored");
    EXPECT_EQ(lines[2].at("input"), "/music/notes.txt");
}

// Reads the whole stream from its start in 4096-byte chunks, for output that is not JSON lines.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    return text;
}

// One row: the command line, the settings as stored, and the settings object the run line must
// show.
struct RunLine {
    std::string name;
    std::vector<std::string> arguments;
    settings::Settings settings;
    json expectedSettings;
};
void PrintTo(const RunLine& row, std::ostream* os) {
    *os << row.name;
}

class RunStarted : public ::testing::TestWithParam<RunLine> {};

TEST_P(RunStarted, SaysWhenWithWhatArgumentsSettingsAndVersion) {
    const RunLine& row = GetParam();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    batch::JsonReport report(batch::ReportFile(fileno(file), "report.jsonl", false));
    // One call must write exactly one line, with the status run.
    report.runStarted(row.arguments, row.settings);
    const auto lines = linesOf(file);
    std::fclose(file);
    ASSERT_EQ(lines.size(), 1u);
    const json& line = lines[0];

    EXPECT_EQ(line.at("status"), "run");
    // Only the shape of the start time is checked, since its value is the moment the test runs.
    EXPECT_TRUE(looksLikeUtcTime(line.at("started").get<std::string>())) << line;
    EXPECT_EQ(line.at("settings"), row.expectedSettings);
    EXPECT_EQ(line.at("version"), std::to_string(programVersion.major) + "." +
                                      std::to_string(programVersion.minor) + "." +
                                      std::to_string(programVersion.revision));
    // Arguments are kept as paths are: text, and the exact bytes where one is not UTF-8.
    ASSERT_EQ(line.at("arguments").size(), row.arguments.size());
    // An argument holding the byte 0xE9 is not UTF-8, so only the other arguments are compared as
    // text. One such argument is enough for the line to carry arguments_bytes.
    bool allText = true;
    for (std::size_t i = 0; i < row.arguments.size(); ++i) {
        if (row.arguments[i].find('\xe9') == std::string::npos)
            EXPECT_EQ(line.at("arguments")[i], row.arguments[i]);
        else
            allText = false;
    }
    if (allText) {
        EXPECT_FALSE(line.contains("arguments_bytes")) << line;
    } else {
        ASSERT_TRUE(line.contains("arguments_bytes")) << line;
        // arguments_bytes covers every argument, text ones included, so its indices match those of
        // arguments one for one.
        ASSERT_EQ(line.at("arguments_bytes").size(), row.arguments.size());
        for (std::size_t i = 0; i < row.arguments.size(); ++i)
            EXPECT_EQ(line.at("arguments_bytes")[i], batch::base64(row.arguments[i]));
        // Index 3 is 'caf\xe9.wav' in the one row that has such a name; its text form has U+FFFD
        // in place of the bad byte.
        EXPECT_EQ(line.at("arguments")[3], "caf\xef\xbf\xbd.wav");
    }
}

// The expected line reads stored indices as values: sampling index 8 as a rate of 48000, bitrate
// index 11 as 192, and channel mode 2 as 'joint'. Normalize on with value 90 shows as the number
// 90.
settings::Settings custom() {
    settings::Settings s;
    s.mp3PresetType = 0;
    s.mp3SamplingFreq = 8;
    s.mp3BitRateQuality = 11;
    s.mp3ChannelMode = 2;
    s.mp3Encoderquality = 3;
    s.wavDecodeToCD = false;
    s.wavNormalize = true;
    s.wavNormalizeValue = 90;
    return s;
}

// For values outside the tables, the expected line gives the rate as null, bitrate -3 as 32 and
// channel mode 7 as the raw number 7. The fields left unset show as quality 8 and cd_format true.
settings::Settings oddlyStored() {
    settings::Settings s;
    s.mp3PresetType = 4;
    s.mp3SamplingFreq = 40; // outside the table: no rate to name
    s.mp3BitRateQuality = -3;
    s.mp3ChannelMode = 7;
    s.wavNormalize = false;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunStarted,
                         ::testing::Values(RunLine{"CustomSettingsAndANameThatIsNotText",
                                                   {"--report", "r.jsonl", "-r", "caf\xe9.wav"},
                                                   custom(),
                                                   {{"preset", 0},
                                                    {"rate", 48000},
                                                    {"bitrate", 192},
                                                    {"channel_mode", "joint"},
                                                    {"quality", 3},
                                                    {"cd_format", false},
                                                    {"normalize", 90}}},
                                           RunLine{"APresetAndValuesOutsideTheTables",
                                                   {"--report", "-", "a.wav"},
                                                   oddlyStored(),
                                                   {{"preset", 4},
                                                    {"rate", nullptr},
                                                    {"bitrate", 32},
                                                    {"channel_mode", 7},
                                                    {"quality", 8},
                                                    {"cd_format", true},
                                                    {"normalize", false}}}),
                         [](const auto& row) { return row.param.name; });

// On Linux, every write to /dev/full fails with ENOSPC, so the first write is the first failure.
TEST(JsonReport, AWriteThatFailsIsToldOnceAndNoLineFollowsIt) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::FILE* warnings = std::tmpfile();
    ASSERT_NE(warnings, nullptr);
    batch::JsonReport report(batch::ReportFile(full, "/dev/full", true), warnings);
    EXPECT_FALSE(report.failed());

    // The run line is the first write, so failed() turns true right after it.
    report.runStarted({"a.wav"}, settings::Settings{});
    EXPECT_TRUE(report.failed());
    batch::FileResult done;
    done.input = "a.wav";
    done.outcome = batch::Outcome::Converted;
    // These calls come after the failure, and the warning must not be repeated for them.
    report.finished(0, done);
    report.ignored("notes.txt", "not a file the converter converts");
    report.finish();
    EXPECT_TRUE(report.failed());

    const std::string told = readAll(warnings);
    std::fclose(warnings);
    const std::string warning =
        "the report '/dev/full' could not be written: " + std::string(std::strerror(ENOSPC));
    ASSERT_NE(told.find(warning), std::string::npos) << told;
    // The second search starts one character past the first match, so any second copy of the
    // warning would be found.
    EXPECT_EQ(told.find(warning, told.find(warning) + 1), std::string::npos) << "once: " << told;
}

} // namespace
