/*
 * Checks the path helpers against fixed tables. Parameterised rows split a path into its parent,
 * base name and extension, and plain tests cover joining and the file-exists check. A second table
 * sets HOME and a test-only base-folder variable, then drives the home-folder and user-folder
 * lookups. The expected home comes either from HOME or from the current user's password-database
 * entry, so the rows hold on whatever machine runs them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "common/Paths.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace kestrova;

namespace {

using test::ScopedEnv;

// One row of the split table. An empty string stands for a part the path lacks, as with the
// extension of "/music/noext".
struct PathCase {
    const char* path;
    const char* parent;
    const char* base;
    const char* extension;
};

// Lets gtest name a failing row by its quoted path.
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

// Only the last dot of the base name splits off ("live.take2"), and a dot in the folder never
// counts. A leading dot makes the whole name an extension with an empty base, and a trailing dot
// gives an empty extension. Case is kept, and a bare name has an empty parent.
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
    // An empty folder joins as the root, the same as "/".
    EXPECT_EQ(paths::join("", "song.mp3"), "/song.mp3");
}

TEST(PathRules, FileExistsOnlyForFiles) {
    test::TempDir dir;
    test::writeFile(dir / "present", "x");
    EXPECT_TRUE(paths::fileExists((dir / "present").string()));
    EXPECT_FALSE(paths::fileExists((dir / "absent").string()));
    // The folder itself exists but is not a file, so the check expects false.
    EXPECT_FALSE(paths::fileExists(dir.path().string()));
}

// Gives "" when the database has no entry or no home for this user, so a row expecting the
// database home then compares against "".
std::string passwordHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The one home-folder rule every program uses: the store's location, the default output folder
// and the installer's menu files all follow it.
struct HomeCase {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg;
    bool fromPasswordDatabase;  // else HOME itself
    std::string expectedConfig; // "" when the home decides it
};
void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.name;
}

class HomeFolder : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolder, FollowsHomeThenThePasswordDatabase) {
    const HomeCase& c = GetParam();
    ScopedEnv home("HOME", c.home);
    ScopedEnv xdg("KESTROVA_TEST_XDG", c.xdg);
    // *c.home is read only when fromPasswordDatabase is false, and every such row sets HOME.
    const std::string expectedHome = c.fromPasswordDatabase ? passwordHome() : *c.home;
    EXPECT_EQ(paths::homeFolder(), expectedHome);
    const std::string config =
        c.expectedConfig.empty() ? paths::join(expectedHome, ".config") : c.expectedConfig;
    // The lookup is given the variable's name, so a test-only variable keeps the machine's own XDG
    // settings out of the case.
    EXPECT_EQ(paths::userFolder("KESTROVA_TEST_XDG", ".config"), config);
}

// Only an absolute HOME is taken as it is; an unset, empty or relative one falls back to the
// database. Likewise only an absolute base-folder variable ("/tmp/cfg") is used as given; an empty
// or relative one gives HOME/.config.
INSTANTIATE_TEST_SUITE_P(
    Table, HomeFolder,
    ::testing::Values(HomeCase{"HomeSet", "/home/u", std::nullopt, false, ""},
                      HomeCase{"HomeUnset", std::nullopt, std::nullopt, true, ""},
                      HomeCase{"HomeEmpty", "", std::nullopt, true, ""},
                      HomeCase{"HomeRelative", "home/u", std::nullopt, true, ""},
                      HomeCase{"BaseFolderSet", "/home/u", "/tmp/cfg", false, "/tmp/cfg"},
                      HomeCase{"BaseFolderEmpty", "/home/u", "", false, ""},
                      HomeCase{"BaseFolderRelative", "/home/u", "cfg", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
