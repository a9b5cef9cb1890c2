// The installer's command line and its registration of the handler entries, on the real store
// in a temporary folder; the desktop's menu files go to a temporary data folder too.
#include <gtest/gtest.h>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "install/Modinstall.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using install::Modinstall;
using Buttons = platform::MessageBox::Buttons;
using Icon = platform::MessageBox::Icon;
using Classes = std::vector<std::string>;

namespace {

// Counts showModal calls, so the tests can check the guide appears once per install and never on
// removal or an ignored command line.
class CountingGuide final : public install::UsageGuide {
public:
    void showModal() override { ++shown; }
    int shown = 0;
};

const std::string listKey = install::registrationListKey;
const std::string id = install::handlerClassId;

class RegistrationTest : public ::testing::Test {
protected:
    // What the registry holds, read through a second registry object that reports nothing.
    std::optional<std::string> read(const std::string& path, const std::string& name = "") {
        return probe.ReadValue(path, name);
    }
    // Tests for a key by writing a value and checking lastStatus; this relies on a write to a
    // missing key failing rather than creating it, and the probe value is deleted again.
    bool keyExists(const std::string& path) {
        probe.WriteStringValue(path, "probe", "x");
        const bool exists = probe.lastStatus() == 0;
        probe.DeleteValue(path, "probe");
        return exists;
    }
    // CreateKey comes first so the write has a key to land in; the empty name addresses the
    // default value.
    void setDefault(const std::string& path, const std::string& text) {
        probe.CreateKey(path);
        probe.WriteStringValue(path, "", text);
    }
    // Numbers entries from 1, so {"a", "b"} writes ContextMenu1=a and ContextMenu2=b; entries
    // saved earlier are not cleared.
    void saveList(const Classes& classes) {
        probe.CreateKey(listKey);
        for (std::size_t k = 0; k < classes.size(); ++k)
            probe.WriteStringValue(listKey, "ContextMenu" + std::to_string(k + 1), classes[k]);
    }
    void setHandler(const std::string& fileClass, const std::string& text) {
        setDefault(Modinstall::handlerEntry(fileClass), text);
    }
    // Every extension with a class of its own.
    void classesForAll(const Classes& classes) {
        for (std::size_t k = 0; k < install::fileExtensions().size(); ++k)
            setDefault("HKEY_CLASSES_ROOT\\" + install::fileExtensions()[k], classes[k]);
    }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : messages.shown)
            texts.push_back(shown.text);
        return texts;
    }

    test::TempDir dir;
    // Both registry objects share one store, so probe sees everything reg writes; store is
    // declared first because both use it.
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    test::ScriptedMessageBox quiet;
    registry::CustomRegistry reg{store, messages, installerTitle};
    registry::CustomRegistry probe{store, quiet, "probe"};
    install::DesktopMenus desktop{dir / "data", dir / "program"};
    CountingGuide guide;
    Modinstall modinstall{reg, messages, desktop, guide};
};

// --- The command line -------------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    bool installs;
    bool removes;
};
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public RegistrationTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, ActsOnlyOnExactlyOneSwitch) {
    // .mp3 has a class, and a saved one-class registration exists, so install shows as
    // ContextMenu1 becoming mp3file and removal as it reading "Error".
    setDefault("HKEY_CLASSES_ROOT\\.mp3", "mp3file");
    // A registration of one class, so that removal shows.
    saveList({"oldfile"});
    setHandler("oldfile", id);

    modinstall.Main(GetParam().arguments);

    const bool installed = read(listKey, "ContextMenu1") == "mp3file";
    const bool removed = read(listKey, "ContextMenu1") == "Error";
    EXPECT_EQ(installed, GetParam().installs);
    EXPECT_EQ(guide.shown, GetParam().installs ? 1 : 0);
    EXPECT_EQ(removed, GetParam().removes);
    // A removal or an ignored command line shows no message and collects no classes.
    if (!GetParam().installs) {
        EXPECT_TRUE(messages.shown.empty());
        // Nothing collected either: the extensions keep having no class.
        EXPECT_EQ(read("HKEY_CLASSES_ROOT\\.mp2"), "Error");
    }
}

// Only a single argument that is exactly -i, -I, -u or -U acts; blanks are not trimmed, and
// slashes, whole words, two arguments or a repeated switch are ignored.
std::vector<CommandLineCase> commandLines() {
    return {
        {"LowerI", {"-i"}, true, false},
        {"CapitalI", {"-I"}, true, false},
        {"LowerU", {"-u"}, false, true},
        {"CapitalU", {"-U"}, false, true},
        {"None", {}, false, false},
        {"Empty", {""}, false, false},
        {"TrailingBlank", {"-i "}, false, false},
        {"LeadingBlank", {" -i"}, false, false},
        {"Slash", {"/i"}, false, false},
        {"Word", {"-install"}, false, false},
        {"TwoArguments", {"-i", "-u"}, false, false},
        {"SwitchTwice", {"-u", "-u"}, false, false},
        {"DashOnly", {"-"}, false, false},
    };
}

INSTANTIATE_TEST_SUITE_P(Installer, CommandLineTest, ::testing::ValuesIn(commandLines()),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Collecting the classes -------------------------------------------------------------

TEST_F(RegistrationTest, ExtensionsWithoutAClassGetTheOwnClass) {
    // Only .mp3 has a class; every other extension gets KestrovaConversion.File, whose default
    // text becomes "KestrovaConversion file", and .mp3 keeps its own.
    setDefault("HKEY_CLASSES_ROOT\\.mp3", "mp3file");

    EXPECT_EQ(modinstall.CollectFileClasses(), (Classes{"mp3file", "KestrovaConversion.File"}));
    for (const char* extension : {".mp2", ".mp1", ".mpg", ".wav"})
        EXPECT_EQ(read(std::string("HKEY_CLASSES_ROOT\\") + extension), "KestrovaConversion.File")
            << extension;
    EXPECT_EQ(read("HKEY_CLASSES_ROOT\\.mp3"), "mp3file");
    EXPECT_EQ(read("HKEY_CLASSES_ROOT\\KestrovaConversion.File"), "KestrovaConversion file");
}

TEST_F(RegistrationTest, SharedClassesAppearOnceInExtensionOrder) {
    // Duplicates keep their first place in extension order: WMP.Audio from .mp3, mpegfile from
    // .mp2, soundrec from .wav.
    classesForAll({"WMP.Audio", "mpegfile", "WMP.Audio", "mpegfile", "soundrec"});
    EXPECT_EQ(modinstall.CollectFileClasses(), (Classes{"WMP.Audio", "mpegfile", "soundrec"}));
    // Names that differ in letter case are different classes.
    setDefault("HKEY_CLASSES_ROOT\\.mp1", "wmp.audio");
    EXPECT_EQ(modinstall.CollectFileClasses(),
              (Classes{"WMP.Audio", "mpegfile", "wmp.audio", "soundrec"}));
}

TEST_F(RegistrationTest, AnEmptyClassNameCountsAsNoClass) {
    setDefault("HKEY_CLASSES_ROOT\\.mp3", "");
    // An empty name on .mp3 is replaced by the own class, which then comes first.
    classesForAll({"", "a", "a", "a", "a"});
    EXPECT_EQ(modinstall.CollectFileClasses(), (Classes{"KestrovaConversion.File", "a"}));
    EXPECT_EQ(read("HKEY_CLASSES_ROOT\\.mp3"), "KestrovaConversion.File");
}

// --- Installing -------------------------------------------------------------------------

TEST_F(RegistrationTest, FirstInstallWritesEveryEntryAndSaysSo) {
    setDefault("HKEY_CLASSES_ROOT\\.mp3", "mp3file");

    modinstall.Main({"-i"});

    EXPECT_EQ(read(listKey, "ContextMenu1"), "mp3file");
    EXPECT_EQ(read(listKey, "ContextMenu2"), "KestrovaConversion.File");
    // Two classes give exactly two entries; nothing is written past them.
    EXPECT_EQ(read(listKey, "ContextMenu3"), "Error");
    EXPECT_EQ(read(Modinstall::handlerEntry("mp3file")), id);
    EXPECT_EQ(read(Modinstall::handlerEntry("KestrovaConversion.File")), id);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Right-click context menus have now been set.  Right click on any mpeg media (i.e "
              "mp3s) or wav file and select \"Convert to ....\".");
    EXPECT_EQ(messages.shown[0].caption, "installProject");
    EXPECT_EQ(messages.shown[0].buttons, Buttons::Ok);
    EXPECT_EQ(messages.shown[0].icon, Icon::None);
    EXPECT_EQ(guide.shown, 1);
}

// The first install gave every extension the own class, so the second finds a complete
// registration and says nothing, while the guide shows on both runs.
TEST_F(RegistrationTest, ASecondInstallFindsTheRegistrationComplete) {
    modinstall.Main({"-i"});
    messages.shown.clear();

    modinstall.Main({"-i"});

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(read(listKey, "ContextMenu1"), "KestrovaConversion.File");
    EXPECT_EQ(read(listKey, "ContextMenu2"), "Error");
    EXPECT_EQ(guide.shown, 2);
}

TEST_F(RegistrationTest, ACompleteRegistrationIsLeftAsItIs) {
    classesForAll({"mp3file", "mp3file", "mp3file", "mpegfile", "wavfile"});
    saveList({"mp3file", "mpegfile", "wavfile"});
    // The identifier compares without regard to case.
    setHandler("mp3file", id);
    // This text must count as the handler's identifier, since the test expects the registration to
    // be judged complete and left unchanged.
    setHandler("mpegfile", "{1e8753d1-1ca7-4441-a754-7195eb16b253}");
    setHandler("wavfile", id);
    // Mark the entries so a rewrite would show.
    probe.WriteStringValue(Modinstall::handlerEntry("mp3file"), "mark", "kept");

    modinstall.Main({"-i"});

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(read(Modinstall::handlerEntry("mp3file"), "mark"), "kept");
    EXPECT_EQ(read(Modinstall::handlerEntry("mpegfile")), "{1e8753d1-1ca7-4441-a754-7195eb16b253}");
    EXPECT_EQ(guide.shown, 1);
}

struct RewriteCase {
    const char* name;
    Classes saved;
    // Handler entries before the run, by class; absent classes have none.
    std::vector<std::pair<std::string, std::string>> handlers;
};
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RewriteTest : public RegistrationTest, public ::testing::WithParamInterface<RewriteCase> {};

// A case-mismatched class, a missing or foreign handler entry, a different order or a different
// list length each make install delete every saved entry and write all current ones.
TEST_P(RewriteTest, AnythingAmissRewritesTheWholeRegistration) {
    classesForAll({"mp3file", "mp3file", "mp3file", "mpegfile", "wavfile"});
    saveList(GetParam().saved);
    for (const auto& [fileClass, text] : GetParam().handlers) {
        setHandler(fileClass, text);
        probe.WriteStringValue(Modinstall::handlerEntry(fileClass), "mark", "old");
    }

    modinstall.Main({"-i"});

    // Every saved entry went first, then all came back numbered from 1.
    const Classes current{"mp3file", "mpegfile", "wavfile"};
    for (std::size_t k = 0; k < current.size(); ++k) {
        EXPECT_EQ(read(listKey, "ContextMenu" + std::to_string(k + 1)), current[k]);
        EXPECT_EQ(read(Modinstall::handlerEntry(current[k])), id);
        // "mark" gone means each handler entry was deleted and written again, not updated in
        // place.
        EXPECT_EQ(read(Modinstall::handlerEntry(current[k]), "mark"), "Error") << current[k];
    }
    EXPECT_EQ(read(listKey, "ContextMenu4"), "Error");
    // A class no longer current loses its entry (key names compare without regard to case).
    for (const auto& saved : GetParam().saved) {
        // Only gonefile is checked: MP3file's entry is the same key as mp3file's, which was just
        // written again.
        if (saved == "gonefile") {
            EXPECT_FALSE(keyExists(Modinstall::handlerEntry(saved))) << saved;
        }
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, install::menusSetMessage);
    EXPECT_EQ(guide.shown, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, RewriteTest,
    ::testing::Values(
        RewriteCase{"NothingSaved", {}, {}},
        RewriteCase{"OtherOrder",
                    {"wavfile", "mp3file", "mpegfile"},
                    {{"wavfile", id}, {"mp3file", id}, {"mpegfile", id}}},
        RewriteCase{"OneEntryMissing",
                    {"mp3file", "mpegfile", "wavfile"},
                    {{"mp3file", id}, {"wavfile", id}}},
        RewriteCase{"OneEntryForAnotherHandler",
                    {"mp3file", "mpegfile", "wavfile"},
                    {{"mp3file", id},
                     {"mpegfile", "{00000000-0000-0000-0000-000000000000}"},
                     {"wavfile", id}}},
        RewriteCase{
            "ShorterSavedList", {"mp3file", "mpegfile"}, {{"mp3file", id}, {"mpegfile", id}}},
        RewriteCase{"LongerSavedList",
                    {"mp3file", "mpegfile", "wavfile", "gonefile"},
                    {{"mp3file", id}, {"mpegfile", id}, {"wavfile", id}, {"gonefile", id}}},
        RewriteCase{"ClassRenamedInCase",
                    {"MP3file", "mpegfile", "wavfile"},
                    {{"MP3file", id}, {"mpegfile", id}, {"wavfile", id}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RegistrationTest, AStoreThatCannotBeWrittenIsReportedNotCalledSet) {
    // A file that is no hive: the store refuses every open, so every write fails silently.
    test::writeFile(dir / "other.db", "not a registry hive");
    registry::SqliteRegistryStore readOnly{dir / "other.db"};
    registry::CustomRegistry readOnlyReg{readOnly, messages, installerTitle};
    Modinstall readOnlyInstall{readOnlyReg, messages, desktop, guide};

    readOnlyInstall.Main({"-i"});

    EXPECT_EQ(readOnlyReg.ReadValue(listKey, "ContextMenu1"), "Error");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, install::menusNotSetMessage);
    EXPECT_EQ(messages.shown[0].caption, "installProject");
    EXPECT_EQ(guide.shown, 1);
}

// --- Removing ---------------------------------------------------------------------------

TEST_F(RegistrationTest, RemovalTakesTheEntriesAndTheListOnly) {
    // Four extensions share mp3file and .wav has wavfile, so two classes are registered.
    classesForAll({"mp3file", "mp3file", "mp3file", "mp3file", "wavfile"});
    modinstall.Main({"-i"});
    messages.shown.clear();

    modinstall.Main({"-u"});

    for (const char* fileClass : {"mp3file", "wavfile"}) {
        EXPECT_FALSE(keyExists(Modinstall::handlerEntry(fileClass))) << fileClass;
        // Removal deletes only the handler's own entry; the ContextMenuHandlers key above it
        // stays.
        EXPECT_TRUE(keyExists(std::string("HKEY_CLASSES_ROOT\\") + fileClass +
                              "\\ShellEx\\ContextMenuHandlers"))
            << fileClass;
    }
    EXPECT_EQ(read(listKey, "ContextMenu1"), "Error");
    EXPECT_EQ(read(listKey, "ContextMenu2"), "Error");
    // The list's values go but the list key stays, and the extension keeps its class.
    EXPECT_TRUE(keyExists(listKey));
    EXPECT_EQ(read("HKEY_CLASSES_ROOT\\.mp3"), "mp3file");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(guide.shown, 1);
}

// Without a saved list, removal leaves the handler entry alone and does not create the list key.
TEST_F(RegistrationTest, RemovalWithNothingSavedTouchesNothing) {
    setHandler("mp3file", id);
    modinstall.Main({"-u"});
    EXPECT_EQ(read(Modinstall::handlerEntry("mp3file")), id);
    EXPECT_FALSE(keyExists(listKey));
    EXPECT_TRUE(messages.shown.empty());
}

// The list is read from ContextMenu1 upward and stops at the first missing number, so ContextMenu3
// and c's handler survive.
TEST_F(RegistrationTest, RemovalStopsAtTheFirstGap) {
    probe.CreateKey(listKey);
    probe.WriteStringValue(listKey, "ContextMenu1", "a");
    probe.WriteStringValue(listKey, "ContextMenu3", "c");
    setHandler("a", id);
    setHandler("c", id);

    modinstall.RemoveMenus();

    EXPECT_FALSE(keyExists(Modinstall::handlerEntry("a")));
    EXPECT_EQ(read(listKey, "ContextMenu3"), "c");
    EXPECT_EQ(read(Modinstall::handlerEntry("c")), id);
}

TEST(ListCount, CountsTheEntries) {
    EXPECT_EQ(Modinstall::ListCount({}), 0);
    EXPECT_EQ(Modinstall::ListCount({"a"}), 1);
    EXPECT_EQ(Modinstall::ListCount({"a", "b", "c"}), 3);
}

} // namespace
