/*
 * Tests that the converter's settings are read and written through a CustomRegistry backed by a
 * SQLite store kept in a temporary folder. The fixture points HOME at a fixed folder so the
 * default output path is known, creates the settings key, and puts HOME back afterwards. The tests
 * cover first-run defaults, how each stored text form converts to its field, and the exact string
 * values a write leaves. They also cover stores that lack the newer values, and a writer process
 * killed at random moments, whose save must land whole or not at all.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"
#include "shared/settings/Settings.h"
#include "tests/startup/TwoSettings.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

// The test's own environment, passed unchanged to the writer that posix_spawn starts.
extern char** environ;

using namespace kestrova;
using settings::Settings;

namespace {

// The full path with the root name, as CustomRegistry takes it. The raw store below is opened with
// the root and the rest given apart.
const std::string key = "HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv may return null, so an unset HOME is kept as an empty text and set back to that.
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", "/home/listener", 1);
        // The key exists before every test, so reads find it empty and writes have somewhere to
        // go.
        reg.CreateKey(key);
    }
    void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

    // Members are built in the order declared: the folder, then the store file inside it, then the
    // message box, then the registry that uses both. Reordering them would hand the registry a
    // store not yet built.
    test::TempDir dir;
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    registry::CustomRegistry reg{store, messages, "Kestrova Converter"};

private:
    std::string oldHome_;
};

// Nothing is stored yet, so every field takes its default, the output path comes from HOME, and no
// missing value is reported to the user.
TEST_F(SettingsTest, FirstRunGivesTheDefaults) {
    const Settings s = settings::readSettings(reg, key);
    EXPECT_TRUE(s.mainDecodeInSameFolder);
    EXPECT_EQ(s.mainDecodePath, "/home/listener");
    EXPECT_TRUE(s.wavDecodeToCD);
    EXPECT_TRUE(s.wavNormalize);
    EXPECT_EQ(s.wavNormalizeValue, 100);
    EXPECT_EQ(s.mp3PresetType, 0);
    EXPECT_EQ(s.mp3SamplingFreq, 7); // 44100 Hz
    EXPECT_EQ(s.mp3ChannelMode, 100);
    EXPECT_EQ(s.mp3Encoderquality, 8);
    EXPECT_EQ(s.mp3BitRateQuality, 9); // 128 kbit/s
    EXPECT_FALSE(s.mainNameFiles);
    EXPECT_FALSE(s.wavLoudness);
    EXPECT_EQ(s.wavLoudnessTarget, -16);
    EXPECT_EQ(s.mp3ReplayGain, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// Every field but the two naming values is stored. The stored forms include "False", "false" and
// "0" for false, and negative numbers are kept. The expected value starts from Settings' own
// member defaults, so those must agree with what readSettings gives for the two values left
// unstored. Comparing whole structs catches a field that was read from another field's name.
TEST_F(SettingsTest, EveryFieldReadsItsOwnValue) {
    const std::pair<const char*, const char*> stored[] = {
        {"mainDecodeInSameFolder", "False"},
        {"mainDecodePath", "/srv/out"},
        {"wavDecodeToCD", "false"},
        {"wavNormalize", "0"},
        {"wavNormalizeValue", "55"},
        {"mp3PresetType", "3"},
        {"mp3SamplingFreq", "7"},
        {"mp3ChannelMode", "2"},
        {"mp3Encoderquality", "5"},
        {"mp3BitRateQuality", "-9"},
        {"wavLoudness", "True"},
        {"wavLoudnessTarget", "-23"},
        {"mp3ReplayGain", "1"},
    };
    for (const auto& [name, value] : stored)
        reg.WriteStringValue(key, name, value);
    Settings expected;
    expected.mainDecodeInSameFolder = false;
    expected.mainDecodePath = "/srv/out";
    expected.wavDecodeToCD = false;
    expected.wavNormalize = false;
    expected.wavNormalizeValue = 55;
    expected.mp3PresetType = 3;
    expected.mp3SamplingFreq = 7;
    expected.mp3ChannelMode = 2;
    expected.mp3Encoderquality = 5;
    expected.mp3BitRateQuality = -9;
    expected.wavLoudness = true;
    expected.wavLoudnessTarget = -23;
    expected.mp3ReplayGain = 1;
    EXPECT_EQ(settings::readSettings(reg, key), expected);
}

// value is the value's name and stored is its text. A null stored text stands for the long path
// built in the test body. check asserts on the one field the row is about.
struct StoredCase {
    const char* value;
    const char* stored;
    std::function<void(const Settings&)> check;
};

// The parameter is an index into storedCases, so each row runs as its own test on a fresh fixture
// and a fresh store.
class StoredForms : public SettingsTest, public ::testing::WithParamInterface<int> {};

// Booleans accept any case of true and false, and also numbers, where any nonzero value is true
// ("-1") and "0" is false. Numbers with a half round to the even neighbour: 2.5 gives 2, 3.5 gives
// 4 and -23.5 gives -24. Text that is not a number, or a number out of range such as 40000, or
// 32767.5, which rounds to 32768, gives the field's default.
const StoredCase storedCases[] = {
    {"mainDecodeInSameFolder", "true", [](auto& s) { EXPECT_TRUE(s.mainDecodeInSameFolder); }},
    {"mainDecodeInSameFolder", "TRUE", [](auto& s) { EXPECT_TRUE(s.mainDecodeInSameFolder); }},
    {"mainDecodeInSameFolder", "0", [](auto& s) { EXPECT_FALSE(s.mainDecodeInSameFolder); }},
    {"wavNormalize", "-1", [](auto& s) { EXPECT_TRUE(s.wavNormalize); }},
    {"wavDecodeToCD", "0", [](auto& s) { EXPECT_FALSE(s.wavDecodeToCD); }},
    {"mainDecodePath", "", [](auto& s) { EXPECT_EQ(s.mainDecodePath, ""); }},
    {"mp3SamplingFreq", "2.5", [](auto& s) { EXPECT_EQ(s.mp3SamplingFreq, 2); }},
    {"mp3SamplingFreq", "3.5", [](auto& s) { EXPECT_EQ(s.mp3SamplingFreq, 4); }},
    // Texts that cannot be converted fall back to the value's default.
    {"mp3ChannelMode", "", [](auto& s) { EXPECT_EQ(s.mp3ChannelMode, 100); }},
    {"mp3ChannelMode", "stereo", [](auto& s) { EXPECT_EQ(s.mp3ChannelMode, 100); }},
    {"wavNormalizeValue", "40000", [](auto& s) { EXPECT_EQ(s.wavNormalizeValue, 100); }},
    {"mp3Encoderquality", "32767.5", [](auto& s) { EXPECT_EQ(s.mp3Encoderquality, 8); }},
    {"wavNormalize", "yes", [](auto& s) { EXPECT_TRUE(s.wavNormalize); }},
    {"mainDecodeInSameFolder", "", [](auto& s) { EXPECT_TRUE(s.mainDecodeInSameFolder); }},
    // As long as a path may be on this system: read whole, not replaced by the default.
    {"mainDecodePath", nullptr,
     [](auto& s) { EXPECT_EQ(s.mainDecodePath, "/" + std::string(4094, 'p')); }},
    {"mainNameFiles", "True", [](auto& s) { EXPECT_TRUE(s.mainNameFiles); }},
    {"mainNameFiles", "on", [](auto& s) { EXPECT_FALSE(s.mainNameFiles); }},
    // A template is kept as stored, even one that would be refused: the window tells why.
    {"mainNameTemplate", "{nope", [](auto& s) { EXPECT_EQ(s.mainNameTemplate, "{nope"); }},
    {"mainNameTemplate", "", [](auto& s) { EXPECT_EQ(s.mainNameTemplate, ""); }},
    // The loudness values take only what the window offers; anything else is the default.
    {"wavLoudness", "1", [](auto& s) { EXPECT_TRUE(s.wavLoudness); }},
    {"wavLoudness", "loud", [](auto& s) { EXPECT_FALSE(s.wavLoudness); }},
    {"wavLoudnessTarget", "-30", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -30); }},
    {"wavLoudnessTarget", "-5", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -5); }},
    {"wavLoudnessTarget", "-31", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -16); }},
    {"wavLoudnessTarget", "-4", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -16); }},
    {"wavLoudnessTarget", "16", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -16); }},
    {"wavLoudnessTarget", "-23.5", [](auto& s) { EXPECT_EQ(s.wavLoudnessTarget, -24); }},
    {"mp3ReplayGain", "2", [](auto& s) { EXPECT_EQ(s.mp3ReplayGain, 2); }},
    {"mp3ReplayGain", "3", [](auto& s) { EXPECT_EQ(s.mp3ReplayGain, 0); }},
    {"mp3ReplayGain", "-1", [](auto& s) { EXPECT_EQ(s.mp3ReplayGain, 0); }},
    {"mp3ReplayGain", "track", [](auto& s) { EXPECT_EQ(s.mp3ReplayGain, 0); }},
};

TEST_P(StoredForms, ReadAsTheirField) {
    const StoredCase& c = storedCases[GetParam()];
    // A null stored text becomes "/" followed by 4094 'p', 4095 characters in all, which the
    // matching row expects back whole.
    reg.WriteStringValue(key, c.value, c.stored ? c.stored : "/" + std::string(4094, 'p'));
    const Settings s = settings::readSettings(reg, key);
    c.check(s);
}

// One instance per table row, so a row added to storedCases becomes a test with no other change.
INSTANTIATE_TEST_SUITE_P(Table, StoredForms,
                         ::testing::Range(0, static_cast<int>(std::size(storedCases))));

// Each field is written as REG_SZ text: booleans as "True" or "False", numbers in decimal, and the
// path's UTF-8 bytes unchanged. Fields left at their defaults, the naming template among them, are
// written too.
TEST_F(SettingsTest, WrittenAsStringValuesInStoredForm) {
    Settings s = settings::defaultSettings();
    s.mainDecodeInSameFolder = false;
    s.mainDecodePath = "/data/ünïcode out";
    s.wavNormalizeValue = -32768;
    s.mp3BitRateQuality = 14;
    s.wavLoudness = true;
    s.wavLoudnessTarget = -23;
    s.mp3ReplayGain = 2;
    settings::writeSettings(reg, key, s);

    const std::pair<const char*, std::string> expected[] = {
        {"mainDecodeInSameFolder", "False"},
        {"mainDecodePath", "/data/ünïcode out"},
        {"wavDecodeToCD", "True"},
        {"wavNormalize", "True"},
        {"wavNormalizeValue", "-32768"},
        {"mp3PresetType", "0"},
        {"mp3SamplingFreq", "7"},
        {"mp3ChannelMode", "100"},
        {"mp3Encoderquality", "8"},
        {"mp3BitRateQuality", "14"},
        {"mainNameFiles", "False"},
        {"mainNameTemplate", "{albumartist|artist}/{album}/{track:02} {title}"},
        {"wavLoudness", "True"},
        {"wavLoudnessTarget", "-23"},
        {"mp3ReplayGain", "2"},
    };
    // The check goes straight to the store, around CustomRegistry, to see each value's type and
    // its exact bytes.
    registry::Key opened = 0;
    ASSERT_EQ(store.openKey(registry::HKEY_LOCAL_MACHINE, "Software\\KestrovaConversion\\Settings",
                            0, registry::KEY_READ, opened),
              0);
    for (const auto& [name, text] : expected) {
        std::uint32_t type = 0;
        // size goes in as the buffer's capacity and comes back as the number of bytes stored. The
        // string is built from exactly that many bytes, so a stored trailing NUL would make the
        // comparison fail.
        std::uint32_t size = 600;
        unsigned char data[600];
        ASSERT_EQ(store.queryValue(opened, name, type, data, size), 0) << name;
        EXPECT_EQ(type, registry::REG_SZ) << name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), text) << name;
    }
    store.closeKey(opened);
    // The round trip gives back every field, including -32768 and the non-ASCII path.
    EXPECT_EQ(settings::readSettings(reg, key), s);
}

// A store written before the window named its outputs holds the ten older values only: the
// naming values read as their defaults, and the next write adds them.
TEST_F(SettingsTest, NamingValuesMissingFromAnOlderStoreReadAsDefaultsAndAreWrittenNext) {
    Settings older = settings::defaultSettings();
    older.mp3PresetType = 3;
    settings::writeSettings(reg, key, older);
    // An empty return from DeleteValue means it succeeded, and ReadValue gives "Error" for a value
    // that is absent.
    ASSERT_EQ(reg.DeleteValue(key, "mainNameFiles"), "");
    ASSERT_EQ(reg.DeleteValue(key, "mainNameTemplate"), "");
    ASSERT_EQ(reg.ReadValue(key, "mainNameFiles"), "Error");

    // Absent values do not count as unread. unread stays empty, and the two naming fields take
    // their defaults without any message.
    const settings::StoredSettings read = settings::readStoredSettings(reg, key);
    EXPECT_TRUE(read.unread.empty());
    EXPECT_EQ(read.values, older);
    EXPECT_FALSE(read.values.mainNameFiles);
    EXPECT_EQ(read.values.mainNameTemplate, "{albumartist|artist}/{album}/{track:02} {title}");
    EXPECT_TRUE(messages.shown.empty());

    Settings named = read.values;
    named.mainNameFiles = true;
    named.mainNameTemplate = "{genre|}/{artist} – {title}";
    // The earlier read is passed so the write knows which values were read. Here every value was,
    // so the two naming values that were missing are written as well.
    const settings::SettingsSaved saved = settings::writeSettings(reg, key, named, read);
    EXPECT_EQ(saved.status, registry::ERROR_SUCCESS);
    EXPECT_EQ(reg.ReadValue(key, "mainNameFiles"), "True");
    EXPECT_EQ(reg.ReadValue(key, "mainNameTemplate"), "{genre|}/{artist} – {title}");
    EXPECT_EQ(settings::readSettings(reg, key), named);
}

// A store written before the window measured loudness holds none of its three values: they read
// as their defaults, and the next write adds them.
TEST_F(SettingsTest, LoudnessValuesMissingFromAnOlderStoreReadAsDefaultsAndAreWrittenNext) {
    Settings older = settings::defaultSettings();
    older.wavNormalizeValue = 80;
    older.mainNameFiles = true;
    settings::writeSettings(reg, key, older);
    for (const char* name : {"wavLoudness", "wavLoudnessTarget", "mp3ReplayGain"})
        ASSERT_EQ(reg.DeleteValue(key, name), "") << name;

    const settings::StoredSettings read = settings::readStoredSettings(reg, key);
    EXPECT_TRUE(read.unread.empty());
    EXPECT_EQ(read.values, older);
    EXPECT_FALSE(read.values.wavLoudness);
    EXPECT_EQ(read.values.wavLoudnessTarget, -16);
    EXPECT_EQ(read.values.mp3ReplayGain, 0);

    Settings louder = read.values;
    louder.wavLoudness = true;
    louder.wavLoudnessTarget = -14;
    louder.mp3ReplayGain = 1;
    ASSERT_EQ(settings::writeSettings(reg, key, louder, read).status, registry::ERROR_SUCCESS);
    // Read back from the file itself, through a store of its own.
    registry::SqliteRegistryStore again{dir / "registry.db"};
    registry::CustomRegistry regAgain{again, messages, "Kestrova Converter"};
    EXPECT_EQ(settings::readSettings(regAgain, key), louder);
    EXPECT_EQ(regAgain.ReadValue(key, "wavLoudnessTarget"), "-14");
}

// Starts the writer with its standard output on a pipe and waits for its first line: from then
// on it is writing.
pid_t startWriter(const std::filesystem::path& store) {
    // The writer's standard output goes to out[1]. The child closes both original ends, so stdout
    // is its only link to the pipe.
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // posix_spawn takes argv[0] as a path and does not search PATH, so SETTINGS_WRITER must name
    // the program's file.
    std::string program = SETTINGS_WRITER, file = store.string();
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = -1;
    // When the spawn fails, pid is -1 and the read below is skipped.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent closed its write end just above. If the writer ends before it prints, read sees
    // end of file and returns 0 instead of blocking, and the function returns -1.
    char c = 0;
    if (pid > 0 && ::read(out[0], &c, 1) != 1)
        pid = -1;
    ::close(out[0]);
    return pid;
}

// A quit cut short by the end of the process leaves the settings all as they were or all as
// written, never some of each.
TEST(SettingsWrite, AWriterKilledAtAnyMomentLeavesAllOldOrAllNewValues) {
    // The old set is stored in a scope of its own, so this store is closed before any writer opens
    // the file.
    test::TempDir dir;
    const auto file = dir / "registry.db";
    {
        registry::SqliteRegistryStore store{file};
        test::ScriptedMessageBox messages;
        registry::CustomRegistry reg{store, messages, "Kestrova Converter"};
        reg.CreateKey(key);
        settings::writeSettings(reg, key, test::oldSettings());
    }
    // The delay is drawn afresh on each of the 40 runs, from 0 to 30 ms, so the kill falls at
    // different points of the write. The failure message reports the run and the delay.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 30000);
    for (int run = 0; run < 40; ++run) {
        const pid_t writer = startWriter(file);
        ASSERT_GT(writer, 0);
        const int delay = delayUs(random);
        ::usleep(static_cast<useconds_t>(delay));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        // The writer loops forever, so only the signal should end it. An exit of its own means it
        // failed before the kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

        registry::SqliteRegistryStore store{file};
        test::ScriptedMessageBox messages;
        registry::CustomRegistry reg{store, messages, "Kestrova Converter"};
        // A fresh store and registry on each run read the file as the killed writer left it. The
        // result must equal one of the two sets as a whole.
        const Settings found = settings::readSettings(reg, key);
        EXPECT_TRUE(found == test::oldSettings() || found == test::newSettings())
            << "run " << run << ", killed after " << delay << " us: output folder "
            << found.mainDecodePath << ", preset " << found.mp3PresetType;
    }
}

} // namespace
