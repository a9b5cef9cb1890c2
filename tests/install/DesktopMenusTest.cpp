// The desktop's menu files, written into a temporary data folder: their content as file
// managers read it, the quoting of odd program folders, and removal of our files only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "install/DesktopMenus.h"
#include "install/Modinstall.h"
#include "tests/support/DesktopEntry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using install::DesktopMenus;
namespace fs = std::filesystem;

namespace {

using test::ScopedEnv;

// Runs a command line through the shell with its output captured; answers the exit status.
int run(const std::string& command, std::string& output, const fs::path& scratch) {
    // The shell redirect sends both output streams to a log file in the scratch folder, and the
    // log path goes through the same quoting helper under test, so the redirect stays one word
    // whatever the scratch folder is called.
    const fs::path log = scratch / "command-output.txt";
    const int status =
        std::system((command + " >" + DesktopMenus::shellQuote(log.string()) + " 2>&1").c_str());
    output = test::readFile(log);
    // std::system answers a wait status, not an exit code; a command that did not exit normally,
    // such as one killed by a signal, answers -1 so it never compares equal to 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers the text after "key=" on the first line that starts with it, so "Exec=/p/arvelle %F"
// with key "Exec" gives "/p/arvelle %F"; a later line with the same key, as in another group, is
// never seen.
std::string valueOf(const std::string& content, const std::string& key) {
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // With start position 0, rfind only matches at the very start of the line, and the
        // trailing "=" keeps "Exec" from matching "ExecFoo=" while "TryExec=" never matches at
        // all.
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    // A missing key answers a marker text that no expected value equals, so the failure message
    // names the absent key instead of showing an empty string.
    return "<missing " + key + ">";
}

// Reads an Exec value back as a launcher does (tests/support/DesktopEntry.h); a value that
// breaks the Desktop Entry rules fails the test.
std::vector<std::string> parseExec(const std::string& value) {
    // A value that does not parse answers an empty list after the failed check, so callers can go
    // on: the size assertion then fails, and .at(0) throws and ends the test rather than reading
    // past the end.
    const auto arguments = test::desktop::parseExec(value);
    EXPECT_TRUE(arguments.has_value()) << "not a valid Exec value: " << value;
    return arguments.value_or(std::vector<std::string>());
}

// Each test gets a fresh temporary folder; dataHome lies inside it but is not created here, so
// install has to create every folder it writes into.
class DesktopMenusTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // dataHome is initialised from dir, so dir has to stay declared above it.
    fs::path dataHome = dir / "data";
    // The four places the menus are expected: a freedesktop applications entry, a KDE service
    // menu, a Nautilus script and a Nemo action.
    fs::path entry() const { return dataHome / "applications" / "kestrova-convert.desktop"; }
    fs::path serviceMenu() const {
        return dataHome / "kio" / "servicemenus" / "kestrova-convert.desktop";
    }
    fs::path script() const { return dataHome / "nautilus" / "scripts" / "Convert to ...."; }
    fs::path action() const {
        return dataHome / "nemo" / "actions" / "kestrova-convert.nemo_action";
    }
    // The order is fixed; AForeignFileOfTheSameNameIsNeverTouched pairs these paths with its
    // contents by index.
    std::vector<fs::path> ours() const { return {entry(), serviceMenu(), script(), action()}; }
};

struct FolderCase {
    const char* name;
    const char* folder;
};
// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFolderTest : public DesktopMenusTest,
                          public ::testing::WithParamInterface<FolderCase> {
protected:
    // GetParam is usable during fixture construction in a parameterised test, so each case gets
    // its own program folder inside the temporary folder; the folder is only created in SetUp.
    fs::path folder = dir / GetParam().folder;
    fs::path converter = folder / "arvelle";

    // A stand-in converter that notes the path it was started by and its arguments, a line
    // each, in a file that appears complete.
    void SetUp() override {
        fs::create_directories(folder);
        test::writeFile(converter, "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                                   "printf '%s\\n' \"$0\" \"$@\" > \"$d/.started\"\n"
                                   "mv \"$d/.started\" \"$d/started-with.txt\"\n");
        // owner_all replaces the permissions with read, write and execute for the owner only,
        // enough for the shell to run the script.
        fs::permissions(converter, fs::perms::owner_all);
    }
    // What the converter noted, once it has been started (empty if it never was).
    std::string startedWith() const {
        const fs::path noted = folder / "started-with.txt";
        // Polls up to 500 times at 20 ms, about ten seconds, since a launcher such as gio can
        // return before the program it started has written anything.
        for (int i = 0; i < 500 && !fs::exists(noted); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // After the wait, an empty answer makes the following comparison fail with a readable
        // difference.
        return fs::exists(noted) ? test::readFile(noted) : std::string();
    }
};

TEST_P(ProgramFolderTest, EveryFileStartsTheConverterInThatFolder) {
    DesktopMenus menus(dataHome, folder);
    ASSERT_TRUE(menus.install());

    for (const fs::path& file : ours()) {
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_TRUE(DesktopMenus::carriesMarker(file)) << file;
    }
    // The applications entry's Exec is the reference; the KDE service menu and the Nemo action
    // must carry exactly the same command.
    const std::string exec = valueOf(test::readFile(entry()), "Exec");
    EXPECT_EQ(valueOf(test::readFile(serviceMenu()), "Exec"), exec);
    EXPECT_EQ(valueOf(test::readFile(action()), "Exec"), exec);
    // One program and the field code of the selected files; the program, started with the
    // files, starts the converter with them.
    const std::vector<std::string> command = parseExec(exec);
    ASSERT_EQ(command.size(), 2u) << exec;
    EXPECT_EQ(command[1], "%F");
    std::string output;
    // The program word is quoted again for the shell, and the file name with a blank is
    // single-quoted so it arrives as one argument; the converter must then note its own full path
    // and that argument.
    ASSERT_EQ(run(DesktopMenus::shellQuote(command[0]) + " 'c d.wav'", output, dir.path()), 0)
        << output;
    EXPECT_EQ(startedWith(), converter.string() + "\nc d.wav\n");
    // Removing the note makes the next startedWith wait for a new start instead of reading this
    // one.
    fs::remove(folder / "started-with.txt");

    // The script runs as the file manager runs it, with the selected files as arguments.
    ASSERT_EQ(run(DesktopMenus::shellQuote(script().string()) + " 'a b.mp3' '$x.wav'", output,
                  dir.path()),
              0)
        << output;
    EXPECT_EQ(startedWith(), converter.string() + "\na b.mp3\n$x.wav\n");

    // Skipping here still reports any failure from the checks above.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    // The service menu is a KDE file type of its own, outside what the validator knows.
    EXPECT_EQ(run("desktop-file-validate " + DesktopMenus::shellQuote(entry().string()), output,
                  dir.path()),
              0)
        << output;
}

// The entry as GLib-based file managers read and start it: GLib refuses an entry whose program
// it cannot find, so a wrong word in Exec means no menu at all.
TEST_P(ProgramFolderTest, GLibStartsTheConverterWithTheChosenFiles) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio is not installed";
    DesktopMenus menus(dataHome, folder);
    ASSERT_TRUE(menus.install());
    const fs::path chosen = dir / "chosen";
    fs::create_directories(chosen);
    // The names hold a blank, a dollar sign and backticks, a percent sign with double quotes, and
    // non-ASCII letters; each must reach the converter unchanged and in the order given.
    const std::vector<fs::path> files = {chosen / "a b.mp3", chosen / "$x `id`.wav",
                                         chosen / "50% \"Åsa\".mpg"};
    std::string command = "gio launch " + DesktopMenus::shellQuote(entry().string());
    std::string expected = converter.string() + "\n";
    for (const fs::path& file : files) {
        // Each file is created empty so that every name handed to gio names a real file.
        test::writeFile(file, "");
        command += " " + DesktopMenus::shellQuote(file.string());
        expected += file.string() + "\n";
    }

    std::string output;
    ASSERT_EQ(run(command, output, dir.path()), 0) << output;
    EXPECT_EQ(startedWith(), expected);
}

// Each folder tests one quoting rule: blanks, double quotes, an apostrophe, shell metacharacters,
// a backslash, percent signs with field-code-like text, a leading blank and non-ASCII letters;
// test names come from the case name because the folder strings are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Installer, ProgramFolderTest,
    ::testing::Values(FolderCase{"Plain", "program"}, FolderCase{"Blank", "Kestrova Converter"},
                      FolderCase{"BlankAndQuote", "my \"best\" programs"},
                      FolderCase{"Apostrophe", "Mary's programs"},
                      FolderCase{"ShellCharacters", "a$HOME`id`;b&c|d>e<f(g)*?~#"},
                      FolderCase{"Backslash", "back\\slash"}, FolderCase{"Percent", "100% %F %u"},
                      FolderCase{"LeadingBlank", " padded"},
                      FolderCase{"NonAscii", "Musik für Åsa"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DesktopMenusTest, TheEntryNamesTheTypesAndTheMenuText) {
    DesktopMenus menus(dataHome, dir / "program");
    ASSERT_TRUE(menus.install());
    const std::string content = test::readFile(entry());
    const std::string types = valueOf(content, "MimeType");
    // Each type is searched with its trailing semicolon so it must be a whole list item; the order
    // of the types is not checked.
    for (const char* type :
         {"audio/mpeg;", "audio/mp2;", "audio/x-wav;", "audio/wav;", "video/mpeg;"})
        EXPECT_NE(types.find(type), std::string::npos) << type;
    EXPECT_EQ(valueOf(content, "Name"), "Convert to ....");
    // The icon is an absolute path into the program folder.
    EXPECT_EQ(valueOf(content, "Icon"), (dir / "program" / "icon.png").string());
    // The Nemo action lists extensions without dots, each closed by a semicolon.
    EXPECT_EQ(valueOf(test::readFile(action()), "Extensions"), "mp3;mp2;mp1;mpg;wav;");
    // Executable where the file managers ask for it.
    for (const fs::path& file : {serviceMenu(), script()})
        EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
}

TEST_F(DesktopMenusTest, RemovalTakesExactlyOurFiles) {
    DesktopMenus menus(dataHome, dir / "program");
    ASSERT_TRUE(menus.install());
    // The user's own files beside ours.
    const fs::path neighbour = dataHome / "applications" / "player.desktop";
    const fs::path userScript = dataHome / "nautilus" / "scripts" / "Resize images";
    test::writeFile(neighbour, "[Desktop Entry]\nType=Application\nName=Player\nExec=player\n");
    test::writeFile(userScript, "#!/bin/sh\n");

    menus.remove();

    for (const fs::path& file : ours())
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    EXPECT_TRUE(fs::exists(neighbour));
    EXPECT_TRUE(fs::exists(userScript));
    // Only the files go; the service menu folder itself stays.
    EXPECT_TRUE(fs::is_directory(dataHome / "kio" / "servicemenus"));
}

TEST_F(DesktopMenusTest, AForeignFileOfTheSameNameIsNeverTouched) {
    std::vector<std::string> contents;
    // Every one of our paths is taken in advance by a file without our marker.
    for (const fs::path& file : ours()) {
        fs::create_directories(file.parent_path());
        contents.push_back("# the user's own " + file.filename().string() + "\n");
        test::writeFile(file, contents.back());
    }
    DesktopMenus menus(dataHome, dir / "program");

    // Install still reports success although it may not replace the user's files, and neither
    // install nor removal may change a byte of them.
    EXPECT_TRUE(menus.install());
    menus.remove();

    for (std::size_t k = 0; k < ours().size(); ++k)
        EXPECT_EQ(test::readFile(ours()[k]), contents[k]) << ours()[k];
}

TEST_F(DesktopMenusTest, ALinkToOneOfOurFilesIsNotOurs) {
    // A real install in another data folder provides marked files; entry() is made a link to one,
    // so following the link would make it look like ours.
    DesktopMenus elsewhere(dir / "elsewhere", dir / "program");
    ASSERT_TRUE(elsewhere.install());
    fs::create_directories(entry().parent_path());
    fs::create_symlink(dir / "elsewhere" / "applications" / "kestrova-convert.desktop", entry());

    DesktopMenus menus(dataHome, dir / "program");
    menus.remove();

    // Removal must keep both the link and the file it points to.
    EXPECT_TRUE(fs::is_symlink(entry()));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "applications" / "kestrova-convert.desktop"));
}

TEST_F(DesktopMenusTest, ReinstallingFollowsTheProgramToItsNewFolder) {
    // The second install at the same data folder must replace the Exec of the first with the new
    // folder's converter.
    ASSERT_TRUE(DesktopMenus(dataHome, dir / "old").install());
    ASSERT_TRUE(DesktopMenus(dataHome, dir / "new").install());
    EXPECT_EQ(parseExec(valueOf(test::readFile(entry()), "Exec")).at(0),
              (dir / "new" / "arvelle").string());
    // No temporary files are left beside them.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(entry().parent_path()))
        ++count;
    // At most two entries are allowed: the entry itself and mimeinfo.cache, which the desktop
    // database tool writes when it is installed.
    EXPECT_LE(count, 2u); // the entry and the database's cache
}

TEST_F(DesktopMenusTest, TheLauncherIsThereOnlyWhileAFolderNeedsIt) {
    // The launcher lives in the data folder, not the program folder.
    const fs::path launcher = dataHome / "kestrova" / "start-arvelle";
    // The folder with a percent sign gets the launcher, and the launcher carries the marker.
    ASSERT_TRUE(DesktopMenus(dataHome, dir / "100% sure").install());
    EXPECT_TRUE(DesktopMenus::carriesMarker(launcher));

    ASSERT_TRUE(DesktopMenus(dataHome, dir / "plain").install());
    // A later install for a plain folder removes the launcher.
    EXPECT_FALSE(fs::exists(launcher));

    ASSERT_TRUE(DesktopMenus(dataHome, dir / "100% sure").install());
    // Removal through an object built for another folder still takes the launcher and its folder,
    // so removal does not depend on the folder the object names.
    DesktopMenus(dataHome, dir / "plain").remove();
    EXPECT_FALSE(fs::exists(dataHome / "kestrova"));
}

// A file without the marker already at the launcher's place.
TEST_F(DesktopMenusTest, AUsersFileInTheLaunchersPlaceIsNeitherTouchedNorStarted) {
    const fs::path launcher = dataHome / "kestrova" / "start-arvelle";
    fs::create_directories(launcher.parent_path());
    test::writeFile(launcher, "#!/bin/sh\n# the user's own\n");

    // Install fails, keeps the file as it was, and writes no entry, so the launcher's place is
    // checked before the entry is written.
    EXPECT_FALSE(DesktopMenus(dataHome, dir / "100% sure").install());
    EXPECT_EQ(test::readFile(launcher), "#!/bin/sh\n# the user's own\n");
    EXPECT_FALSE(fs::exists(entry()));
}

// dataHomeIsAFile marks the one case that is refused only when writing, not on construction.
struct UnwritableCase {
    const char* name;
    const char* folder;
    bool dataHomeIsAFile;
};
void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableTest : public DesktopMenusTest,
                       public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, IsReportedAndNothingHalfWritten) {
    if (GetParam().dataHomeIsAFile)
        test::writeFile(dataHome, "not a folder");
    DesktopMenus menus(dataHome, dir / GetParam().folder);
    // A folder the files cannot name is refused with a reason before anything is written.
    EXPECT_EQ(menus.refusal().empty(), GetParam().dataHomeIsAFile) << menus.refusal();
    // In all four cases install fails and none of our files exist afterwards.
    EXPECT_FALSE(menus.install());
    for (const fs::path& file : ours())
        EXPECT_FALSE(fs::exists(file)) << file;
}

// The folder names hold a newline, a bell control character, or bytes that are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(Installer, UnwritableTest,
                         ::testing::Values(UnwritableCase{"DataFolderIsAFile", "program", true},
                                           UnwritableCase{"NewlineInFolder", "two\nlines", false},
                                           UnwritableCase{"ControlCharacterInFolder", "bell\a",
                                                          false},
                                           UnwritableCase{"NotUtf8", "latin1 \xE9t\xE9", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The data folder is a plain file, so writing the menus fails during the installer's run.
TEST_F(DesktopMenusTest, TheInstallerSaysWhenTheMenusCouldNotBeWritten) {
    test::writeFile(dataHome, "not a folder");
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    registry::CustomRegistry reg{store, messages, installerTitle};
    DesktopMenus menus(dataHome, dir / "program");
    // An unnamed stub guide whose showModal does nothing.
    struct : install::UsageGuide {
        void showModal() override {}
    } guide;
    install::Modinstall modinstall{reg, messages, menus, guide};

    modinstall.Main({"-i"});

    // Exactly one message, and it is the not-set text rather than the success text.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, install::menusNotSetMessage);
}

TEST_F(DesktopMenusTest, TheDesktopDatabaseIsRefreshedWhereItsToolExists) {
    if (std::system("command -v update-desktop-database >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "update-desktop-database is not installed";
    DesktopMenus menus(dataHome, dir / "program");
    ASSERT_TRUE(menus.install());
    EXPECT_EQ(menus.lastRefresh(), DesktopMenus::Refresh::Ran);
    const std::string cache = test::readFile(dataHome / "applications" / "mimeinfo.cache");
    // The refreshed cache must list our entry under audio/mpeg.
    EXPECT_NE(cache.find("audio/mpeg=kestrova-convert.desktop;"), std::string::npos) << cache;

    menus.remove();
    // Removal refreshes the cache again, so it no longer names our entry.
    EXPECT_EQ(test::readFile(dataHome / "applications" / "mimeinfo.cache").find("kestrova"),
              std::string::npos);
}

TEST_F(DesktopMenusTest, WithoutTheDatabaseToolTheFilesAreStillWritten) {
    fs::create_directory(dir / "empty-bin");
    // A PATH holding only an empty folder hides update-desktop-database.
    ScopedEnv path("PATH", (dir / "empty-bin").string());
    DesktopMenus menus(dataHome, dir / "program");
    EXPECT_TRUE(menus.install());
    // The missing tool is reported through lastRefresh while install still succeeds and removal
    // still works.
    EXPECT_EQ(menus.lastRefresh(), DesktopMenus::Refresh::ToolMissing);
    EXPECT_TRUE(fs::exists(entry()));
    menus.remove();
    EXPECT_FALSE(fs::exists(entry()));
}

struct DataHomeCase {
    const char* name;
    // std::nullopt leaves the variable unset rather than set to an empty text.
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    std::string expected;
};
void PrintTo(const DataHomeCase& c, std::ostream* os) {
    *os << c.name;
}

class DataHomeTest : public ::testing::TestWithParam<DataHomeCase> {};

TEST_P(DataHomeTest, FollowsTheBaseDirectoryRules) {
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
    ScopedEnv home("HOME", GetParam().home);
    // An empty or relative XDG_DATA_HOME is treated like an unset one, giving HOME plus
    // .local/share, as the XDG Base Directory rules require.
    EXPECT_EQ(DesktopMenus::dataHomeFromEnvironment(), fs::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Installer, DataHomeTest,
    ::testing::Values(DataHomeCase{"Set", "/tmp/xdg data", "/home/u", "/tmp/xdg data"},
                      DataHomeCase{"Unset", std::nullopt, "/home/u", "/home/u/.local/share"},
                      DataHomeCase{"Empty", "", "/home/u", "/home/u/.local/share"},
                      DataHomeCase{"Relative", "data", "/home/u", "/home/u/.local/share"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
