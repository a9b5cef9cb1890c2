// The main window's logic without a display: the load, the command table with its busy/idle
// rule, cancel, and the transfers between the settings and the movie.
#include <gtest/gtest.h>

#include <functional>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/window/frmMain.h"
#include "tests/support/FakeControls.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/StartupHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnusedParts.h"

using namespace kestrova;

namespace {

using Log = std::vector<std::string>;

// Logs each host call as "host." plus its name and arguments. Child windows are simulated by the
// children list, and a handle is a 1-based index into it, with 0 meaning no window. With the
// default list the player class is third, so the load hooks handle 3. openDocument answers with
// opens, and anotherInstanceRunning answers with otherInstance.
class RecordingHost final : public window::HostWindow {
public:
    explicit RecordingHost(Log& log) : log_(log) {}
    bool anotherInstanceRunning() override { return otherInstance; }
    void show() override { log_.push_back("host.show"); }
    void minimize() override { log_.push_back("host.minimize"); }
    void startSystemMove() override { log_.push_back("host.startSystemMove"); }
    void repaint() override { log_.push_back("host.repaint"); }
    void loadSkin(const std::string& path) override { log_.push_back("host.loadSkin " + path); }
    void applySkin(const std::string& name) override { log_.push_back("host.applySkin " + name); }
    void splashFile(const std::string& path) override { log_.push_back("host.splashFile " + path); }
    void splashDelay(int ms) override { log_.push_back("host.splashDelay " + std::to_string(ms)); }
    void splashShow() override { log_.push_back("host.splashShow"); }
    void splashFade(int ms) override { log_.push_back("host.splashFade " + std::to_string(ms)); }
    window::WindowHandle firstChild() override { return children.empty() ? 0 : 1; }
    // The walk ends with 0 after the last child. With four children, handle 3 gives 4 and handle 4
    // gives 0.
    window::WindowHandle nextSibling(window::WindowHandle child) override {
        return child < children.size() ? child + 1 : 0;
    }
    std::string className(window::WindowHandle child) override { return children.at(child - 1); }
    void setPlayerHook(window::WindowHandle child, bool install) override {
        log_.push_back("host.setPlayerHook " + std::to_string(child) + (install ? " on" : " off"));
    }
    bool openDocument(const std::string& path) override {
        log_.push_back("host.openDocument " + path);
        return opens;
    }

    bool otherInstance = false;
    bool opens = true;
    std::vector<std::string> children{"QProgressBar", "QProgressBar", "kestrova::qt::QtMoviePlayer",
                                      "QTreeWidget"};

private:
    Log& log_;
};

using Bar = test::FakeBar;
using List = test::FakeList;

// A single object stands in for the file list, the output folder and the queue. Each call logs its
// name behind a prefix naming its part, so one log shows the order of calls across all three
// parts.
class RecordingParts final : public window::FileListPart,
                             public window::OutputFolderPart,
                             public conversion::QueuePart {
public:
    explicit RecordingParts(Log& log) : log_(log) {}
    void intilaizeForm(const std::vector<std::string>&) override {
        log_.push_back("list.intilaizeForm");
    }
    void updateFlashList() override { log_.push_back("list.updateFlashList"); }
    void addFilesFromDialog() override { log_.push_back("list.addFilesFromDialog"); }
    void removeCurrentFile() override { log_.push_back("list.removeCurrentFile"); }
    void clearFileList() override { log_.push_back("list.clearFileList"); }
    void browseOutputFolder() override { log_.push_back("folder.browseOutputFolder"); }
    void processCurrentItem() override { log_.push_back("queue.processCurrentItem"); }
    void updateProgress(int p) override {
        log_.push_back("queue.updateProgress " + std::to_string(p));
    }

private:
    Log& log_;
};

// The fixture builds a real settings load with a recording host, a fake movie and a real run
// state. Each test then drives the form through movie.command as the movie would. Its members are
// public because the command table's check lambdas read them.
class WindowCore : public ::testing::Test, public test::StartupHarness {
public: // the command table's checks read the fixture
    // HOME is pinned so that the default output folder reads "/home/listener", and TearDown
    // restores it. The program folder gets the movie file the load expects, and the form is
    // attached to general before any test calls main.
    void SetUp() override {
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", "/home/listener", 1);
        std::filesystem::create_directory(programFolder);
        test::writeFile(programFolder / "mp3towav.swf", "movie");
        general.attachMainForm(form);
    }
    void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

    // Runs the load, then clears the log and the movie's recorded sets, so a test sees only what
    // its own commands cause.
    void start() {
        general.main({});
        log.clear();
        movie.sets.clear();
    }
    bool logged(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    bool movieSet(const std::string& name) const {
        return std::any_of(movie.sets.begin(), movie.sets.end(),
                           [&](const auto& set) { return set.first == name; });
    }

    Log log;
    RecordingHost host{log};
    test::FakeMovie movie;
    Bar pro, proAll;
    List list;
    RecordingParts parts{log};
    codec::LibraryCodecFactory codecs;
    conversion::RunState run{codecs};
    window::frmMain form{
        general,  {host, movie, pro, proAll, list}, run, {parts, parts, parts}, messages, process,
        {7, 5, 0}};

private:
    std::string oldHome_;
};

// The load must place the movie, load the movie file once, apply the skin, run the splash, hook
// the player window and show the host last, in exactly this order. It leaves the run idle at item
// 0 with both bars hidden, and the form's audio writer is the run's own writer.
TEST_F(WindowCore, LoadRunsItsStepsInOrder) {
    general.main({});
    const std::string folder = programFolder.string();
    EXPECT_EQ(movie.placement,
              (std::vector<std::pair<std::string, float>>{
                  {"width", 10000}, {"height", 6900}, {"top", -70}, {"left", -1300}}));
    ASSERT_EQ(movie.loaded.size(), 1u);
    EXPECT_EQ(movie.loaded[0], std::make_pair(0, folder + "/mp3towav.swf"));
    EXPECT_EQ(
        log, (Log{"host.loadSkin " + folder + "/mask.skn", "host.applySkin Main",
                  "host.splashFile " + folder + "/mp3_splash.spl", "host.splashDelay 0",
                  "host.splashShow", "host.splashFade 0", "host.setPlayerHook 3 on", "host.show"}));
    EXPECT_TRUE(run.idle());
    EXPECT_EQ(run.currentItem(), 0);
    EXPECT_FALSE(pro.visible);
    EXPECT_FALSE(proAll.visible);
    EXPECT_FALSE(run.codecObjectsReleased());
    ASSERT_NE(form.audioWrite(), nullptr);
    EXPECT_EQ(form.audioWrite(), &run.writer());
}

TEST_F(WindowCore, LoadPushesTheSettingsWithTheFirstRunValues) {
    // The codec's settings text is read before the load; the load must push it unchanged as
    // mp3PresetText, and it must not be empty.
    const std::string initialText = codecs.createAudioFile()->getSettingsText();
    general.main({});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"_root.wavAsOriginal", "false"},
        {"_root.wavNormalize", "true"},
        {"_root.wavNormalizeValue", "100"},
        {"_root.wavLoudness", "false"},
        {"_root.wavLoudnessTarget", "-16"},
        {"_root.mp3Preset", "0"},
        {"_root.mp3Sampling", "7"},
        {"_root.mp3ChannelMode", "100"},
        {"_root.mp3EncoderQuality", "8"},
        {"_root.mp3CurrentBitrate", "9"},
        {"_root.mp3ReplayGain", "0"},
        {"_root.mp3PresetText", initialText},
        {"_root.mainToSameFolder", "True"},
        {"_root.test", "True"},
        {"_root.mainOutPath", "/home/listener"},
        // Then the bit rates 44100 Hz allows (32 to 320 kbit/s), and the slider's answer.
        {"_root.mp3BitrateLowest", "3"},
        {"_root.mp3BitrateHighest", "14"},
        {"_root.mainData.mp3Setting.noneOption.bitrate.currCounter", "128"},
        // Then the naming option, the first item's name (none yet) and the template's refusal.
        {"_root.mainNameFiles", "False"},
        {"_root.mainNameTemplate", "{albumartist|artist}/{album}/{track:02} {title}"},
        {"_root.mainData.namePreview", ""},
        {"_root.mainData.nameRefusal", ""},
    };
    // The whole list is compared in order, so a new or moved push breaks this test.
    EXPECT_EQ(movie.sets, expected);
    EXPECT_FALSE(initialText.empty());
}

// Values already stored in the registry win over the first-run defaults, and they are pushed to
// the movie as they are stored.
TEST_F(WindowCore, KeepsTheStoredOutputFolderOptions) {
    reg.CreateKey("HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings");
    reg.WriteStringValue("HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings",
                         "mainDecodeInSameFolder", "False");
    reg.WriteStringValue("HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings",
                         "mainDecodePath", "/srv/out");
    general.main({});
    EXPECT_FALSE(general.settings().mainDecodeInSameFolder);
    EXPECT_EQ(general.settings().mainDecodePath, "/srv/out");
    EXPECT_EQ(movie.variables["_root.mainOutPath"], "/srv/out");
    EXPECT_EQ(movie.variables["_root.mainToSameFolder"], "False");
}

// When another instance runs, main ends the process before any host call, movie load or message
// box, even with a file argument.
TEST_F(WindowCore, SecondInstanceEndsBeforeAnythingElse) {
    host.otherInstance = true;
    EXPECT_THROW(general.main({"/m/a.wav"}), test::ProcessEnded);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(movie.loaded.empty());
    EXPECT_TRUE(messages.shown.empty());
}

// When no child has the player's class, playerWindow stays 0, no hook is set, and the load still
// leaves the run idle.
TEST_F(WindowCore, WithoutAPlayerWindowTheLoadEndsWithoutAHook) {
    host.children = {"QProgressBar", "QTreeWidget"};
    general.main({});
    EXPECT_EQ(form.playerWindow, 0u);
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const auto& e) { return e.rfind("host.setPlayerHook", 0) == 0; }));
    EXPECT_TRUE(run.idle());
}

TEST_F(WindowCore, PlayerIsFoundByClassNameInAnyCase) {
    // The player is the fourth child here and differs from the default name in case and namespace,
    // yet it is still found.
    host.children = {"QProgressBar", "QProgressBar", "QTreeWidget", "Some::MOVIEPLAYER"};
    general.main({});
    EXPECT_EQ(form.playerWindow, 4u);
}

// Every command reaches its handler, idle or busy, as its rule allows.
struct CommandCase {
    // name labels the test, command is the text the movie sends in the case shown, args is its
    // argument, and happened checks the handler's effect on the fixture.
    const char* name;
    const char* command;
    const char* args;
    enum { Always, OnlyIdle, OnlyBusy } rule;
    std::function<bool(WindowCore&)> happened;
};

// Every command case runs twice, once idle and once busy, through the Bool half of the
// combination.
class CommandTable : public WindowCore,
                     public ::testing::WithParamInterface<std::tuple<CommandCase, bool>> {};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// The checks rely on the variables the test body puts in the movie. wavAsOriginal "true" must
// clear wavDecodeToCD, mp3Sampling "6" must reach the settings, and mainToSameFolder "False" must
// clear the same-folder option. Commands are given in mixed case ("DRAG", "Quit", "RemoveAll",
// "About") and must still match. "convert" has no handler.
const CommandCase commandCases[] = {
    {"mini", "mini", "", CommandCase::Always,
     [](WindowCore& f) { return f.logged("host.minimize"); }},
    {"drag", "DRAG", "", CommandCase::Always,
     [](WindowCore& f) { return f.logged("host.startSystemMove"); }},
    {"quit", "Quit", "", CommandCase::Always,
     [](WindowCore& f) { return f.process.endedWith == 0; }},
    {"wavoptionupdated", "wavoptionupdated", "", CommandCase::Always,
     [](WindowCore& f) { return !f.general.settings().wavDecodeToCD; }},
    {"mp3optionupdated", "mp3optionupdated", "", CommandCase::Always,
     [](WindowCore& f) { return f.general.settings().mp3SamplingFreq == 6; }},
    {"bitrateslider", "bitrateslider", "", CommandCase::Always,
     [](WindowCore& f) {
         return f.movieSet("_root.mainData.mp3Setting.noneOption.bitrate.currCounter");
     }},
    {"presetupdated", "presetupdated", "3", CommandCase::Always,
     [](WindowCore& f) { return f.movieSet("_root.mp3PresetText"); }},
    {"browse", "browse", "", CommandCase::Always,
     [](WindowCore& f) { return f.logged("folder.browseOutputFolder"); }},
    {"startconversion", "startconversion", "", CommandCase::OnlyIdle,
     [](WindowCore& f) { return f.logged("queue.processCurrentItem"); }},
    {"addfile", "addfile", "", CommandCase::Always,
     [](WindowCore& f) { return f.logged("list.addFilesFromDialog"); }},
    {"removefile", "removefile", "", CommandCase::OnlyIdle,
     [](WindowCore& f) { return f.logged("list.removeCurrentFile"); }},
    {"removeall", "RemoveAll", "", CommandCase::OnlyIdle,
     [](WindowCore& f) { return f.logged("list.clearFileList"); }},
    {"cancel", "cancel", "", CommandCase::OnlyBusy,
     [](WindowCore& f) { return f.logged("queue.updateProgress 0"); }},
    {"userpressok", "userpressok", "", CommandCase::Always,
     [](WindowCore& f) { return f.logged("list.updateFlashList"); }},
    {"help", "help", "", CommandCase::Always,
     [](WindowCore& f) {
         return f.logged("host.openDocument " + f.programFolder.string() + "/kestrova.chm");
     }},
    {"about", "About", "", CommandCase::Always,
     [](WindowCore& f) { return f.movie.variables["_root.mainData.version"] == "7.5.0.0"; }},
    {"mainoption", "mainoption", "", CommandCase::Always,
     [](WindowCore& f) { return !f.general.settings().mainDecodeInSameFolder; }},
    {"close_options", "close_options", "", CommandCase::Always,
     [](WindowCore& f) { return !f.general.settings().mainDecodeInSameFolder; }},
    {"unknown", "convert", "", CommandCase::Always, [](WindowCore&) { return true; }},
};

TEST_P(CommandTable, ReachesItsHandlerAsTheRuleAllows) {
    const auto& [c, busy] = GetParam();
    // The compiled manual is written so that help has a file in the program folder before the
    // load.
    test::writeFile(programFolder / "kestrova.chm", "manual");
    start();
    run.setIdle(!busy);
    // What the movie holds when it announces a change.
    movie.variables["_root.wavAsOriginal"] = "true";
    movie.variables["_root.mp3Sampling"] = "6";
    movie.variables["_root.mp3CurrentBitrate"] = "10";
    movie.variables["_root.mainToSameFolder"] = "False";

    // Quit ends the process by throwing ProcessEnded, which is caught here so the checks below
    // still run.
    bool ended = false;
    try {
        movie.command(c.command, c.args);
    } catch (const test::ProcessEnded&) {
        ended = true;
    }
    const bool allowed = c.rule == CommandCase::Always ||
                         (c.rule == CommandCase::OnlyIdle && !busy) ||
                         (c.rule == CommandCase::OnlyBusy && busy);
    // An unknown command must do nothing in either state: no host or part call and no push to the
    // movie.
    if (std::string(c.name) == "unknown") {
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(movie.sets.empty());
        return;
    }
    EXPECT_EQ(c.happened(*this), allowed);
    // Only quit may end the process, whatever the rule and the state.
    EXPECT_EQ(ended, std::string(c.name) == "quit");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandTable,
                         ::testing::Combine(::testing::ValuesIn(commandCases), ::testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "_busy" : "_idle");
                         });

// Commands are not trimmed: " quit" and "quit " do not end the process, and an empty command does
// nothing.
TEST_F(WindowCore, CommandsWithBlanksOrUnknownNamesAreIgnored) {
    start();
    movie.command(" quit");
    movie.command("quit ");
    movie.command("");
    EXPECT_FALSE(process.endedWith);
    EXPECT_TRUE(log.empty());
}

// When idle, startconversion marks the run busy, moves to item 1 and starts processing. When busy,
// it changes nothing: the item set by hand stays 3, and processing was started only once.
TEST_F(WindowCore, StartConversionSetsTheStateOnlyWhenIdle) {
    start();
    movie.command("startconversion");
    EXPECT_FALSE(run.idle());
    EXPECT_EQ(run.currentItem(), 1);
    run.setCurrentItem(3);
    movie.command("startconversion");
    EXPECT_EQ(run.currentItem(), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "queue.processCurrentItem"), 1);
}

// When idle, cancel logs nothing. When busy, it repaints, resets the queue's progress to 0 and
// refreshes the file list in that order, then hides both bars and returns the run to idle.
TEST_F(WindowCore, CancelWhileBusyRunsItsFiveStepsAndWhileIdleNothing) {
    start();
    movie.command("cancel");
    EXPECT_TRUE(log.empty());

    run.setIdle(false);
    pro.visible = proAll.visible = true;
    movie.command("cancel");
    EXPECT_EQ(log, (Log{"host.repaint", "queue.updateProgress 0", "list.updateFlashList"}));
    EXPECT_FALSE(pro.visible);
    EXPECT_FALSE(proAll.visible);
    EXPECT_TRUE(run.idle());
}

// These four texts must neither push anything nor show a message. A number with blanks around it
// is still taken and sets the preset value.
TEST_F(WindowCore, PresetArgumentThatIsNoNumberIsIgnored) {
    start();
    for (const char* bad : {"", "abc", "40000", "3x"})
        movie.command("presetupdated", bad);
    EXPECT_TRUE(movie.sets.empty());
    EXPECT_TRUE(messages.shown.empty());
    movie.command("presetupdated", " 3 ");
    EXPECT_TRUE(movieSet("_root.mainData.mp3Setting.noneOption.presetValue"));
}

// A single progress report shows one message box with this exact text and the product caption.
TEST_F(WindowCore, OnProgressShowsFlsh) {
    start();
    form.onProgress(40);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Flsh");
    EXPECT_EQ(messages.shown[0].caption, "Kestrova Converter");
}

// Help opens the HTML manual, the compiled one where only that opens, and says where the manual
// is when nothing opens it; never nothing at all.
TEST_F(WindowCore, HelpOpensTheHtmlManualAndSaysSoWhenItCannot) {
    // Neither manual file exists yet, so nothing is opened and the message names the missing HTML
    // file.
    start();
    movie.command("help");
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The manual is not installed: " + programFolder.string() +
                                          "/kestrova.html is missing.");

    test::writeFile(programFolder / "kestrova.chm", "manual");
    test::writeFile(programFolder / "kestrova.html", "<html></html>");
    host.opens = false;
    movie.command("help");
    // The host refuses everything, so the HTML manual is tried first and the compiled one second.
    // Then one more message says where the HTML file is.
    EXPECT_EQ(log, (Log{"host.openDocument " + programFolder.string() + "/kestrova.html",
                        "host.openDocument " + programFolder.string() + "/kestrova.chm"}));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text,
              "The manual could not be opened: no program on this desktop opens web pages. It is "
              "the file " +
                  programFolder.string() + "/kestrova.html; open it in a web browser.");

    log.clear();
    host.opens = true;
    movie.command("help");
    // Once the host opens the HTML manual, the compiled one is not tried and no message is added.
    EXPECT_EQ(log, (Log{"host.openDocument " + programFolder.string() + "/kestrova.html"}));
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST(VersionText, MajorMinorZeroRevision) {
    struct Case {
        Version version;
        const char* text;
    };
    for (const Case& c :
         {Case{{7, 5, 0}, "7.5.0.0"}, Case{{7, 12, 3}, "7.12.0.3"}, Case{{1, 0, 0}, "1.0.0.0"}}) {
        test::TempDir dir;
        registry::SqliteRegistryStore store{dir / "r.db"};
        test::ScriptedMessageBox messages;
        test::RecordingProcess process;
        registry::CustomRegistry reg{store, messages, "t"};
        startup::modGeneral general{reg, messages, process, dir.path().string()};
        Log log;
        RecordingHost host{log};
        test::FakeMovie movie;
        Bar a, b;
        List list;
        codec::LibraryCodecFactory codecs;
        conversion::RunState run{codecs};
        test::UnusedFileList fileList;
        test::UnusedOutputFolder outputFolder;
        test::UnusedQueue queue;
        window::frmMain form{general,  {host, movie, a, b, list},
                             run,      {fileList, outputFolder, queue},
                             messages, process,
                             c.version};
        EXPECT_EQ(form.versionText(), c.text);
    }
}

// Read-backs: the movie's texts in every form the conversions accept; a text that is no
// truth value or number keeps the old value.
struct ReadBackCase {
    const char* text;
    std::optional<bool> truth;
};

class SameFolderReadBack : public WindowCore, public ::testing::WithParamInterface<ReadBackCase> {};

// Each text is tried from both starting values, so a kept value shows up as true once and false
// once. Both mainoption and close_options must read the variable the same way.
TEST_P(SameFolderReadBack, FollowsTheMovie) {
    start();
    for (const bool before : {true, false}) {
        general.settings().mainDecodeInSameFolder = before;
        movie.variables["_root.mainToSameFolder"] = GetParam().text;
        movie.command("mainoption");
        EXPECT_EQ(general.settings().mainDecodeInSameFolder, GetParam().truth.value_or(before));
        movie.command("close_options");
        EXPECT_EQ(general.settings().mainDecodeInSameFolder, GetParam().truth.value_or(before));
    }
}

// True and false are matched in any case, and 1 and 0 count as truth values. Empty text and words
// keep the old value.
INSTANTIATE_TEST_SUITE_P(Table, SameFolderReadBack,
                         ::testing::Values(ReadBackCase{"TRUE", true}, ReadBackCase{"True", true},
                                           ReadBackCase{"1", true}, ReadBackCase{"false", false},
                                           ReadBackCase{"FaLsE", false}, ReadBackCase{"0", false},
                                           ReadBackCase{"", std::nullopt},
                                           ReadBackCase{"abc", std::nullopt}));

// wavAsOriginal is stored negated, so "true" clears wavDecodeToCD. "0" clears normalize, and
// "42.5" is stored as 42. In the second round "maybe" and the empty value keep false and 42, while
// "TRUE" sets normalize.
TEST_F(WindowCore, WavOptionsReadBackNegatesAsOriginalAndKeepsBadTexts) {
    start();
    movie.variables["_root.wavAsOriginal"] = "true";
    movie.variables["_root.wavNormalize"] = "0";
    movie.variables["_root.wavNormalizeValue"] = "42.5";
    movie.command("wavoptionupdated");
    EXPECT_FALSE(general.settings().wavDecodeToCD);
    EXPECT_FALSE(general.settings().wavNormalize);
    EXPECT_EQ(general.settings().wavNormalizeValue, 42);

    movie.variables["_root.wavAsOriginal"] = "maybe";
    movie.variables["_root.wavNormalize"] = "TRUE";
    movie.variables["_root.wavNormalizeValue"] = "";
    movie.command("wavoptionupdated");
    EXPECT_FALSE(general.settings().wavDecodeToCD);
    EXPECT_TRUE(general.settings().wavNormalize);
    EXPECT_EQ(general.settings().wavNormalizeValue, 42);
}

// The loudness choices read back as the other options: a text that is no number, or a number
// outside what the pages offer, keeps the old value.
struct LoudnessReadBackCase {
    const char* label;
    const char* command;
    const char* variable;
    const char* text;
    std::function<int(const settings::Settings&)> value;
    int expected;
};

void PrintTo(const LoudnessReadBackCase& c, std::ostream* os) {
    *os << c.label;
}

class LoudnessReadBack : public WindowCore,
                         public ::testing::WithParamInterface<LoudnessReadBackCase> {};

TEST_P(LoudnessReadBack, TakesOnlyWhatThePagesOffer) {
    const LoudnessReadBackCase& c = GetParam();
    start();
    ASSERT_FALSE(general.settings().wavLoudness);
    ASSERT_EQ(general.settings().wavLoudnessTarget, -16);
    ASSERT_EQ(general.settings().mp3ReplayGain, 0);
    // All variables are set back to the first-run values, so only the one variable a row changes
    // differs from the settings.
    movie.variables = {{"_root.wavAsOriginal", "false"},   {"_root.wavNormalize", "true"},
                       {"_root.wavNormalizeValue", "100"}, {"_root.wavLoudness", "false"},
                       {"_root.wavLoudnessTarget", "-16"}, {"_root.mp3ReplayGain", "0"}};
    movie.variables[c.variable] = c.text;
    movie.command(c.command);
    EXPECT_EQ(c.value(general.settings()), c.expected);
}

// Each row reads one setting as an int; the loudness switch reads as 0 or 1.
int loudnessOn(const settings::Settings& s) {
    return s.wavLoudness ? 1 : 0;
}
int loudnessTarget(const settings::Settings& s) {
    return s.wavLoudnessTarget;
}
int replayGain(const settings::Settings& s) {
    return s.mp3ReplayGain;
}

// The target takes -30 to -5 and rounds "-23.4" to -23. Values outside that range, and empty text,
// keep -16. Replay gain takes 1 and 2, while 3, -1 and a word keep 0.
const LoudnessReadBackCase loudnessReadBackCases[] = {
    {"LoudnessOn", "wavoptionupdated", "_root.wavLoudness", "true", loudnessOn, 1},
    {"LoudnessNoTruth", "wavoptionupdated", "_root.wavLoudness", "maybe", loudnessOn, 0},
    {"Target", "wavoptionupdated", "_root.wavLoudnessTarget", "-23", loudnessTarget, -23},
    {"TargetRounded", "wavoptionupdated", "_root.wavLoudnessTarget", "-23.4", loudnessTarget, -23},
    {"TargetLowest", "wavoptionupdated", "_root.wavLoudnessTarget", "-30", loudnessTarget, -30},
    {"TargetHighest", "wavoptionupdated", "_root.wavLoudnessTarget", "-5", loudnessTarget, -5},
    {"TargetTooLow", "wavoptionupdated", "_root.wavLoudnessTarget", "-31", loudnessTarget, -16},
    {"TargetTooHigh", "wavoptionupdated", "_root.wavLoudnessTarget", "-4", loudnessTarget, -16},
    {"TargetEmpty", "wavoptionupdated", "_root.wavLoudnessTarget", "", loudnessTarget, -16},
    {"Track", "mp3optionupdated", "_root.mp3ReplayGain", "1", replayGain, 1},
    {"Album", "mp3optionupdated", "_root.mp3ReplayGain", "2", replayGain, 2},
    {"BeyondAlbum", "mp3optionupdated", "_root.mp3ReplayGain", "3", replayGain, 0},
    {"Negative", "mp3optionupdated", "_root.mp3ReplayGain", "-1", replayGain, 0},
    {"Word", "mp3optionupdated", "_root.mp3ReplayGain", "album", replayGain, 0},
};

// Each row's label becomes its test name.
INSTANTIATE_TEST_SUITE_P(Table, LoudnessReadBack, ::testing::ValuesIn(loudnessReadBackCases),
                         [](const auto& row) { return std::string(row.param.label); });

} // namespace
