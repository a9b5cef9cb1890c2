// Whole runs on the real window offscreen: the real movie player with a scripted movie that
// presses commands while the run yields, the real list control and progress bars, the real
// settings store and codec, and real files made here and decoded again with FFmpeg.
#include <gtest/gtest.h>

#include <QJSValue>
#include <QTimer>
#include <sndfile.h>
#include <sys/stat.h>

#include "adapters/qt/QtControls.h"
#include "adapters/qt/QtMainWindow.h"
#include "tests/conversion/ConversionTestSupport.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/StartupHarness.h"

using namespace kestrova;
using namespace kestrova::conversion::test;
using Answer = platform::MessageBox::Answer;

namespace {

// The file list's side, with the open-file dialog's answer scripted.
class ScriptedFileList final : public window::FileListPart {
public:
    // The list control is held by reference, so it must outlive this part; in the fixture it is
    // window.lstFiles(), and window is declared before fileList, so it is built first and
    // destroyed last.
    explicit ScriptedFileList(window::ListControl& list) : list_(list) {}
    void intilaizeForm(const std::vector<std::string>&) override {}
    void updateFlashList() override {}
    // Adds each path queued in dialogAnswer as if it had been picked in the open-file dialog, then
    // empties the queue. With dialogAnswer = {"added.wav"}, the first call adds one item and a
    // second call adds none.
    void addFilesFromDialog() override {
        for (const std::string& file : dialogAnswer)
            list_.addItem(file);
        dialogAnswer.clear();
    }
    void removeCurrentFile() override {}
    void clearFileList() override {}
    // A test fills this before the movie's addfile command arrives.
    std::vector<std::string> dialogAnswer;

private:
    window::ListControl& list_;
};

class QtConversion : public ::testing::Test, public kestrova::test::StartupHarness {
protected:
    // The order matters: the movie and the skin are written into programFolder before general.main
    // loads them, and the form is attached before main runs. The WAV options and the MP3 quality
    // are set afterwards, so every test starts from the same choices.
    void SetUp() override {
        isolateUserFolders();
        std::filesystem::create_directory(programFolder);
        std::filesystem::copy_file(std::string(TEST_MOVIES) + "/conversion.qml",
                                   programFolder / "mp3towav.swf");
        kestrova::test::writeFile(
            programFolder / "mask.skn",
            "kestrova-skin 1\nwindow Main\n  shape roundrect 0 0 580 455 14\n");
        general.attachMainForm(form);
        general.main({});
        // A null root means the movie failed to load; the failure message joins its load errors,
        // one per line.
        ASSERT_NE(root(), nullptr) << window.flash().loadErrors().join("\n").toStdString();
        // With decode-to-CD and normalising off, a WAV output keeps the rate and channels of its
        // input, which the mixed-list test expects.
        general.settings().wavDecodeToCD = false;
        general.settings().wavNormalize = false;
        chooseCdQualityMp3(window.flash(), form);
        // Clears what startup and the quality choice logged, so a test's log holds only its own
        // run.
        root()->setProperty("log", QVariantList{});
    }

    QObject* root() { return window.flash().movieRoot(); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    void add(const std::string& path) { window.lstFiles().addItem(path); }
    // Sends a command to the movie's send function with an empty argument, as a button would.
    // Tests check results as soon as this returns, so a whole run, with its yields, happens inside
    // this call.
    void press(const char* command) {
        QMetaObject::invokeMethod(root(), "send", Q_ARG(QVariant, command), Q_ARG(QVariant, ""));
    }
    // Registers a rule in the movie: once variable is set to value, it sends the commands. This is
    // how a cancel, quit or addfile arrives in the middle of a run while the run yields to events.
    // For example, when("_root._root.currFPV", "25", {"cancel"}) cancels at a quarter of the file.
    void when(const char* variable, const char* value, const QStringList& commands) {
        QMetaObject::invokeMethod(root(), "when", Q_ARG(QVariant, variable), Q_ARG(QVariant, value),
                                  Q_ARG(QVariant, commands));
    }
    // A log set from script can come back as a QJSValue. It is turned into a plain variant first,
    // so toStringList can read its entries.
    QStringList log() {
        QVariant value = root()->property("log");
        if (value.metaType() == QMetaType::fromType<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        return value.toStringList();
    }
    // Each log entry reads "name=value". This returns the values for one name, in the order they
    // were set. For the entry "_root.conversionComplete=1", mid skips the name and its '=' and
    // yields "1".
    QStringList logOf(const QString& variable) {
        QStringList values;
        for (const QString& entry : log())
            if (entry.startsWith(variable + "="))
                values << entry.mid(variable.size() + 1);
        return values;
    }
    // After a run ends or is cancelled, the run is idle and both progress bars are hidden.
    void expectIdleAndHidden() {
        EXPECT_TRUE(run.idle());
        EXPECT_FALSE(window.Pro().isVisible());
        EXPECT_FALSE(window.ProAll().isVisible());
    }

    // Members are built in declaration order, and each later one takes references to earlier ones.
    // run uses codecs; fileList and queueWindow use the window's controls; queue uses run,
    // queueWindow and events; form uses nearly all of them. Reordering them would hand out
    // references to objects not yet built.
    ScriptedCodecs codecs;
    qt::QtMainWindow window{QString::fromStdString((dir / "runtime").string())};
    conversion::RunState run{codecs};
    ScriptedFileList fileList{window.lstFiles()};
    kestrova::test::UnusedOutputFolder outputFolder;
    window::QueueWindow queueWindow{window.lstFiles(), window.flash(), window.Pro(),
                                    window.ProAll()};
    qt::QtEventLoop events;
    conversion::ConversionQueue queue{run, queueWindow, messages, events, general.settings()};
    window::frmMain form{
        general,  {window, window.flash(), window.Pro(), window.ProAll(), window.lstFiles()},
        run,      {fileList, outputFolder, queue},
        messages, process,
        {1, 0, 0}};
};

// With no items, the summary is three zeros and completion follows it directly, with nothing set
// in between.
TEST_F(QtConversion, AnEmptyListCompletesAtOnce) {
    press("startconversion");
    EXPECT_EQ(log(),
              (QStringList{"_root.mainData.runSummary=0 0 0", "_root.conversionComplete=1"}));
    expectIdleAndHidden();
}

struct Expected {
    std::string output;
    std::string codec;
    int rate;
    std::int64_t frames; // of the input, as FFmpeg decodes it
    int channels;
};

TEST_F(QtConversion, AMixedListConvertsInOrderToTheRightOutputs) {
    std::vector<Expected> expected;
    // A WAV input gives an MP3 output, named by replacing what follows the last dot. The output
    // always has two channels at 44100, even from a mono input: "mono8.WAV" gives "mono8.mp3" with
    // 2 channels.
    const auto wav = [&](const std::string& name, int channels, int format) {
        add(makeWav(dir / name, 30000, channels, 44100, SF_FORMAT_WAV | format));
        expected.push_back(
            {file(name.substr(0, name.rfind('.')) + ".mp3"), "mp3", 44100, 30000, 2});
    };
    // An MPEG input gives a WAV output. Its expected length comes from FFmpeg's own decoding of
    // the input, not from the frame count the input was made with.
    const auto mpeg = [&](const std::string& name, int channels, int rate,
                          const std::string& options) {
        add(makeWithFfmpeg(dir / name, 40000, channels, rate, options));
        // The WAVs keep their inputs' format, channels included.
        expected.push_back({file(name.substr(0, name.rfind('.')) + ".wav"), "pcm_s16le", rate,
                            decodeWithFfmpeg(file(name)).frames(), channels});
    };
    wav("stereo16.wav", 2, SF_FORMAT_PCM_16);
    wav("mono8.WAV", 1, SF_FORMAT_PCM_U8);
    // No file is made here, so this item raises the first of the two messages; the corrupt input
    // below raises the second.
    add(file("missing.mp3"));
    wav("float.Wav", 2, SF_FORMAT_FLOAT);
    mpeg("song.mp3", 2, 44100, "-c:a libmp3lame -b:a 128k");
    add(makeCorrupt(dir / "corrupt.mp3"));
    mpeg("voice.MP3", 1, 22050, "-c:a libmp3lame -b:a 48k");
    mpeg("layer2.mp2", 2, 48000, "-c:a mp2 -b:a 192k");
    mpeg("program.mpg", 2, 44100, "-c:a mp2 -b:a 192k -f mpeg");
    // This name has no extension, so the lambdas' rfind split does not apply and the expected
    // entry is written by hand. The 24-bit input still gives 16-bit PCM in "pcm24.wav".
    add(makeWav(dir / "pcm24", 30000, 2, 44100, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24));
    expected.push_back({file("pcm24.wav"), "pcm_s16le", 44100, 30000, 2});

    press("startconversion");

    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "This file " + file("missing.mp3") + " can't found ");
    EXPECT_EQ(messages.shown[1].text.rfind("Erro No", 0), 0u);
    EXPECT_NE(messages.shown[1].text.find("corrupt.mp3"), std::string::npos);
    EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    // The list has ten items, so 11 is one past the last: every item was visited, including the
    // two that failed.
    EXPECT_EQ(run.currentItem(), 11);
    expectIdleAndHidden();

    // Starting at the earliest time lets the first output pass. After that, each output's write
    // time must not come before the previous one.
    auto previous = std::filesystem::file_time_type::min();
    Decoded voice;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.output);
        ASSERT_TRUE(std::filesystem::exists(e.output));
        const Decoded out = decodeWithFfmpeg(e.output);
        if (e.output == file("voice.wav"))
            voice = out;
        EXPECT_EQ(out.codec, e.codec);
        EXPECT_EQ(out.rate, e.rate);
        EXPECT_EQ(out.channels, e.channels);
        EXPECT_EQ(out.frames(), e.frames);
        // In the list's order.
        const auto written = std::filesystem::last_write_time(e.output);
        EXPECT_GE(written, previous);
        previous = written;
    }
    // Items that failed leave no output behind.
    EXPECT_FALSE(std::filesystem::exists(file("corrupt.wav")));
    EXPECT_FALSE(std::filesystem::exists(file("missing.wav")));
    // A one-channel MP3 gives a one-channel WAV of the same length.
    EXPECT_EQ(voice.channels, 1);
}

// Cancel while replacing a complete earlier output: the earlier file stays as it was, and no
// unfinished output is left under any name.
TEST_F(QtConversion, CancelFromTheMovieKeepsTheFileItWasReplacingThenStartAgain) {
    // Ten seconds of stereo at 44100 Hz is long enough to be cancelled part way; next.wav must
    // then never be started.
    add(makeWav(dir / "ten.wav", 441000, 2, 44100));
    add(makeWav(dir / "next.wav", 4410, 2, 44100));
    makeWithFfmpeg(dir / "ten.mp3", 44100, 2, 44100, "-c:a libmp3lame -b:a 128k");
    const std::string earlier = kestrova::test::readFile(file("ten.mp3"));
    when("_root._root.currFPV", "25", {"cancel"});
    messages.answers = {Answer::Yes};
    press("startconversion");

    // The file's progress rises in steps of 5 up to 25, where the cancel arrives, and the cancel
    // then resets it to 0.
    EXPECT_EQ(logOf("_root._root.currFPV"), (QStringList{"0", "5", "10", "15", "20", "25", "0"}));
    EXPECT_TRUE(logOf("_root.conversionComplete").isEmpty());
    EXPECT_EQ(run.currentItem(), 1);
    expectIdleAndHidden();
    EXPECT_EQ(kestrova::test::readFile(file("ten.mp3")), earlier);
    EXPECT_FALSE(std::filesystem::exists(file("next.mp3")));
    // ".partial." is the prefix of a claim's temporary, so no half-written output is left under
    // any name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".partial.", 0), 0u) << entry.path();

    // The first run already showed its overwrite question as message 0. Starting again asks only
    // about ten.mp3, because the cancelled next.mp3 was never made.
    messages.answers = {Answer::Yes};
    press("startconversion");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text,
              "This file " + file("ten.mp3") + " exits. Do you want to overwrite it ?");
    EXPECT_EQ(decodeWithFfmpeg(file("ten.mp3")).frames(), 441000);
    EXPECT_EQ(decodeWithFfmpeg(file("next.mp3")).frames(), 4410);
    EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    expectIdleAndHidden();
}

// first.wav is two seconds long. At 50% the movie presses addfile, and the file queued in
// dialogAnswer joins the list of the run that is already going.
TEST_F(QtConversion, AddFileDuringARunJoinsTheSameRun) {
    add(makeWav(dir / "first.wav", 88200, 2, 44100));
    fileList.dialogAnswer = {makeWav(dir / "added.wav", 4410, 2, 44100)};
    when("_root._root.currFPV", "50", {"addfile"});
    press("startconversion");
    EXPECT_EQ(window.lstFiles().count(), 2);
    EXPECT_EQ(decodeWithFfmpeg(file("first.mp3")).frames(), 88200);
    EXPECT_EQ(decodeWithFfmpeg(file("added.mp3")).frames(), 4410);
    // The second item's share: item 2 of 2 starts at 50.
    EXPECT_TRUE(logOf("_root.overAllProgValue").contains("50"));
    EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    expectIdleAndHidden();
}

// A failure before the job's own handling stops the run where it is: busy, both bars shown.
// Cancel from the movie returns the window to idle.
TEST_F(QtConversion, AStoppedRunShowsItsBarsUntilCancel) {
    add(makeWav(dir / "a.wav", 4410, 2, 44100));
    add(makeWav(dir / "b.wav", 4410, 2, 44100));
    // The hook is called with the name of each codec call. Throwing at write.close fails the item
    // outside the job's own handling.
    codecs.failure = [](const std::string& call) {
        if (call == "write.close")
            throw Failure(40001, "Cannot finish 'earlier.mp3': output buffer too small");
    };
    press("startconversion");
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message is built as "Erro No", the number, " occured.\r Error Description ", then the
    // failure's text.
    EXPECT_EQ(messages.shown[0].text, "Erro No40001 occured.\r Error Description Cannot finish "
                                      "'earlier.mp3': output buffer too small");
    EXPECT_FALSE(run.idle());
    EXPECT_TRUE(window.Pro().isVisible());
    EXPECT_TRUE(window.ProAll().isVisible());
    EXPECT_EQ(run.currentItem(), 1);
    EXPECT_FALSE(std::filesystem::exists(file("a.mp3")));

    codecs.failure = nullptr;
    press("startconversion"); // refused while busy
    EXPECT_FALSE(std::filesystem::exists(file("a.mp3")));
    // Cancel is what returns a stopped run to idle and hides both bars.
    press("cancel");
    expectIdleAndHidden();
    press("startconversion");
    EXPECT_TRUE(std::filesystem::exists(file("b.mp3")));
    expectIdleAndHidden();
}

// What lies at an output path decides before anything is written: the input itself under
// another name and anything but a regular file are refused with a message (a Yes to a question
// could otherwise destroy the input, or write into a pipe forever); a link that leads nowhere
// is an existing file and is asked about.
TEST_F(QtConversion, OutputsThatAreNotPlainFilesAreRefusedOrAskedAbout) {
    // Five items, each with a different kind of thing at its output path. The scripted answers
    // follow the list's order: Ok to the input refusal, Ok to the pipe, No to the dangling link,
    // Ok to the folder, and Yes to the plain file.
    add(makeWav(dir / "linked.wav", 4410, 2, 44100));
    // A hard link makes linked.mp3 the input itself under another name, so writing to it would
    // overwrite linked.wav.
    std::filesystem::create_hard_link(file("linked.wav"), file("linked.mp3"));
    add(makeWav(dir / "piped.wav", 4410, 2, 44100));
    // A named pipe blocks a writer until something reads from it.
    ASSERT_EQ(mkfifo(file("piped.mp3").c_str(), 0600), 0);
    add(makeWav(dir / "dangling.wav", 4410, 2, 44100));
    // The target does not exist, so exists() on the link is false, yet the link itself is present.
    std::filesystem::create_symlink(dir / "nowhere.mp3", file("dangling.mp3"));
    add(makeWav(dir / "folder.wav", 4410, 2, 44100));
    std::filesystem::create_directory(file("folder.mp3"));
    add(makeWav(dir / "plain.wav", 4410, 2, 44100));
    kestrova::test::writeFile(file("plain.mp3"), "old");
    const std::string input = kestrova::test::readFile(file("linked.wav"));

    messages.answers = {Answer::Ok, Answer::Ok, Answer::No, Answer::Ok, Answer::Yes};
    press("startconversion");

    ASSERT_EQ(messages.shown.size(), 5u);
    EXPECT_NE(messages.shown[0].text.find("linked.mp3' is the input"), std::string::npos)
        << messages.shown[0].text;
    EXPECT_NE(messages.shown[1].text.find("piped.mp3' is a named pipe"), std::string::npos)
        << messages.shown[1].text;
    EXPECT_EQ(messages.shown[2].text,
              "This file " + file("dangling.mp3") + " exits. Do you want to overwrite it ?");
    EXPECT_NE(messages.shown[3].text.find("folder.mp3' is a folder"), std::string::npos)
        << messages.shown[3].text;
    EXPECT_EQ(messages.shown[4].text,
              "This file " + file("plain.mp3") + " exits. Do you want to overwrite it ?");
    EXPECT_EQ(kestrova::test::readFile(file("linked.wav")), input);
    // The No to the dangling link means its target was never created.
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.mp3"));
    EXPECT_EQ(decodeWithFfmpeg(file("plain.mp3")).frames(), 4410);
    EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    expectIdleAndHidden();
}

// Two items that are each other's outputs: neither is written over, nothing is asked, and each
// message names the output and the item it would have converted.
TEST_F(QtConversion, AnOutputThatIsAnItemOfTheListIsNeverWritten) {
    // a.mp3 converts to a.wav and a.wav converts to a.mp3, so each item is the other's output.
    add(makeWithFfmpeg(dir / "a.mp3", 44100, 2, 44100, "-c:a libmp3lame -b:a 128k"));
    add(makeWav(dir / "a.wav", 4410, 2, 44100));
    const std::string mp3 = kestrova::test::readFile(file("a.mp3"));
    const std::string wav = kestrova::test::readFile(file("a.wav"));
    messages.answers = {Answer::Ok, Answer::Ok};
    press("startconversion");

    ASSERT_EQ(messages.shown.size(), 2u);
    // Each pair lists the output first and then the item that would have written it, in the list's
    // order.
    const std::pair<std::string, std::string> pairs[] = {{"a.wav", "a.mp3"}, {"a.mp3", "a.wav"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& text = messages.shown[i].text;
        EXPECT_NE(text.find("The output '" + file(pairs[i].first) + "' of '" +
                            file(pairs[i].second) + "' is an item of the list"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(kestrova::test::readFile(file("a.mp3")), mp3);
    EXPECT_EQ(kestrova::test::readFile(file("a.wav")), wav);
    EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    expectIdleAndHidden();
}

// Closing the window while a file converts, from the movie's own button or the desktop's.
struct Closing {
    const char* name;
    bool byDesktop; // the desktop's close; else the movie's quit command
    Answer answer;
};
// gtest prints a parameter with this, so failures name the row.
void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class QtConversionClosing : public QtConversion, public ::testing::WithParamInterface<Closing> {};

TEST_P(QtConversionClosing, AsksFirstAndNeverLeavesAnUnfinishedOutput) {
    const Closing& c = GetParam();
    // Before the window closes, the guard asks the form whether it may close, which raises the
    // question during a run.
    window.setCloseGuard([this] { return form.mayClose(); }); // as the program wires it
    add(makeWav(dir / "ten.wav", 441000, 2, 44100));
    QTimer closer;
    // The zero-interval timer fires on each pass of the event loop while the run yields, and
    // closes the window once the log shows 25.
    if (c.byDesktop) {
        // The desktop closes the window once a quarter of the file is written.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (logOf("_root._root.currFPV").contains("25")) {
                closer.stop();
                window.close();
            }
        });
        closer.start(0);
    } else {
        when("_root._root.currFPV", "25", {"quit"});
    }
    messages.answers = {c.answer};
    bool ended = false;
    // A Yes ends the process. The harness raises ProcessEnded with the exit code instead of
    // exiting, so the test can still check what was left on disk.
    try {
        form.onMovieCommand("startconversion", "");
    } catch (const kestrova::test::ProcessEnded& end) {
        ended = true;
        EXPECT_EQ(end.exitCode, 0);
    }

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "A conversion is running. Stop it and quit?");
    // Only a Yes ends the process. After a No, the run goes on to finish the whole file.
    EXPECT_EQ(ended, c.answer == Answer::Yes);
    if (c.answer == Answer::Yes) {
        // Stopped as Cancel stops, then ended: nothing is left under any name.
        EXPECT_FALSE(std::filesystem::exists(file("ten.mp3")));
        EXPECT_TRUE(logOf("_root.conversionComplete").isEmpty());
    } else {
        EXPECT_EQ(decodeWithFfmpeg(file("ten.mp3")).frames(), 441000);
        EXPECT_EQ(logOf("_root.conversionComplete"), QStringList{"1"});
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".partial.", 0), 0u) << entry.path();
}

// The lambda names each instance after its row, for example MovieQuitYes.
INSTANTIATE_TEST_SUITE_P(Run, QtConversionClosing,
                         ::testing::Values(Closing{"MovieQuitYes", false, Answer::Yes},
                                           Closing{"MovieQuitNo", false, Answer::No},
                                           Closing{"DesktopCloseYes", true, Answer::Yes},
                                           Closing{"DesktopCloseNo", true, Answer::No}),
                         [](const auto& row) { return std::string(row.param.name); });

// The application starts on temporary folders and a temporary store, never the user's own.
const kestrova::test::BeforeQApplication isolated{isolateUserFolders};

} // namespace
