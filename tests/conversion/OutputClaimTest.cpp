// Claims on outputs between runs: the temporary, its lock, a claim taken over from a run that
// died, and outputs written through symbolic links.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "shared/conversion/OutputClaim.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

TEST(OutputClaim, IsHeldUntilCompleteThenTheOutputHasItsName) {
    test::TempDir dir;
    const std::string output = (dir / "01 Intro.mp3").string();
    test::writeFile(output, "the old output");

    auto claim = conversion::OutputClaim::take(output);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->temporary(), (dir / ".partial.01 Intro.mp3").string());
    EXPECT_TRUE(conversion::isTemporaryName(fs::path(claim->temporary()).filename().string()));
    EXPECT_FALSE(claim->tookOver());
    // Held: a second claim (another run) is refused while this one lives.
    EXPECT_FALSE(conversion::OutputClaim::take(output));
    test::writeFile(claim->temporary(), "the new output");
    EXPECT_EQ(test::readFile(output), "the old output") << "replaced only when complete";
    claim->complete();
    EXPECT_EQ(test::readFile(output), "the new output");
    EXPECT_FALSE(fs::exists(dir / ".partial.01 Intro.mp3"));
}

TEST(OutputClaim, KeptOrGivenUp) {
    test::TempDir dir;
    const std::string output = (dir / "a.wav").string();
    {
        auto claim = conversion::OutputClaim::take(output);
        ASSERT_TRUE(claim);
        test::writeFile(claim->temporary(), "half");
        claim->keep();
    }
    // What a stopped run kept is taken over by the next one, and replaced.
    auto next = conversion::OutputClaim::take(output);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->tookOver());
    EXPECT_EQ(test::readFile(next->temporary()), "half");
    next->giveUp();
    EXPECT_FALSE(fs::exists(dir / ".partial.a.wav"));
    EXPECT_FALSE(fs::exists(output));
    // A claim dropped without a word removes its temporary.
    { auto dropped = conversion::OutputClaim::take(output); }
    EXPECT_FALSE(fs::exists(dir / ".partial.a.wav"));
}

// Outputs whose names fill the file system's 255 bytes, and differ only at their ends ("X.wav"
// and "X (2).wav" shortened for its number): each gets a hidden temporary of its own within the
// limit, kept playable by its extension, and its own name when complete.
TEST(OutputClaim, OfANameAtTheLimitHasATemporaryOfItsOwn) {
    test::TempDir dir;
    std::string stem;
    while (stem.size() < 245)
        stem += "\xC3\xA9"; // é, 2 bytes: a cut never splits one
    const std::vector<std::string> names{stem + "ab.wav", stem + "ac.wav", stem + " (2).wav"};
    std::vector<conversion::OutputClaim> claims;
    std::set<std::string> temporaries;
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255u);
        auto claim = conversion::OutputClaim::take((dir / name).string());
        ASSERT_TRUE(claim) << name;
        const std::string temporary = fs::path(claim->temporary()).filename().string();
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(conversion::isTemporaryName(temporary));
        EXPECT_TRUE(temporary.ends_with(".wav")) << temporary;
        EXPECT_TRUE(temporaries.insert(temporary).second) << temporary;
        test::writeFile(claim->temporary(), name);
        claims.push_back(std::move(*claim));
    }
    for (auto& claim : claims)
        claim.complete();
    for (const std::string& name : names)
        EXPECT_EQ(test::readFile(dir / name), name);
}

// A run killed with the claim held: its lock goes with it, and the claim is taken over.
TEST(OutputClaim, OfAKilledRunIsTakenOver) {
    test::TempDir dir;
    const std::string output = (dir / "song.mp3").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto claim = conversion::OutputClaim::take(output);
        const char said = claim ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y');
    EXPECT_FALSE(conversion::OutputClaim::take(output)) << "being converted by the other process";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    auto claim = conversion::OutputClaim::take(output);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->tookOver());
}

TEST(OutputClaim, WritesThroughASymbolicLink) {
    test::TempDir dir;
    fs::create_directories(dir / "store");
    fs::create_directories(dir / "out");
    test::writeFile(dir / "store" / "real.mp3", "old");
    fs::create_symlink("../store/real.mp3", dir / "out" / "x.mp3");

    auto claim = conversion::OutputClaim::take((dir / "out" / "x.mp3").string());
    ASSERT_TRUE(claim);
    EXPECT_EQ(fs::weakly_canonical(claim->temporary()),
              fs::weakly_canonical(dir / "store" / ".partial.real.mp3"));
    test::writeFile(claim->temporary(), "new");
    claim->complete();
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "x.mp3"));
    EXPECT_EQ(test::readFile(dir / "out" / "x.mp3"), "new");
}

TEST(OutputClaim, ThatCannotBeMadeNamesTheOutput) {
    test::TempDir dir;
    const std::string output = (dir / "missing" / "x.mp3").string();
    try {
        (void)conversion::OutputClaim::take(output);
        ADD_FAILURE() << "no folder, no claim";
    } catch (const std::exception& caught) {
        EXPECT_NE(std::string(caught.what()).find("x.mp3"), std::string::npos) << caught.what();
    }
}

} // namespace
