// The single-instance lock as the user meets it: only a converter that runs holds it. Whatever
// else lies at its place is taken over or set aside with a line on standard error, and the
// window starts.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "tests/window/ConverterProcess.h"

namespace {

using namespace std::chrono_literals;
using kestrova::test::ConverterProcess;
using kestrova::test::TempDir;
namespace fs = std::filesystem;

struct LockCase {
    const char* name;
    std::function<void(const fs::path& lock)> leave; // what the test leaves at the lock's place
    bool stillGuards; // a second start after the first one still ends at once
    std::function<void(const fs::path& lock)> afterwards = [](const fs::path&) {};
};
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockLeftBehind : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }
    TempDir dir;
    fs::path lock = dir / "runtime" / "kestrova-arvelle.lock";
};

TEST_P(LockLeftBehind, TheWindowStartsAndSaysWhy) {
    GetParam().leave(lock);

    ConverterProcess first(dir);
    ASSERT_TRUE(first.started());
    // The line names the lock; after it the converter goes on.
    EXPECT_TRUE(first.waitForOutput(lock.string(), 20s)) << first.output();
    EXPECT_FALSE(first.waitUpTo(1500ms)) << "the converter ended: " << first.output();

    if (GetParam().stillGuards) {
        ConverterProcess second(dir);
        EXPECT_EQ(second.waitUpTo(20s), 0) << "a second converter started beside the first";
    }
    GetParam().afterwards(lock);
}

INSTANTIATE_TEST_SUITE_P(
    Program, LockLeftBehind,
    ::testing::Values(LockCase{"RandomBytes",
                               [](const fs::path& lock) {
                                   kestrova::test::writeFile(
                                       lock, std::string("\x8f\x00\xffq\x13\n\x7f\xc3(", 9));
                               },
                               true},
                      // Names a process that runs (this test) on a host of another name.
                      LockCase{"NamesAnotherHost",
                               [](const fs::path& lock) {
                                   kestrova::test::writeFile(lock, std::to_string(::getpid()) +
                                                                       "\narvelle\nanother-host\n");
                               },
                               true},
                      // The user's folder stays as it is; only this start goes without the guard.
                      LockCase{"AFolder",
                               [](const fs::path& lock) {
                                   fs::create_directories(lock);
                                   kestrova::test::writeFile(lock / "keep.txt", "mine");
                               },
                               false,
                               [](const fs::path& lock) {
                                   EXPECT_EQ(kestrova::test::readFile(lock / "keep.txt"), "mine");
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

// A second start (the file manager's "Convert to ...." on a file, say) while a window runs: its
// files join the running window's list, and the second process ends without a window of its own.
TEST(SecondStart, HandsItsFilesToTheRunningWindow) {
    TempDir dir;
    const fs::path program = kestrova::test::stageConverter(dir, "listlog.qml");
    ConverterProcess first(dir, {}, program.string());
    ASSERT_TRUE(first.started());
    // The first holds the lock once its socket is there.
    const fs::path socket = dir / "runtime" / "kestrova-arvelle.socket";
    for (int i = 0; i < 1000 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(socket)) << first.output();

    const fs::path song = dir / "song one.wav", other = dir / "b\xe9.mp3";
    kestrova::test::writeFile(song, "RIFF");
    kestrova::test::writeFile(other, "ID3");
    ConverterProcess second(dir, {}, program.string(), {song.string(), other.string()});
    EXPECT_EQ(second.waitUpTo(20s), 0) << second.output();
    EXPECT_TRUE(first.waitForOutput("song one.wav", 20s)) << first.output();
    // Both, in their order (the list shows a name that is not text with a stand-in character).
    EXPECT_NE(first.output().find("song one.wav|" + (dir / "b").string()), std::string::npos)
        << first.output();
    EXPECT_FALSE(first.waitUpTo(0ms)) << "the first window ended: " << first.output();
}

} // namespace
