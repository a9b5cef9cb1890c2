// The converter names its outputs from a template through its own program: a movie that sets the
// template hears the first file's name, read from its tags, or why the template is refused; the
// run writes each output at the template's path, the second of two that meet numbered; and the
// template is kept in the settings store at quit.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/codec/CodecTestSupport.h"
#include "tests/window/ConverterProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::codec::test::decodeWithFfmpeg;
using kestrova::codec::test::shellQuote;
using kestrova::test::ConverterProcess;
using kestrova::test::TempDir;

// One second of MP3 tagged by FFmpeg with `metadata` ("-metadata artist=Ann ...").
std::string taggedMp3(const fs::path& path, const std::string& metadata) {
    fs::create_directories(path.parent_path());
    kestrova::codec::test::run(std::string(KESTROVA_FFMPEG) +
                               " -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1"
                               " -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k " +
                               metadata + " " + shellQuote(path.string()));
    return path.string();
}

TEST(ProgramNaming, TheTemplateNamesThePreviewTheOutputsAndIsKept) {
    TempDir dir;
    const fs::path program = kestrova::test::stageConverter(dir, "naming.qml");
    const std::string tags = "-metadata artist=Ann -metadata 'title=First light'";
    const std::string first = taggedMp3(dir / "in" / "a.mp3", tags);
    const std::string second = taggedMp3(dir / "in" / "b.mp3", tags);

    ConverterProcess converter(dir, {}, program.string(), {first, second});
    ASSERT_TRUE(converter.started());
    ASSERT_TRUE(converter.waitForOutput("summary: ", 60s)) << converter.output();
    EXPECT_EQ(converter.waitUpTo(20s), 0) << converter.output();

    const std::string said = converter.output();
    EXPECT_NE(said.find("naming: [] [unknown field \"titel\" at column 11"), std::string::npos)
        << said;
    EXPECT_NE(said.find("naming: [Ann/Singles/First light.wav] []"), std::string::npos) << said;
    EXPECT_NE(said.find("summary: 2 0 0"), std::string::npos) << said;

    // Next to the originals, below their folder, numbered in the list's order.
    for (const fs::path& output :
         {dir / "in/Ann/Singles/First light.wav", dir / "in/Ann/Singles/First light (2).wav"}) {
        ASSERT_TRUE(fs::exists(output)) << output << "\n" << said;
        EXPECT_GT(decodeWithFfmpeg(output.string()).frames(), 44000) << output;
    }

    const std::string store = kestrova::test::readFile(dir / "registry.db");
    EXPECT_NE(store.find("{artist}/{album|Singles}/{title}"), std::string::npos);
}

} // namespace
