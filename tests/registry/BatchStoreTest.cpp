// arvelle-batch only reads the settings store: whatever it is asked to do, a store that is
// not there is still not there afterwards, and one that is there keeps its bytes.
#include <gtest/gtest.h>

#include <sndfile.h>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/support/BatchProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

using namespace kestrova;

namespace {

// One command line for the batch program and the exit status it must end with.
struct Command {
    const char* name;
    std::vector<std::string> args; // "IN" and "OUT" stand for the test's folders
    // 0 for success and 2 for BadUsage.
    int status;
};

void PrintTo(const Command& command, std::ostream* os) {
    *os << command.name;
}

class BatchStore : public ::testing::TestWithParam<Command> {
protected:
    // Each test gets one short two-channel WAV input, so the Conversion row has a file to convert.
    void SetUp() override {
        std::filesystem::create_directories(dir / "in");
        codec::test::writeSoundFile((dir / "in" / "a.wav").string(),
                                    codec::test::tones(4410, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // Replaces IN and OUT with the test's file and folder. The program runs with the input folder
    // as its working folder, the store at the given path and its logs in the temporary folder.
    test::Finished run(const std::filesystem::path& store) {
        std::vector<std::string> args;
        for (const std::string& arg : GetParam().args)
            args.push_back(arg == "IN"    ? (dir / "in" / "a.wav").string()
                           : arg == "OUT" ? (dir / "out").string()
                                          : arg);
        test::ProcessOptions options;
        options.program = ARVELLE_BATCH;
        options.args = args;
        options.workingFolder = dir / "in";
        options.registry = store;
        options.logs = dir.path();
        return test::runProcess(options);
    }

    test::TempDir dir;
};

TEST_P(BatchStore, LeavesAMissingStoreMissing) {
    // The store would sit two folders down under a config folder that does not exist, so making
    // the folders or the store shows up as config existing.
    const auto done = run(dir / "config" / "kestrova" / "registry.db");
    EXPECT_EQ(done.status, GetParam().status) << done.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "the store or its folder was made";
    // Only a successful command whose last argument is the input converts, producing a.mp3 in the
    // output folder.
    if (GetParam().status == 0 && GetParam().args.back() == "IN") {
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / "a.mp3")) << done.err;
    }
}

TEST_P(BatchStore, LeavesAnExistingStoreAsItWas) {
    const auto store = dir / "registry.db";
    {
        registry::SqliteRegistryStore sqlite(store);
        test::ScriptedMessageBox messages;
        registry::CustomRegistry reg(sqlite, messages, "arvelle-batch");
        const std::string settings = "HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings";
        reg.CreateKey(settings);
        reg.WriteStringValue(settings, "mp3SamplingFreq", "7"); // 44100 Hz
    }
    const std::string before = test::readFile(store);
    const auto done = run(store);
    EXPECT_EQ(done.status, GetParam().status) << done.err;
    // Compares whole file bytes, so any change to the file fails, not only a changed value.
    EXPECT_EQ(test::readFile(store), before);
    // --help reports the setting read from the store, which shows the store was read as well as
    // left alone.
    if (GetParam().args.front() == "--help") {
        EXPECT_NE(done.out.find("HZ=44100"), std::string::npos) << done.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, BatchStore,
                         ::testing::Values(Command{"Version", {"--version"}, 0},
                                           Command{"Help", {"--help"}, 0},
                                           Command{"BadUsage", {"--rate", "1", "IN"}, 2},
                                           Command{"Conversion", {"-q", "-o", "OUT", "IN"}, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
