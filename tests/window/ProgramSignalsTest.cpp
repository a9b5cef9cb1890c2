// The converter ended by a signal in the middle of a conversion, as a closing session or Ctrl-C
// in a terminal ends it: the file being written is no output, and it goes; nothing is left named
// like a complete file, and a file it was to replace stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sndfile.h>
#include <thread>

#include "tests/codec/CodecTestSupport.h"
#include "tests/window/ConverterProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::test::ConverterProcess;
using kestrova::test::TempDir;

struct Ending {
    int signal;
    std::string name;
};
void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class ProgramSignals : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramSignals, LeaveNoUnfinishedOutput) {
    TempDir dir;
    // The converter in a program folder of its own, with a movie that starts the conversion.
    const fs::path program = kestrova::test::stageConverter(dir, "convert.qml");

    const std::string input = (dir / "long.wav").string();
    const std::string output = (dir / "long.mp3").string();
    constexpr int seconds = 600, rate = 44100;
    kestrova::codec::test::writeSoundFile(
        input, kestrova::codec::test::tones(std::int64_t(seconds) * rate, 2, rate), 2, rate,
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    ConverterProcess converter(dir, {}, program.string(), {input});
    ASSERT_TRUE(converter.started());
    bool growing = false;
    for (int i = 0; i < 30000 && !growing; ++i) {
        std::error_code ec;
        growing = fs::file_size(dir / ".partial.long.mp3", ec) > 50000 && !ec;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(growing) << "the conversion never started\n" << converter.output();
    kill(converter.pid(), GetParam().signal);
    EXPECT_EQ(converter.waitUpTo(10s), 128 + GetParam().signal) << converter.output();

    EXPECT_FALSE(fs::exists(output)) << "an unfinished file named like a complete one";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".partial.", 0), 0u) << entry.path();
    EXPECT_FALSE(fs::exists(dir / "registry.db") &&
                 kestrova::test::readFile(dir / "registry.db").find("mp3PresetType") !=
                     std::string::npos)
        << "only the window's own quit writes the settings";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals,
                         ::testing::Values(Ending{SIGINT, "Interrupt"},
                                           Ending{SIGTERM, "Terminate"}),
                         [](const auto& row) { return row.param.name; });

} // namespace
