#include <gtest/gtest.h>

#include "common/Paths.h"
#include "tests/support/TempDir.h"

using namespace kestrova;

namespace {

struct PathCase {
    const char* path;
    const char* parent;
    const char* base;
    const char* extension;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, SplitsAsTheSystemDoes) {
    const PathCase& c = GetParam();
    EXPECT_EQ(paths::parentFolder(c.path), c.parent);
    EXPECT_EQ(paths::baseName(c.path), c.base);
    EXPECT_EQ(paths::extension(c.path), c.extension);
}

INSTANTIATE_TEST_SUITE_P(Table, PathRules,
                         ::testing::Values(PathCase{"/music/song.wav", "/music", "song", "wav"},
                                           PathCase{"/song.wav", "/", "song", "wav"},
                                           PathCase{"/music/live.take2.wav", "/music", "live.take2",
                                                    "wav"},
                                           PathCase{"/music/.hidden", "/music", "", "hidden"},
                                           PathCase{"/music/a.", "/music", "a", ""},
                                           PathCase{"/music/noext", "/music", "noext", ""},
                                           PathCase{"/my.folder/noext", "/my.folder", "noext", ""},
                                           PathCase{"/music/SONG.WAV", "/music", "SONG", "WAV"},
                                           PathCase{"song.mp3", "", "song", "mp3"},
                                           PathCase{"/a b/c d.mp3", "/a b", "c d", "mp3"}));

TEST(PathRules, JoinInsertsOneSeparator) {
    EXPECT_EQ(paths::join("/out", "song.mp3"), "/out/song.mp3");
    EXPECT_EQ(paths::join("/out/", "song.mp3"), "/out/song.mp3");
    EXPECT_EQ(paths::join("/", "song.mp3"), "/song.mp3");
    EXPECT_EQ(paths::join("", "song.mp3"), "/song.mp3");
}

TEST(PathRules, FileExistsOnlyForFiles) {
    test::TempDir dir;
    test::writeFile(dir / "present", "x");
    EXPECT_TRUE(paths::fileExists((dir / "present").string()));
    EXPECT_FALSE(paths::fileExists((dir / "absent").string()));
    EXPECT_FALSE(paths::fileExists(dir.path().string()));
}

} // namespace
