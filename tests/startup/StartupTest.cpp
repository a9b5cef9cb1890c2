// The entry procedure and the settings round trip, on the real store and a real program
// folder; the window is a recording stand-in until it exists.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/startup/modGeneral.h"
#include "shared/product/Product.h"
#include "tests/support/NoteTakingWriter.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/StartupHarness.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using Icon = platform::MessageBox::Icon;

namespace {

class RecordingForm final : public startup::MainForm {
public:
    RecordingForm(startup::modGeneral& general, platform::Process& process)
        : general_(general), process_(process), writer_(log) {}

    void load() override {
        log.push_back("load");
        settingsAtLoad = general_.settings();
        if (anotherInstanceRuns)
            process_.endNow(0);
        // loaded is set only after endNow returns. A load that ends the process therefore leaves
        // audioWrite returning null.
        loaded = true;
    }
    void show() override { log.push_back("show"); }
    void intilaizeForm(const std::vector<std::string>& names) override {
        log.push_back("intilaizeForm");
        handedNames = names;
    }
    void updateFlashList() override { log.push_back("updateFlashList"); }
    // Null until the window has loaded, so there is no writer to take encoder settings before
    // load.
    codec::AudioFile* audioWrite() override { return loaded ? &writer_ : nullptr; }
    void releaseCodecObjects() override { log.push_back("releaseCodecObjects"); }

    std::vector<std::string> log;
    std::optional<settings::Settings> settingsAtLoad;
    std::vector<std::string> handedNames;
    bool anotherInstanceRuns = false;
    bool loaded = false;
    test::NoteTakingWriter& writer() { return writer_; }

private:
    startup::modGeneral& general_;
    platform::Process& process_;
    test::NoteTakingWriter writer_;
};

// The harness base supplies the store, registry, messages, process, general object and program
// folder used here. SetUp puts the movie file into the program folder, which a start requires, and
// attaches the form.
class StartupTest : public ::testing::Test, public test::StartupHarness {
protected:
    void SetUp() override {
        std::filesystem::create_directory(programFolder);
        test::writeFile(programFolder / "mp3towav.swf", "movie");
        general.attachMainForm(form);
    }

    // The check rests on a write into a missing key failing with a nonzero lastStatus. The probe
    // value is then deleted, so the key is left as it was found. A quiet message box keeps the
    // probe out of messages.shown.
    bool keyExists(const std::string& path) {
        test::ScriptedMessageBox quiet;
        registry::CustomRegistry probe{store, quiet, "probe"};
        probe.WriteStringValue(path, "probe", "x");
        const bool exists = probe.lastStatus() == 0;
        probe.DeleteValue(path, "probe");
        return exists;
    }

    // Base classes are built before members, so general and process from the harness exist when
    // the form takes them.
    RecordingForm form{general, process};

    const std::string settingsKey = "HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings";
};

// Without the movie the start shows one critical message, captioned with the product title, and
// ends the process. The stored "5" is neither read into the settings nor overwritten.
TEST_F(StartupTest, WithoutTheMovieShowsTheMessageAndEnds) {
    std::filesystem::remove(programFolder / "mp3towav.swf");
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mp3PresetType", "5");

    EXPECT_THROW(general.main({"a.wav"}), test::ProcessEnded);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The skin file not found Please reinstall the program");
    EXPECT_EQ(messages.shown[0].caption, "Kestrova Converter");
    EXPECT_EQ(messages.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(process.endedWith.has_value());
    EXPECT_TRUE(form.log.empty()); // no load, nothing shown, nothing handed over
    EXPECT_EQ(general.settings().mp3PresetType, 0) << "settings must not be read";
    EXPECT_EQ(reg.ReadValue(settingsKey, "mp3PresetType"), "5") << "nor written";
    // "Error" means no value was written at all, not even a default.
    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodePath"), "Error");
}

// The settings key is filled and then deleted, so its "11" is gone. main must make the product key
// and the settings key again, and the settings seen at load must be first-run values.
TEST_F(StartupTest, CreatesTheKeysReadsTheSettingsThenLoadsTheWindow) {
    // The product key is made before the settings key; both exist afterwards.
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mp3BitRateQuality", "11");
    reg.DeleteKey(settingsKey);
    reg.CreateKey("HKEY_LOCAL_MACHINE\\Software");

    general.main({});

    EXPECT_TRUE(keyExists("HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion"));
    EXPECT_TRUE(keyExists(settingsKey));
    EXPECT_EQ(general.settingsKey(), settingsKey);
    ASSERT_TRUE(form.settingsAtLoad);
    EXPECT_EQ(form.settingsAtLoad->mp3BitRateQuality, 9); // first-run values, read before load
    // With no file names, intilaizeForm is not called. The encoder settings come after load, once
    // audioWrite gives a writer.
    EXPECT_EQ(form.log, (std::vector<std::string>{"load", "setEncoderSettings", "show"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(process.endedWith);
}

// Stored codes map to encoder values: sampling code 7 is 44100 Hz, bit-rate code 9 is 128 kbit/s,
// and channel code 0 gives one channel with no channel mode set.
TEST_F(StartupTest, EncoderSettingsFollowTheStoredOptionsAfterTheLoad) {
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mp3SamplingFreq", "7");
    reg.WriteStringValue(settingsKey, "mp3BitRateQuality", "9");
    reg.WriteStringValue(settingsKey, "mp3ChannelMode", "0");

    general.main({});

    ASSERT_TRUE(form.writer().attached);
    const auto& attached = *form.writer().attached;
    EXPECT_EQ(attached.sampleRate(), 44100);
    EXPECT_EQ(attached.bitrate(), 128);
    EXPECT_EQ(attached.channels(), 1);
    EXPECT_EQ(attached.channelMode(), std::nullopt);
    EXPECT_EQ(attached.bitrateQuality(), 9);
    ASSERT_NE(general.encoderSettings(), nullptr);
}

TEST_F(StartupTest, FileNamesGoToTheListBeforeTheWindowShowsAndThenIntoTheMovie) {
    // Names are handed over as given, in order, with spaces and duplicates kept. The list is
    // filled before show, and updateFlashList comes after it.
    general.main({"/m/a.wav", "/m/b c.mp3", "/m/a.wav"});
    EXPECT_EQ(form.log, (std::vector<std::string>{"load", "setEncoderSettings", "intilaizeForm",
                                                  "show", "updateFlashList"}));
    EXPECT_EQ(form.handedNames, (std::vector<std::string>{"/m/a.wav", "/m/b c.mp3", "/m/a.wav"}));
}

// The process ends inside load, so nothing after load runs and no message is shown.
TEST_F(StartupTest, SecondInstanceEndsSilentlyDuringTheLoad) {
    form.anotherInstanceRuns = true;
    EXPECT_THROW(general.main({"/m/a.wav"}), test::ProcessEnded);
    EXPECT_EQ(form.log, (std::vector<std::string>{"load"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form.handedNames.empty());
}

// Values read at start ("77") and values changed in the window are both written. Codec objects are
// released last, the encoder settings are dropped, and the exit code is 0.
TEST_F(StartupTest, QuitWritesTheTenSettingsReleasesTheCodecAndEnds) {
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "wavNormalizeValue", "77");
    general.main({});
    general.settings().mainDecodeInSameFolder = false;
    general.settings().mainDecodePath = "/chosen/folder";

    EXPECT_THROW(general.saveSettingsAndQuit(), test::ProcessEnded);

    EXPECT_EQ(process.endedWith, 0);
    EXPECT_EQ(form.log.back(), "releaseCodecObjects");
    EXPECT_EQ(general.encoderSettings(), nullptr);
    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodeInSameFolder"), "False");
    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodePath"), "/chosen/folder");
    EXPECT_EQ(reg.ReadValue(settingsKey, "wavNormalizeValue"), "77");
    EXPECT_EQ(reg.ReadValue(settingsKey, "wavDecodeToCD"), "True");
    EXPECT_EQ(reg.ReadValue(settingsKey, "mp3ChannelMode"), "100");
}

TEST_F(StartupTest, UnwritableStoreStillStartsWithDefaults) {
    const auto lockedStore = dir / "locked" / "registry.db";
    std::filesystem::create_directory(dir / "locked");
    // An owner who may only read and enter the folder cannot create the store file there. The
    // start still runs on defaults, and quit still ends without a message.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
    registry::SqliteRegistryStore readOnly{lockedStore};
    registry::CustomRegistry lockedReg{readOnly, messages, programTitle};
    startup::modGeneral lockedGeneral{lockedReg, messages, process, programFolder.string()};
    RecordingForm lockedForm{lockedGeneral, process};
    lockedGeneral.attachMainForm(lockedForm);

    lockedGeneral.main({});
    EXPECT_EQ(lockedGeneral.settings(), settings::defaultSettings());
    EXPECT_THROW(lockedGeneral.saveSettingsAndQuit(), test::ProcessEnded);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartupTest, QuitKeepsAnOutputFolderAsLongAsAPathMayBe) {
    std::string folder;
    // Parts of "/" plus 199 'd' are 200 characters each, so the loop stops after 20 parts at
    // exactly 4000 characters.
    while (folder.size() < 4000)
        folder += "/" + std::string(199, 'd');
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mainDecodeInSameFolder", "False");
    reg.WriteStringValue(settingsKey, "mainDecodePath", folder);

    general.main({});
    EXPECT_EQ(general.settings().mainDecodePath, folder);
    EXPECT_THROW(general.saveSettingsAndQuit(), test::ProcessEnded);

    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodePath"), folder);
}

// Another program in the middle of a transaction on the store: by default one that holds the
// store to itself, as `sqlite3 STORE 'BEGIN EXCLUSIVE;'` does.
class StoreHeldElsewhere {
public:
    // The connection is its own, separate from the converter's store. held() is true only if every
    // statement in sql ran.
    explicit StoreHeldElsewhere(const std::filesystem::path& file,
                                const char* sql = "BEGIN EXCLUSIVE") {
        sqlite3_open(file.c_str(), &db_);
        // sqlite3_exec runs each statement of the text in turn. "BEGIN; SELECT ..." therefore
        // leaves a transaction open that has already read the vals table.
        held_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreHeldElsewhere() { sqlite3_close_v2(db_); } // rolls back and lets go
    StoreHeldElsewhere(const StoreHeldElsewhere&) = delete;
    StoreHeldElsewhere& operator=(const StoreHeldElsewhere&) = delete;
    bool held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// The store is busy while the window starts and free again when the user quits. The parameter
// says whether the user chose another output folder meanwhile.
class BusyStoreAtStart : public StartupTest, public ::testing::WithParamInterface<bool> {};

// The exclusive hold makes the read at start fail as busy, so the window runs on defaults. At
// quit, values that could not be read must not be replaced by defaults: the path is written only
// if the user chose one, and the preset keeps its "5".
TEST_P(BusyStoreAtStart, QuitWritesNoDefaultOverAValueItCouldNotRead) {
    const bool folderChosen = GetParam();
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mainDecodePath", "/srv/music out");
    reg.WriteStringValue(settingsKey, "mp3PresetType", "5");
    {
        StoreHeldElsewhere other(dir / "registry.db");
        ASSERT_TRUE(other.held());
        general.main({});
    }
    EXPECT_EQ(general.settings(), settings::defaultSettings()); // the window runs on the defaults
    if (folderChosen)
        general.settings().mainDecodePath = "/chosen/folder";

    // The read failure is reported at quit, not at start, so standard error is captured only
    // around saveSettingsAndQuit.
    testing::internal::CaptureStderr();
    EXPECT_THROW(general.saveSettingsAndQuit(), test::ProcessEnded);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodePath"),
              folderChosen ? "/chosen/folder" : "/srv/music out");
    EXPECT_EQ(reg.ReadValue(settingsKey, "mp3PresetType"), "5");
    // Not known to be absent, so no default is written for it either.
    EXPECT_EQ(reg.ReadValue(settingsKey, "wavNormalize"), "Error");
    EXPECT_NE(said.find("the settings store could not be read (busy)"), std::string::npos) << said;
    EXPECT_EQ(process.endedWith, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// The name generator gives the two instances readable names in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(UserChose, BusyStoreAtStart, ::testing::Bool(), [](const auto& row) {
    return std::string(row.param ? "AnotherFolder" : "Nothing");
});

// While the other connection's read transaction is open, the converter's write is not kept. None
// of the changes reach the store: the path keeps its old text and the preset stays absent.
// Standard error says the settings were not saved, and the exit code is still 0.
TEST_F(StartupTest, QuitWhileAnotherProgramReadsTheStoreSavesNoneAndSaysSo) {
    reg.CreateKey(settingsKey);
    reg.WriteStringValue(settingsKey, "mainDecodePath", "/srv/music out");
    general.main({});
    general.settings().mainDecodePath = "/chosen/folder";
    general.settings().mp3PresetType = 4;

    std::string said;
    {
        // Its read lock lets the converter write but not keep what it wrote.
        StoreHeldElsewhere reader(dir / "registry.db", "BEGIN; SELECT count(*) FROM vals;");
        // The quit runs while the reader is still in scope. The reader closes only after stderr
        // has been collected.
        ASSERT_TRUE(reader.held());
        testing::internal::CaptureStderr();
        EXPECT_THROW(general.saveSettingsAndQuit(), test::ProcessEnded);
        said = testing::internal::GetCapturedStderr();
    }

    EXPECT_EQ(reg.ReadValue(settingsKey, "mainDecodePath"), "/srv/music out");
    EXPECT_EQ(reg.ReadValue(settingsKey, "mp3PresetType"), "Error");
    EXPECT_NE(said.find("the settings store could not be written (busy); your settings were not "
                        "saved"),
              std::string::npos)
        << said;
    EXPECT_EQ(process.endedWith, 0);
}

} // namespace
