// The report for scripts: one JSON object a line, paths that are not UTF-8 kept reversibly.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "batch/JsonReport.h"

using namespace kestrova;
using nlohmann::json;

namespace {

struct Encoding {
    std::string bytes;
    std::string text;
};

class Base64 : public ::testing::TestWithParam<Encoding> {};

TEST_P(Base64, MatchesTheStandardAlphabetAndPadding) {
    EXPECT_EQ(batch::base64(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Base64,
                         ::testing::Values(Encoding{"", ""}, Encoding{"f", "Zg=="},
                                           Encoding{"fo", "Zm8="}, Encoding{"foo", "Zm9v"},
                                           Encoding{"foobar", "Zm9vYmFy"},
                                           Encoding{"\xff\xfe\x80", "//6A"},
                                           Encoding{"caf\xe9", "Y2Fm6Q=="}));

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
    batch::JsonReport report(file);

    batch::FileResult failed;
    failed.input = "/music/caf\xe9.mp3";
    failed.output = "/out/caf\xe9.wav";
    failed.outcome = batch::Outcome::Failed;
    failed.number = 10028;
    failed.description = "No space left on device";
    failed.partial = "/out/.partial.caf\xe9.wav";
    report.finished(0, failed);

    batch::FileResult done;
    done.input = "/music/\"quoted\"\n.wav";
    done.output = "/music/\"quoted\"\n.mp3";
    done.outcome = batch::Outcome::Converted;
    done.inputFrames = 44100;
    done.inputRate = 44100;
    done.outputFrames = 44100;
    done.outputRate = 44100;
    done.seconds = 0.25;
    report.finished(1, done);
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

} // namespace
