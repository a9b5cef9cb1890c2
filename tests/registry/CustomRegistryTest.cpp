// The registry library against the real SQLite hive in a temporary folder.
#include <gtest/gtest.h>

#include <functional>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using registry::CustomRegistry;
using Buttons = platform::MessageBox::Buttons;
using Icon = platform::MessageBox::Icon;

namespace {

// Members are built in declaration order, so the folder exists before the store opens its file,
// and the registry is built last over both. Each test gets a fresh store and a message box that
// records what it would show.
class CustomRegistryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    CustomRegistry reg{store, messages, "Kestrova Converter"};

    const std::string settings = "HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings";
};

// An empty string is a stored value, so ReadValueOrDefault returns it rather than the default.
TEST_F(CustomRegistryTest, WritesAndReadsStringValues) {
    reg.CreateKey(settings);
    reg.WriteStringValue(settings, "mainDecodePath", "/home/user/Music");
    reg.WriteStringValue(settings, "empty", "");
    EXPECT_EQ(reg.ReadValue(settings, "mainDecodePath"), "/home/user/Music");
    EXPECT_EQ(reg.ReadValue(settings, "empty"), "");
    EXPECT_EQ(reg.ReadValueOrDefault(settings, "empty", "default"), "");
    reg.WriteStringValue(settings, "mainDecodePath", "/other");
    EXPECT_EQ(reg.ReadValue(settings, "mainDecodePath"), "/other");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CustomRegistryTest, FailedReadsAnswerErrorOrTheDefault) {
    // Missing key.
    EXPECT_EQ(reg.ReadValue(settings, "x"), "Error");
    EXPECT_EQ(reg.ReadValueOrDefault(settings, "x", "dflt"), "dflt");
    // Existing key, missing value.
    reg.CreateKey(settings);
    EXPECT_EQ(reg.ReadValue(settings, "x"), "Error");
    EXPECT_EQ(reg.ReadValueOrDefault(settings, "x", "dflt"), "dflt");
    // The key was closed again after the failed query: the store holds no open handle, so a
    // delete of the key goes through.
    reg.DeleteKey(settings);
    // Reading the default value of the deleted key also fails.
    EXPECT_EQ(reg.ReadValue(settings, ""), "Error");
    EXPECT_TRUE(messages.shown.empty());
}

// Writing does not create a missing key: the status is nonzero and nothing can be read back.
TEST_F(CustomRegistryTest, WritingToAMissingKeyChangesNothing) {
    reg.WriteStringValue(settings, "v", "text");
    EXPECT_NE(reg.lastStatus(), 0);
    EXPECT_EQ(reg.ReadValue(settings, "v"), "Error");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CustomRegistryTest, ValuesOfAnyLengthAreReadWhole) {
    reg.CreateKey(settings);
    // Around the first read's buffer, and as long as a path on this system may be and beyond.
    for (const std::size_t length : {513u, 514u, 515u, 1029u, 4096u, 70000u}) {
        // The letter varies with the length, so a read returning an earlier, shorter value cannot
        // match.
        const std::string text(length, static_cast<char>('a' + length % 26));
        reg.WriteStringValue(settings, "v", text);
        // Both read calls must return the whole text.
        for (const auto& read :
             {reg.ReadValue(settings, "v"), reg.ReadValueOrDefault(settings, "v", "dflt")}) {
            EXPECT_TRUE(read == text) << length << " bytes stored, " << read.value_or("").size()
                                      << " read: " << read.value_or("").substr(0, 20);
        }
        EXPECT_EQ(reg.lastStatus(), 0) << length;
    }
    // Past the first buffer the text still ends at its first NUL.
    reg.WriteStringValue(settings, "v", std::string(600, 'p') + std::string("\0tail", 5));
    EXPECT_EQ(reg.ReadValue(settings, "v"), std::string(600, 'p'));
}

TEST_F(CustomRegistryTest, TextEndsAtTheFirstNul) {
    reg.CreateKey(settings);
    reg.WriteStringValue(settings, "abc", "abc");
    reg.WriteStringValue(settings, "inner", std::string("ab\0cd", 5));
    EXPECT_EQ(reg.ReadValue(settings, "abc"), "abc"); // not the blanks after it
    EXPECT_EQ(reg.ReadValue(settings, "inner"), "ab");
}

TEST_F(CustomRegistryTest, NamesAreFoundWhateverTheirCase) {
    reg.CreateKey("HKEY_CURRENT_USER\\Software\\MixedCase");
    // Key paths and value names match in any case, while root names must match exactly, as
    // RootNameOutsideTheTableTouchesNothing shows.
    reg.WriteStringValue("HKEY_CURRENT_USER\\SOFTWARE\\mixedcase", "ValueName", "v1");
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\software\\MIXEDCASE", "valuename"), "v1");
    reg.WriteStringValue("HKEY_CURRENT_USER\\Software\\MixedCase", "VALUENAME", "v2");
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\Software\\MixedCase", "ValueName"), "v2");
    // Creating the same key in another case finds the existing one.
    reg.CreateKey("HKEY_CURRENT_USER\\SOFTWARE\\MIXEDCASE\\Child");
    // The child goes first, through a differently cased path, because a key with sub-keys is not
    // deleted.
    reg.DeleteKey("HKEY_CURRENT_USER\\Software\\MixedCase\\child");
    reg.DeleteKey("HKEY_CURRENT_USER\\Software\\MixedCase");
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\Software\\MixedCase", "ValueName"), "Error");
}

// A path of just a root name is accepted, and its value with the empty name is absent until
// written.
TEST_F(CustomRegistryTest, RootNameAloneAddressesTheRoot) {
    reg.CreateKey("HKEY_CURRENT_USER");
    EXPECT_EQ(reg.lastStatus(), 0);
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER", ""), "Error");
    reg.WriteStringValue("HKEY_CURRENT_USER", "", "root default");
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER", ""), "root default");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CustomRegistryTest, DeleteKeyRemovesOnlyTheLastKeyAndNoKeyWithSubKeys) {
    reg.CreateKey("HKEY_CLASSES_ROOT\\A\\B\\C");
    reg.WriteStringValue("HKEY_CLASSES_ROOT\\A\\B\\C", "v", "c");
    reg.WriteStringValue("HKEY_CLASSES_ROOT\\A\\B", "v", "b");

    reg.DeleteKey("HKEY_CLASSES_ROOT\\A\\B"); // has a sub-key: refused, silently
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\A\\B", "v"), "b");
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\A\\B\\C", "v"), "c");

    reg.DeleteKey("HKEY_CLASSES_ROOT\\A\\B\\C");
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\A\\B\\C", "v"), "Error");
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\A\\B", "v"), "b");

    // A key made again after deletion starts without the old values.
    reg.CreateKey("HKEY_CLASSES_ROOT\\A\\B\\C");
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\A\\B\\C", "v"), "Error");

    reg.DeleteKey("HKEY_CLASSES_ROOT\\Missing\\Key"); // nothing there: silent
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CustomRegistryTest, DeleteValue) {
    reg.CreateKey(settings);
    reg.WriteStringValue(settings, "v", "x");
    // DeleteValue returns "" on success and also for a value that is absent, and "Error" when the
    // key is missing.
    EXPECT_EQ(reg.DeleteValue(settings, "v"), "");
    EXPECT_EQ(reg.ReadValue(settings, "v"), "Error");
    EXPECT_EQ(reg.DeleteValue(settings, "never there"), "");
    EXPECT_EQ(reg.DeleteValue(settings + "\\Missing", "v"), "Error");
}

TEST_F(CustomRegistryTest, RootNameOutsideTheTableTouchesNothing) {
    // HKEY_LOCAL is not in the root table. Reads give nullopt rather than "Error", DeleteValue
    // gives "Error", and the other calls do nothing. Unlike a malformed path, no message is shown.
    const std::string path = "HKEY_LOCAL\\Software";
    reg.CreateKey(path);
    reg.WriteStringValue(path, "v", "x");
    EXPECT_EQ(reg.ReadValue(path, "v"), std::nullopt);
    EXPECT_EQ(reg.ReadValueOrDefault(path, "v", "dflt"), std::nullopt);
    EXPECT_EQ(reg.DeleteValue(path, "v"), "Error");
    reg.DeleteKey(path);
    EXPECT_TRUE(messages.shown.empty());
    // Root names compare exactly, letter case included.
    EXPECT_EQ(CustomRegistry::RootKeyFromName("HKEY_Local_Machine"), 0u);
    EXPECT_EQ(CustomRegistry::RootKeyFromName("HKEY_LOCAL_MACHINE"), registry::HKEY_LOCAL_MACHINE);
    EXPECT_EQ(CustomRegistry::RootKeyFromName("HKEY_DYN_DATA"), registry::HKEY_DYN_DATA);
}

// Each operation on a malformed path shows the one message and touches nothing.
struct MalformedCase {
    const char* name;
    // Runs one registry call on the given path, checking its return value where it has one.
    std::function<void(CustomRegistry&, const std::string&)> operation;
};

// Parameters are a malformed path and an index into operations, so every path meets every
// operation.
class MalformedPath : public CustomRegistryTest,
                      public ::testing::WithParamInterface<std::tuple<std::string, int>> {};

// Six entries, matching Range(0, 6) below; a new entry needs that range widened.
const MalformedCase operations[] = {
    {"CreateKey", [](CustomRegistry& r, const std::string& p) { r.CreateKey(p); }},
    {"WriteStringValue",
     [](CustomRegistry& r, const std::string& p) { r.WriteStringValue(p, "v", "x"); }},
    {"ReadValue",
     [](CustomRegistry& r, const std::string& p) { EXPECT_EQ(r.ReadValue(p, "v"), std::nullopt); }},
    {"ReadValueOrDefault",
     [](CustomRegistry& r, const std::string& p) {
         EXPECT_EQ(r.ReadValueOrDefault(p, "v", "d"), std::nullopt);
     }},
    {"DeleteKey", [](CustomRegistry& r, const std::string& p) { r.DeleteKey(p); }},
    {"DeleteValue",
     [](CustomRegistry& r, const std::string& p) { EXPECT_EQ(r.DeleteValue(p, "v"), "Error"); }},
};

TEST_P(MalformedPath, ShowsTheMessageAndTouchesNothing) {
    const auto& [path, index] = GetParam();
    // A value that must survive whatever the operation on the malformed path tries.
    reg.CreateKey("HKEY_CLASSES_ROOT\\.mp3");
    reg.WriteStringValue("HKEY_CLASSES_ROOT\\.mp3", "v", "kept");

    // Copied so the test can check the call left its argument as it was.
    const std::string original = path;
    operations[index].operation(reg, path);
    EXPECT_EQ(path, original);
    ASSERT_EQ(messages.shown.size(), 1u);
    // "Incorrect Format:", a blank line, then the path as given.
    EXPECT_EQ(messages.shown[0].text, "Incorrect Format:\n\n" + path);
    EXPECT_EQ(messages.shown[0].caption, "Kestrova Converter");
    EXPECT_EQ(messages.shown[0].buttons, Buttons::Ok);
    EXPECT_EQ(messages.shown[0].icon, Icon::None);
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\.mp3", "v"), "kept");
    // No sub-key was made under the kept key.
    EXPECT_EQ(reg.ReadValue("HKEY_CLASSES_ROOT\\.mp3\\x", "v"), "Error");
}

// Paths: a trailing backslash, a root name in lower case, an empty path, a bare prefix, and a root
// name not at the start.
INSTANTIATE_TEST_SUITE_P(Table, MalformedPath,
                         ::testing::Combine(::testing::Values("HKEY_CLASSES_ROOT\\.mp3\\",
                                                              "hkey_classes_root\\.mp3", "", "HKEY",
                                                              "Software\\HKEY_CLASSES_ROOT"),
                                            ::testing::Range(0, 6)),
                         [](const auto& row) {
                             // Names join the operation with gtest's row index, because the paths
                             // hold characters a test name cannot.
                             std::string name = operations[std::get<1>(row.param)].name;
                             name += "_" + std::to_string(row.index);
                             return name;
                         });

// The caption is the title the registry was built with; a different title from the fixture's shows
// it is not fixed.
TEST(CustomRegistryCaption, MessagesCarryTheRunningProgramsTitle) {
    test::TempDir dir;
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    CustomRegistry reg{store, messages, "installProject"};
    // A trailing backslash after the bare root is malformed, which gives the one message.
    reg.CreateKey("HKEY_CLASSES_ROOT\\");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "installProject");
}

} // namespace
