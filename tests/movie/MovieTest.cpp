// The real movie in the real window, offscreen: its controls send the commands, the variables
// the program sets change what it shows, every control is reachable by keyboard and named for
// screen readers, a long list stays quick, and screenshots of each state go into the build tree.
//
// The same tests run twice: once at 100% and once, in a second executable, at 200% scaling.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sndfile.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "codec/Mp3Tables.h"
#include "converter/window/frmMain.h"
#include "shared/conversion/FileConversion.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/support/InstallMovie.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowHarness.h"

using namespace kestrova;

namespace {

using Commands = std::vector<std::pair<QString, QString>>;

// Gives the suffix for screenshot file names, so that the 200% executable does not overwrite the
// 100% pictures. The check is a plain text comparison with "1": QT_SCALE_FACTOR=2 gives "-2x" and
// so "movie-list-2x.png", while an unset variable or exactly "1" gives an empty suffix.
QString scaleSuffix() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") && qgetenv("QT_SCALE_FACTOR") != "1"
               ? QStringLiteral("-%1x").arg(QString::fromLatin1(qgetenv("QT_SCALE_FACTOR")))
               : QString();
}

// Builds the '|'-joined path string that the movie reads from _root.mainData.fileString. Each row
// gets a five-digit number, and every third row (i % 3 == 2) is an mp3, the rest wav. For example,
// count 3 gives "…Track 00001 - Evening session.wav|…00002….wav|…00003….mp3". pushList counts rows
// as separators plus one, so callers pass a count of at least one.
QString pathList(int count, const QString& folder = QStringLiteral("/home/ada/Music")) {
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("%1/Track %2 - Evening session.%3")
                     .arg(folder)
                     .arg(i + 1, 5, 10, QChar('0'))
                     .arg(i % 3 == 2 ? "mp3" : "wav");
    return paths.join('|');
}

// The fixture under every movie test. The harness base supplies the objects used throughout
// (window, general, form, programFolder, fileList and others). The methods here drive the movie as
// a user would, through key presses and clicks on the Quick widget, or as the program would,
// through SetVariable. The spy records every fscommand the movie sends.
class MovieWindow : public ::testing::Test, public test::WiredWindowHarness {
public: // the tables of cases below drive the fixture from outside
    // The order matters. The movie is installed before main runs, and the form is attached before
    // main so that main can reach it. The window must be exposed before focus and key events reach
    // it. The spy is made only after all this, so commands sent during start-up are never counted.
    void SetUp() override {
        test::installMovie(programFolder);
        general.attachMainForm(form);
        general.main({});
        // A null root means the movie did not load at all, so the load errors are printed and the
        // test stops here.
        ASSERT_NE(root(), nullptr) << window.flash().loadErrors().join('\n').toStdString();
        // Load errors are still reported when the root did load, since some QML errors leave a
        // partial movie behind.
        EXPECT_TRUE(window.flash().loadErrors().isEmpty())
            << window.flash().loadErrors().join('\n').toStdString();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Keys are always sent to the flash widget, so it must hold focus for them to reach the
        // focused QML item.
        window.flash().setFocus(Qt::OtherFocusReason);
        // Each emission is stored as its argument list, command first and arguments second, which
        // commands() unpacks.
        spy = std::make_unique<QSignalSpy>(root(), SIGNAL(fscommand(QString, QString)));
        settle();
    }

    QObject* root() { return window.flash().movieRoot(); }
    QQuickWindow* scene() { return window.flash().quickWindow(); }

    // Lets bindings, canvases and the widget's own rendering catch up.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(15);
        }
    }

    // Depth-first search of the visual item tree that stops at the first match. The caller must
    // pass found as nullptr, because a non-null found makes every call return at once.
    static void collect(QQuickItem* item, const QString& name, QQuickItem*& found) {
        if (!item || found)
            return;
        if (item->objectName() == name) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }
    // An item of the movie by its objectName, popups included.
    QQuickItem* item(const QString& name) {
        // The QObject search finds ordinary items of the movie. Items that are not QObject
        // descendants of the root, such as popup contents placed in the window's overlay, are then
        // looked for through the scene's visual tree.
        QQuickItem* found = root()->findChild<QQuickItem*>(name);
        if (!found)
            collect(scene()->contentItem(), name, found);
        return found;
    }
    // A missing item yields an invalid QVariant, so a check against it fails instead of crashing,
    // and text() of a missing item is "".
    QVariant prop(const QString& name, const char* property) {
        QQuickItem* found = item(name);
        return found ? found->property(property) : QVariant();
    }
    QString text(const QString& name) { return prop(name, "text").toString(); }
    // Items and popups alike: shown when visible and not faded out.
    bool shown(const QString& name) {
        QObject* found = item(name);
        if (!found)
            found = root()->findChild<QObject*>(name);
        if (found && found->property("opened").isValid()) {
            // A popup fades in and out: wait for it to settle either way.
            (void)QTest::qWaitFor([&] {
                return found->property("opened").toBool() || !found->property("visible").toBool();
            });
            return found->property("opened").toBool();
        }
        // For a plain item, an opacity of 0 counts as hidden even while visible is true, which
        // covers items faded out by a transition.
        return found && found->property("visible").toBool() &&
               found->property("opacity").toDouble() > 0;
    }

    void set(const char* variable, const QString& value) {
        // Sets the variable inside the movie as the program itself would, converted to std::string
        // for the flash interface.
        window.flash().SetVariable(variable, value.toStdString());
    }
    // The joined string is set before the count, the same order the ListRows case uses.
    // pathList(3) has two '|' separators, so the count sent is "3".
    void pushList(const QString& joined) {
        set("_root.mainData.fileString", joined);
        set("_root.mainData.newListUpdate", QString::number(joined.count('|') + 1));
        settle();
    }
    // Clears the spy after switching pages, so that the commands sent by the switch itself
    // (close_options, presetupdated) are not counted by the case that follows.
    void openPage(const QString& tab) {
        press(tab, Qt::Key_Space);
        spy->clear();
    }

    // Gives the control keyboard focus and presses a key on the Quick widget, as a user does.
    void press(const QString& name, Qt::Key key) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus()) << name.toStdString();
        // The key goes to the widget, which delivers it to the scene's active focus item, the
        // target focused just above.
        QTest::keyClick(&window.flash(), key);
        settle();
    }

    // A mouse click in the middle of the control, as a user would make on a disabled one.
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        // Scene coordinates are used as widget coordinates, since the scene fills the flash
        // widget.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window.flash(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    // Turns the spy's recorded argument lists into ordered (command, arguments) pairs, which the
    // cases compare exactly, order included.
    Commands commands() {
        Commands sent;
        for (const QList<QVariant>& call : *spy)
            sent.emplace_back(call.at(0).toString(), call.at(1).toString());
        return sent;
    }
    QStringList commandNames() {
        QStringList names;
        for (const auto& [command, args] : commands())
            names << command;
        return names;
    }

    // The window's face (the skin cuts away the rest), once transitions have ended.
    void screenshot(const QString& name) {
        // The 300 ms wait lets popups and fades finish before the grab, so the picture shows the
        // settled state.
        QTest::qWait(300);
        settle();
        // SCREENSHOT_DIR comes from the build, which puts the pictures in the build tree. The
        // scale suffix keeps the two executables' files apart.
        const QString file =
            QStringLiteral(SCREENSHOT_DIR "/movie-%1%2.png").arg(name, scaleSuffix());
        // Grabs only the 580×455 face of the window. A failed save is reported without stopping
        // the test.
        EXPECT_TRUE(window.grab(QRect(0, 0, 580, 455)).save(file)) << file.toStdString();
    }

    // Starts a run as the Convert button does, then reports progress as the queue does.
    void convertAndReport(int row, int count, int percent) {
        press("convertButton", Qt::Key_Space);
        window.Pro().setVisible(true);
        window.ProAll().setVisible(true);
        // The overall percentage is the finished files plus the fraction of the current file. For
        // row 1 of 3 at 50%, that is 1·100/3 + 50/3 = 33.33 + 16.67 = 50. It is written with 15
        // significant digits.
        const double overall = row * 100.0 / count + percent / double(count);
        set("_root.overAllProgValue", QString::number(overall, 'g', 15));
        set("_root._root.currFPV", QString::number(percent));
        window.Pro().setValue(float(percent));
        window.ProAll().setValue(float(overall));
        settle();
    }

    // Created in SetUp, so it is null before SetUp runs. Cases clear it to count only their own
    // commands.
    std::unique_ptr<QSignalSpy> spy;
};

// ---- Each command comes from the control that should send it --------------------------------

struct CommandCase {
    // The case's test name, so it must be unique and made only of letters and digits.
    const char* label;
    // Runs before the spy is cleared, so the commands it causes are never compared.
    std::function<void(MovieWindow&)> prepare; // state and page before the key press
    const char* control;
    Qt::Key key;
    // The exact commands the key press must send, in order, each with its argument string.
    Commands expected;
    // What the program made of it, or what the movie shows afterwards.
    std::function<void(MovieWindow&)> check;
    // Where this is false, the program is detached before the key press, so "mini" and "quit" do
    // not minimise or end the window under test.
    bool programAnswers = true; // false where the program would end or hide the window
};

// Lets GoogleTest print a case by its label rather than as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

class MovieCommands : public MovieWindow, public ::testing::WithParamInterface<CommandCase> {};

// The prepare step for cases that start from the idle, empty window.
void nothing(MovieWindow&) {}

// Order: prepare, clear the spy, optionally detach the program, press, compare the commands, then
// run the check. The check therefore sees the state the program left after answering.
TEST_P(MovieCommands, TheControlSendsItsCommand) {
    const CommandCase& c = GetParam();
    c.prepare(*this);
    spy->clear();
    if (!c.programAnswers)
        window.flash().setEvents(nullptr); // the spy alone hears it
    press(c.control, c.key);
    EXPECT_EQ(commands(), c.expected);
    if (c.check)
        c.check(*this);
}

// A three-row list, with no row chosen yet.
void list3(MovieWindow& w) {
    w.pushList(pathList(3));
}
// Reads a movie variable back, to see what the movie itself now holds.
QString var(MovieWindow& w, const char* name) {
    return QString::fromStdString(w.window.flash().GetVariable(name));
}

// The cases: each control with the key a user would use on it, the commands it must send and what
// must follow. Space and Return are both used, so that both keys are exercised across the buttons.
const CommandCase commandCases[] = {
    {"Help", nothing, "helpButton", Qt::Key_Space, {{"help", ""}}, nullptr},
    {"About",
     nothing,
     "aboutButton",
     Qt::Key_Return,
     {{"about", ""}},
     [](MovieWindow& w) {
         // The about box is a popup, so shown() waits for it to finish opening.
         EXPECT_TRUE(w.shown("aboutBox"));
         EXPECT_EQ(w.text("versionText"), "Version 1.0.0.0"); // the program's answer
     }},
    {"Minimise", nothing, "minimiseButton", Qt::Key_Space, {{"mini", ""}}, nullptr, false},
    {"Quit", nothing, "quitButton", Qt::Key_Return, {{"quit", ""}}, nullptr, false},
    {"AddFiles", nothing, "addButton", Qt::Key_Space, {{"addfile", ""}}, nullptr},
    {"RemoveSelected",
     [](MovieWindow& w) {
         list3(w);
         w.press("fileList", Qt::Key_Down); // selects the first row
         // The second Down moves to row 1, the row whose index the check expects in currItem.
         w.press("fileList", Qt::Key_Down);
     },
     "removeButton",
     Qt::Key_Space,
     {{"removefile", ""}},
     [](MovieWindow& w) { EXPECT_EQ(var(w, "_root.currItem"), "1"); }},
    {"DeleteKeyInTheList",
     [](MovieWindow& w) {
         list3(w);
         // End chooses the last of three rows, index 2. Delete in the list sends the same
         // removefile command that the Remove button sends.
         w.press("fileList", Qt::Key_End);
     },
     "fileList",
     Qt::Key_Delete,
     {{"removefile", ""}},
     [](MovieWindow& w) { EXPECT_EQ(var(w, "_root.currItem"), "2"); }},
    {"RemoveAll", list3, "clearButton", Qt::Key_Return, {{"removeall", ""}}, nullptr},
    {"Convert",
     list3,
     "convertButton",
     Qt::Key_Return,
     {{"startconversion", ""}},
     [](MovieWindow& w) {
         // While converting, Remove, Clear and the options tabs are off, but Add is not.
         EXPECT_TRUE(w.shown("progressCard"));
         EXPECT_TRUE(w.shown("cancelButton"));
         EXPECT_FALSE(w.prop("removeButton", "enabled").toBool());
         EXPECT_FALSE(w.prop("clearButton", "enabled").toBool());
         EXPECT_TRUE(w.prop("addButton", "enabled").toBool()); // adding goes on
         EXPECT_FALSE(w.prop("mp3Tab", "enabled").toBool());
     }},
    {"Cancel",
     [](MovieWindow& w) {
         list3(w);
         // Puts the run in the middle of the second file (overall 1·100/3 + 40/3 ≈ 46.7) so that
         // Cancel is showing.
         w.convertAndReport(1, 3, 40);
     },
     "cancelButton",
     Qt::Key_Space,
     {{"cancel", ""}},
     [](MovieWindow& w) {
         // After Cancel, the movie returns to the idle state without waiting for the program.
         EXPECT_TRUE(w.shown("convertButton"));
         EXPECT_TRUE(w.prop("mp3Tab", "enabled").toBool());
     }},
    {"CompletionOk",
     [](MovieWindow& w) {
         list3(w);
         // Row 2 of 3 at 100% makes the overall figure exactly 100. The completion flag then
         // brings up the notice with the OK button.
         w.convertAndReport(2, 3, 100);
         w.set("_root.conversionComplete", "1");
     },
     "doneOkButton",
     Qt::Key_Return,
     {{"userpressok", ""}},
     [](MovieWindow& w) { EXPECT_FALSE(w.shown("doneNotice")); }},
    {"OutputInOneFolder",
     [](MovieWindow& w) { w.openPage("outputTab"); },
     "folderRadio",
     Qt::Key_Space,
     {{"mainoption", ""}},
     [](MovieWindow& w) {
         // The settings field and the movie variable must agree, and the variable uses capitalised
         // "False". Browse is enabled once a single folder is chosen.
         EXPECT_FALSE(w.general.settings().mainDecodeInSameFolder);
         EXPECT_EQ(var(w, "_root.mainToSameFolder"), "False");
         EXPECT_TRUE(w.prop("browseButton", "enabled").toBool());
     }},
    {"OutputNextToOriginals",
     [](MovieWindow& w) {
         // Starts from the one-folder choice so that choosing "next to originals" is a change.
         w.set("_root.mainToSameFolder", "False");
         w.openPage("outputTab");
     },
     "sameFolderRadio",
     Qt::Key_Return,
     {{"mainoption", ""}},
     [](MovieWindow& w) { EXPECT_TRUE(w.general.settings().mainDecodeInSameFolder); }},
    {"LeavingOutputPage",
     [](MovieWindow& w) { w.openPage("outputTab"); },
     "wavTab",
     Qt::Key_Space,
     {{"close_options", ""}},
     nullptr},
    {"Browse",
     [](MovieWindow& w) {
         // Browse is disabled while output goes next to the originals, and press() cannot focus a
         // disabled control, so the one-folder choice is set first.
         w.set("_root.mainToSameFolder", "False");
         w.openPage("outputTab");
     },
     "browseButton",
     Qt::Key_Space,
     {{"browse", ""}},
     nullptr},
    {"CdFormat",
     [](MovieWindow& w) {
         // Starts from "original" so that choosing CD format is a change. This variable takes
         // lower-case "true" and "false", unlike mainToSameFolder.
         w.set("_root.wavAsOriginal", "true");
         w.openPage("wavTab");
     },
     "cdFormatRadio",
     Qt::Key_Space,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         EXPECT_TRUE(w.general.settings().wavDecodeToCD);
         EXPECT_EQ(var(w, "_root.wavAsOriginal"), "false");
     }},
    {"OriginalFormat",
     [](MovieWindow& w) { w.openPage("wavTab"); },
     "originalFormatRadio",
     Qt::Key_Space,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) { EXPECT_FALSE(w.general.settings().wavDecodeToCD); }},
    {"NormaliseOff",
     [](MovieWindow& w) { w.openPage("wavTab"); },
     "normaliseSwitch",
     Qt::Key_Space,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         // Turning normalising off must also disable the level slider, which has nothing to set
         // then.
         EXPECT_FALSE(w.general.settings().wavNormalize);
         EXPECT_FALSE(w.prop("levelSlider", "enabled").toBool());
     }},
    {"NormaliseLevel",
     [](MovieWindow& w) { w.openPage("wavTab"); },
     "levelSlider",
     Qt::Key_Left,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         // The checks expect Left to take the level one step down from 100 (the value
         // NormaliseToPeakAgain shows) to 99.
         EXPECT_EQ(w.general.settings().wavNormalizeValue, 99);
         EXPECT_EQ(w.text("levelText"), "99 %");
     }},
    {"NormaliseToLoudness",
     [](MovieWindow& w) { w.openPage("wavTab"); },
     "normaliseCombo",
     Qt::Key_Down,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         // Choosing loudness keeps normalising on, swaps the peak slider for the loudness slider
         // and shows the loudness target in the same text item.
         EXPECT_TRUE(w.general.settings().wavLoudness);
         EXPECT_TRUE(w.general.settings().wavNormalize); // still on, to a loudness now
         EXPECT_TRUE(w.shown("loudnessSlider"));
         EXPECT_FALSE(w.shown("levelSlider"));
         EXPECT_EQ(w.text("levelText"), "-16 LUFS");
     }},
    {"NormaliseToPeakAgain",
     [](MovieWindow& w) {
         // Starts with loudness chosen so that Up goes back to peak. The check expects the level
         // text to show 100 % then.
         w.set("_root.wavLoudness", "true");
         w.openPage("wavTab");
     },
     "normaliseCombo",
     Qt::Key_Up,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         EXPECT_FALSE(w.general.settings().wavLoudness);
         EXPECT_TRUE(w.shown("levelSlider"));
         EXPECT_EQ(w.text("levelText"), "100 %");
     }},
    {"LoudnessTarget",
     [](MovieWindow& w) {
         // The target starts at -16 (see NormaliseToLoudness), so Left gives -17.
         w.set("_root.wavLoudness", "true");
         w.openPage("wavTab");
     },
     "loudnessSlider",
     Qt::Key_Left,
     {{"wavoptionupdated", ""}},
     [](MovieWindow& w) {
         EXPECT_EQ(w.general.settings().wavLoudnessTarget, -17);
         EXPECT_EQ(w.text("levelText"), "-17 LUFS");
     }},
    {"ReplayGainTrack",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "replayGainCombo",
     Qt::Key_Down,
     {{"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) {
         // Every MP3 option change sends both mp3optionupdated and presetupdated with the current
         // preset index, here "0".
         EXPECT_EQ(w.general.settings().mp3ReplayGain, 1);
         EXPECT_EQ(w.prop("replayGainCombo", "displayText").toString(), "Track");
     }},
    {"ReplayGainAlbum",
     [](MovieWindow& w) {
         // Starts at Track (1) so that Down reaches Album (2).
         w.set("_root.mp3ReplayGain", "1");
         w.openPage("mp3Tab");
     },
     "replayGainCombo",
     Qt::Key_Down,
     {{"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) {
         EXPECT_EQ(w.general.settings().mp3ReplayGain, 2);
         EXPECT_EQ(w.prop("replayGainCombo", "displayText").toString(), "Album (by folder)");
     }},
    // The description at start is the writer's before the settings apply: the page asks again.
    {"OpeningTheMp3Page",
     nothing,
     "mp3Tab",
     Qt::Key_Return,
     {{"presetupdated", "0"}},
     [](MovieWindow& w) {
         // Opening the page alone must ask for the description again, since the text shown at
         // start was written before the settings applied.
         EXPECT_TRUE(w.text("presetText").contains("44100 Hz"))
             << w.text("presetText").toStdString();
     }},
    {"Preset",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "presetCombo",
     Qt::Key_Down,
     {{"mp3optionupdated", ""}, {"presetupdated", "1"}},
     [](MovieWindow& w) {
         // Choosing a preset sends its index with presetupdated and disables the bit-rate slider.
         EXPECT_EQ(w.general.settings().mp3PresetType, 1);
         EXPECT_TRUE(w.text("presetText").contains("Medium")) << w.text("presetText").toStdString();
         EXPECT_FALSE(w.prop("bitrateSlider", "enabled").toBool()); // a preset decides
     }},
    {"SamplingRate",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "samplingCombo",
     Qt::Key_Down,
     {{"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) {
         // The description must follow the new sampling rate, as the check on "48000 Hz" shows.
         EXPECT_EQ(w.general.settings().mp3SamplingFreq, 8);
         EXPECT_TRUE(w.text("presetText").contains("48000 Hz"))
             << w.text("presetText").toStdString();
     }},
    {"BitRate",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "bitrateSlider",
     Qt::Key_Right,
     {{"bitrateslider", ""}, {"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) {
         // The slider sends bitrateslider before the other two commands. Its text comes from the
         // program's answer, not from the movie.
         EXPECT_EQ(w.general.settings().mp3BitRateQuality, 10);
         EXPECT_EQ(w.text("bitrateText"), "160 kbit/s"); // the program's answer
     }},
    {"ChannelMode",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "channelCombo",
     Qt::Key_Up,
     {{"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) { EXPECT_EQ(w.general.settings().mp3ChannelMode, 3); }},
    {"EncoderQuality",
     [](MovieWindow& w) { w.openPage("mp3Tab"); },
     "qualitySlider",
     Qt::Key_Right,
     {{"mp3optionupdated", ""}, {"presetupdated", "0"}},
     [](MovieWindow& w) { EXPECT_EQ(w.general.settings().mp3Encoderquality, 9); }},
};

// Each test is named after its case's label, so the labels must be unique and usable as GoogleTest
// names.
INSTANTIATE_TEST_SUITE_P(Controls, MovieCommands, ::testing::ValuesIn(commandCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Commands the program would refuse are not offered at all.
TEST_F(MovieWindow, GuardedControlsAreOffOutsideTheirState) {
    // With an empty list, Convert, Remove and Clear start disabled and Cancel is hidden.
    EXPECT_FALSE(prop("convertButton", "enabled").toBool()); // nothing to convert
    EXPECT_FALSE(prop("removeButton", "enabled").toBool());
    EXPECT_FALSE(prop("clearButton", "enabled").toBool());
    EXPECT_FALSE(shown("cancelButton"));
    // Mouse clicks rather than key presses, because the disabled buttons cannot take focus. Not
    // one of them may send a command.
    click("convertButton");
    click("clearButton");
    click("removeButton");
    EXPECT_TRUE(commands().empty());

    pushList(pathList(2));
    // A list alone is not enough to enable Remove: a row must also be chosen.
    EXPECT_FALSE(prop("removeButton", "enabled").toBool()); // no row chosen yet
    // Options pages stay shut while converting: the native bars lie over the list page.
    press("convertButton", Qt::Key_Space);
    // A click on the Output tab during a run must leave the files page in place.
    click("outputTab");
    EXPECT_TRUE(shown("filesPage"));
    EXPECT_FALSE(shown("outputPage"));
    // Only the conversion start is recorded; the tab click sent nothing.
    EXPECT_EQ(commandNames(), QStringList{"startconversion"});
}

// The Output page's switch names the files: it shows the template, and under it the name the
// program renders for the list's first file, or why the template is refused, with Convert off
// while it is.
TEST_F(MovieWindow, NamingTheFilesShowsTheTemplateAndTheFirstFilesName) {
    openPage("outputTab");
    // Both the template field and its preview stay hidden until the switch turns naming on.
    EXPECT_FALSE(shown("templateField"));
    EXPECT_FALSE(shown("namePreviewText"));
    press("nameSwitch", Qt::Key_Space);
    EXPECT_EQ(commandNames(), QStringList{"nameoption"});
    EXPECT_TRUE(general.settings().mainNameFiles);
    ASSERT_TRUE(shown("templateField"));
    // The default template, and the preview's message while the list is empty.
    EXPECT_EQ(text("templateField"), "{albumartist|artist}/{album}/{track:02} {title}");
    EXPECT_EQ(text("namePreviewText"), "Add a file to see an example");

    // The field is reached by Tab and named; Tab goes on past it.
    bool reached = false;
    // At most 12 Tabs, stopping as soon as the field holds focus.
    for (int i = 0; i < 12 && !reached; ++i) {
        QTest::keyClick(&window.flash(), Qt::Key_Tab);
        reached = scene()->activeFocusItem() == item("templateField");
    }
    EXPECT_TRUE(reached);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item("templateField"));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Name template");
    // The field must read as an editable text to a screen reader, not just as a named item.
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);

    // Files go into the program's own list, and the preview is rendered from the first of them.
    // Fields the file cannot supply show as "Unknown …", and the output name ends in .mp3.
    fileList.addFileArray({"/home/ada/Music/Evening.wav", "/home/ada/Music/Late.mp3"});
    settle();
    EXPECT_EQ(text("namePreviewText"), "Unknown Artist/Unknown Album/Evening.mp3");

    // Typed over, the template names the first file anew at every key.
    item("templateField")->forceActiveFocus(Qt::TabFocusReason);
    // Ctrl+A selects the whole template, so the typed text replaces it.
    QTest::keyClick(&window.flash(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&window.flash(), "{name} ({title})");
    settle();
    // For "Evening.wav", {name} and {title} both give "Evening", and the typed template is stored
    // in the settings as it stands.
    EXPECT_EQ(text("namePreviewText"), "Evening (Evening).mp3");
    EXPECT_EQ(general.settings().mainNameTemplate, "{name} ({title})");
    EXPECT_TRUE(prop("convertButton", "enabled").toBool());
    screenshot("output-names");

    // Appending an unknown field makes the template invalid. The preview then says why, and
    // Convert turns off.
    QTest::keyClicks(&window.flash(), "/{nope}");
    settle();
    EXPECT_NE(text("namePreviewText").indexOf("unknown field"), -1)
        << text("namePreviewText").toStdString();
    EXPECT_FALSE(prop("convertButton", "enabled").toBool());
    screenshot("output-names-refused");
    spy->clear();
    // Tries both a mouse click and a direct call of the movie's startConversion. Neither may send
    // the command, so the refusal holds beyond the button's enabled state.
    click("convertButton");
    QMetaObject::invokeMethod(root(), "startConversion");
    settle();
    EXPECT_FALSE(commandNames().contains("startconversion"));

    // Off again, the refusal stands in the way of nothing.
    press("nameSwitch", Qt::Key_Space);
    EXPECT_FALSE(general.settings().mainNameFiles);
    EXPECT_FALSE(shown("templateField"));
    EXPECT_TRUE(prop("convertButton", "enabled").toBool());
}

TEST_F(MovieWindow, PressOnTheTitleAreaMovesTheWindow) {
    // The program is detached, so the drag command does not move the real window during the test.
    window.flash().setEvents(nullptr);
    // Window (260,20) is the movie's (347,25): the title text, not a button.
    QTest::mousePress(&window.flash(), Qt::LeftButton, {}, QPoint(260 + 87, 20 + 5));
    QTest::mouseRelease(&window.flash(), Qt::LeftButton, {}, QPoint(260 + 87, 20 + 5));
    // A press and release on the title text counts as a drag, with no click command.
    EXPECT_EQ(commandNames(), QStringList{"drag"});
    spy->clear();
    QTest::mouseClick(&window.flash(), Qt::LeftButton, {}, QPoint(400 + 87, 300 + 5)); // the list
    // The same gesture over the list sends nothing, so only the title area starts a drag.
    EXPECT_TRUE(commands().empty());
}

// ---- Each variable the program sets changes what the movie shows ----------------------------

struct VariableCase {
    // Cases for the program-to-movie direction: variables set as the program sets them, then one
    // property read back.
    const char* label;
    // The page is opened before the variables are set, so a page switch does not disturb the
    // values read.
    const char* page; // tab to open first, or nullptr
    // Set in this order; order matters, for example, where a file string must come before its
    // count.
    std::vector<std::pair<const char*, const char*>> variables;
    // The objectName of the item whose property is read.
    const char* shownBy;
    const char* property;
    // Compared to the property as a QVariant, so each expected value is written in the type of
    // that property (int, bool, double or string).
    QVariant expected;
};

// Lets GoogleTest print the case by its label.
void PrintTo(const VariableCase& c, std::ostream* os) {
    *os << c.label;
}

class MovieVariables : public MovieWindow, public ::testing::WithParamInterface<VariableCase> {};

// Opens the page, sets each variable in order, settles once, then reads one property.
TEST_P(MovieVariables, TheMovieShowsWhatTheProgramSets) {
    const VariableCase& c = GetParam();
    if (c.page)
        openPage(c.page);
    for (const auto& [name, value] : c.variables)
        set(name, value);
    settle();
    EXPECT_EQ(prop(c.shownBy, c.property), c.expected);
}

// Each row pairs variables with one visible outcome. BitRateFromPosition checks a value the
// program supplies in answer to the movie's request, not one the movie computes.
const VariableCase variableCases[] = {
    {"ListRows",
     nullptr,
     {{"_root.mainData.fileString", "/a/one.wav|/b/two.mp3|/c/three.mp2"},
      {"_root.mainData.newListUpdate", "3"}},
     "fileList",
     "count",
     3},
    {"ListBadge",
     nullptr,
     {{"_root.mainData.fileString", "/a/one.wav|/b/two.mp3"},
      {"_root.mainData.newListUpdate", "2"}},
     "filesTab",
     "badge",
     "2"},
    {"ListCleared",
     nullptr,
     {{"_root.mainData.fileString", "/a/one.wav"},
      {"_root.mainData.newListUpdate", "1"},
      {"_root.mainData.clearList", "true"}},
     "fileList",
     "count",
     0},
    {"InvitationWhenEmpty",
     nullptr,
     {{"_root.mainData.clearList", "true"}},
     "invitation",
     "visible",
     true},
    {"OutputFolder",
     "outputTab",
     {{"_root.mainOutPath", "/srv/exports"}},
     "outputFolderText",
     "text",
     "/srv/exports"},
    {"OneFolderChosen",
     "outputTab",
     {{"_root.mainToSameFolder", "False"}},
     "folderRadio",
     "checked",
     true},
    {"NextToOriginals",
     "outputTab",
     {{"_root.mainToSameFolder", "True"}},
     "sameFolderRadio",
     "checked",
     true},
    {"OriginalWavFormat",
     "wavTab",
     {{"_root.wavAsOriginal", "true"}},
     "originalFormatRadio",
     "checked",
     true},
    {"CdWavFormat", "wavTab", {{"_root.wavAsOriginal", "false"}}, "cdFormatRadio", "checked", true},
    {"NormaliseOff",
     "wavTab",
     {{"_root.wavNormalize", "false"}},
     "normaliseSwitch",
     "checked",
     false},
    {"NormaliseLevel", "wavTab", {{"_root.wavNormalizeValue", "75"}}, "levelText", "text", "75 %"},
    {"LoudnessChosen",
     "wavTab",
     {{"_root.wavLoudness", "true"}},
     "normaliseCombo",
     "displayText",
     "Loudness"},
    {"LoudnessTargetText",
     "wavTab",
     {{"_root.wavLoudness", "true"}, {"_root.wavLoudnessTarget", "-23"}},
     "levelText",
     "text",
     "-23 LUFS"},
    {"LoudnessTargetSlider",
     "wavTab",
     {{"_root.wavLoudness", "true"}, {"_root.wavLoudnessTarget", "-9"}},
     "loudnessSlider",
     "value",
     -9.0},
    {"ReplayGainOff",
     "mp3Tab",
     {{"_root.mp3ReplayGain", "0"}},
     "replayGainCombo",
     "displayText",
     "Off"},
    {"ReplayGainAlbumChosen",
     "mp3Tab",
     {{"_root.mp3ReplayGain", "2"}},
     "replayGainCombo",
     "displayText",
     "Album (by folder)"},
    {"BitRateText",
     "mp3Tab",
     {{"_root.mainData.mp3Setting.noneOption.bitrate.currCounter", "160"}},
     "bitrateText",
     "text",
     "160 kbit/s"},
    {"BitRateFromPosition",
     "mp3Tab",
     {{"_root.mp3CurrentBitrate", "14"}},
     "bitrateText",
     "text",
     "320 kbit/s"}, // the movie asks, the program answers
    {"PresetText",
     "mp3Tab",
     {{"_root.mp3PresetText", "Extreme (VBR, about 245 kbit/s)"}},
     "presetText",
     "text",
     "The encoder will write: Extreme (VBR, about 245 kbit/s)"},
    {"PresetChoice", "mp3Tab", {{"_root.mp3Preset", "4"}}, "presetCombo", "displayText", "Insane"},
    {"SamplingChoice",
     "mp3Tab",
     {{"_root.mp3Sampling", "8"}},
     "samplingCombo",
     "displayText",
     "48 kHz"},
    {"ChannelChoice",
     "mp3Tab",
     {{"_root.mp3ChannelMode", "0"}},
     "channelCombo",
     "displayText",
     "Mono"},
    {"ChannelDefault",
     "mp3Tab",
     {{"_root.mp3ChannelMode", "100"}},
     "channelCombo",
     "displayText",
     "Encoder's choice"},
    {"QualityChoice",
     "mp3Tab",
     {{"_root.mp3EncoderQuality", "3"}},
     "qualityText",
     "text",
     "3  ·  fast"},
};

INSTANTIATE_TEST_SUITE_P(Variables, MovieVariables, ::testing::ValuesIn(variableCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The rows' states, top to bottom.
QStringList rowStates(QQuickItem* item) {
    QStringList states;
    if (!item)
        return states;
    if (item->objectName() == "rowState")
        states << item->property("text").toString();
    QList<QQuickItem*> children = item->childItems();
    std::sort(children.begin(), children.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    for (QQuickItem* child : children)
        states << rowStates(child);
    return states;
}

// Tests the progress card with the native bars showing, then the phase text, the row states and
// the completion notice.
TEST_F(MovieWindow, ProgressAndCompletionShowAroundTheNativeBars) {
    pushList(QStringLiteral("/m/first.wav|/m/second.mp3|/m/third.wav"));
    // Overall 1·100/3 + 50/3 = 50, so both percentages read "50 %". Row 1 is the second of three
    // files.
    convertAndReport(1, 3, 50); // the second of three files, half done
    EXPECT_TRUE(shown("progressCard"));
    EXPECT_EQ(text("currentPercent"), "50 %");
    EXPECT_EQ(text("overallPercent"), "50 %");
    EXPECT_EQ(text("currentFileName"), "second.mp3");
    EXPECT_EQ(text("fileOfFiles"), "2 of 3");

    set("_root.overAllProgValue", "16.6666666666667");
    set("_root._root.currFPV", "50");
    settle();
    // An overall of 16.67 reads "16 %", truncated rather than rounded. The current file changes
    // back to the first even though only the overall value changed.
    EXPECT_EQ(text("overallPercent"), "16 %");
    EXPECT_EQ(text("currentFileName"), "first.wav");

    // No caption of the progress card lies under a native bar.
    for (const char* name :
         {"currentFileName", "currentPercent", "fileOfFiles", "overallPercent"}) {
        QQuickItem* caption = item(name);
        ASSERT_NE(caption, nullptr);
        // Caption rectangles are mapped into the scene, then shifted by the widget's position into
        // window coordinates, where the native bars' geometry lies.
        const QRectF inMovie =
            caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()));
        const QRect inWindow = inMovie.translated(window.flash().pos()).toAlignedRect();
        EXPECT_FALSE(inWindow.intersects(window.Pro().geometry())) << name;
        EXPECT_FALSE(inWindow.intersects(window.ProAll().geometry())) << name;
    }

    // A first pass over the file shows as such, then the conversion again.
    EXPECT_EQ(text("phaseText"), "Converting");
    set("_root.mainData.filePhase", "measuring");
    settle();
    // Only the current row shows the phase. The other rows show what they become: second.mp3
    // becomes WAV, third.wav becomes MP3.
    EXPECT_EQ(text("phaseText"), "Measuring");
    EXPECT_EQ(rowStates(item("fileList")), (QStringList{"Measuring", "WAV", "MP3"}));
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(item("progressCard"));
    ASSERT_NE(card, nullptr);
    // A screen reader hears the phase first in the card's description.
    EXPECT_TRUE(card->text(QAccessible::Description).startsWith("Measuring"))
        << card->text(QAccessible::Description).toStdString();
    set("_root.mainData.filePhase", "converting");
    settle();
    EXPECT_EQ(text("phaseText"), "Converting");
    EXPECT_EQ(rowStates(item("fileList")), (QStringList{"Converting", "WAV", "MP3"}));

    set("_root.conversionComplete", "1");
    settle();
    // The notice counts the files, and OK takes focus so that Enter acknowledges it. Convert is
    // shown again.
    EXPECT_TRUE(shown("doneNotice"));
    EXPECT_TRUE(text("doneText").contains("3 files")) << text("doneText").toStdString();
    EXPECT_TRUE(item("doneOkButton")->hasActiveFocus()); // Enter acknowledges it
    EXPECT_TRUE(shown("convertButton"));
}

// Where the completion notice breaks its lines: laid out as the notice lays out its text (font,
// width, wrap mode), checked against the notice's own line count.
QStringList noticeLines(QQuickItem* text) {
    // Lays out the notice's text with the same font, wrap mode and width the item uses, and
    // returns each line's slice of the text. The wrapMode number is cast straight to QTextOption's
    // enum, and the caller's line-count check confirms that the layout agrees with the item.
    const QString shown = text->property("text").toString();
    QTextLayout layout(shown, text->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapMode(text->property("wrapMode").toInt()));
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the item's full width, as in the item's own layout.
        line.setLineWidth(text->width());
        lines << shown.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// A path in the completion notice is broken only where it must be: one that fits on a line is
// never split after a slash or at a space, a longer one fills its lines; a screen reader reads
// the path as it is.
TEST_F(MovieWindow, TheNoticeBreaksAPathOnlyWhereItMust) {
    // One path short enough to fit on a line, and one that cannot fit, so that both rules are
    // exercised.
    const QString fits = QStringLiteral("/home/ada/Music/Evening sessions 2026");
    const QString tooLong = QStringLiteral(
        "/home/ada/Music/Converted albums/Evening sessions/The long winter/Live at the hall/"
        "Second night/Encore and everything after it");
    for (const QString& path : {fits, tooLong}) {
        // Set directly on the root rather than through SetVariable. The notice reads the folder
        // from these properties.
        root()->setProperty("mainToSameFolder", "False");
        root()->setProperty("mainOutPath", path);
        set("_root.mainData.runSummary", "2 0 0");
        set("_root.conversionComplete", "1");
        settle();
        ASSERT_TRUE(shown("doneNotice"));
        QQuickItem* notice = item("doneText");
        ASSERT_NE(notice, nullptr);
        const QStringList lines = noticeLines(notice);
        ASSERT_EQ(lines.size(), notice->property("lineCount").toInt()) << "not laid out alike";
        // The lines as read: without the marks that steer the breaking.
        QStringList read;
        // Removes word joiners (U+2060) and zero-width spaces (U+200B), and turns no-break spaces
        // into plain spaces. What is left is the text as read, so the path can be found in it.
        for (QString line : lines)
            read << line.remove(QChar(0x2060)).remove(QChar(0x200B)).replace(QChar(0xA0), ' ');
        const QString joined = read.join(QString());
        // The path's span [start, end) in the joined text, used to tell breaks inside the path
        // from breaks around it.
        const qsizetype start = joined.indexOf(path), end = start + path.size();
        ASSERT_GE(start, 0) << joined.toStdString();
        const QFontMetricsF metrics(notice->property("font").value<QFont>());
        qsizetype at = 0;
        for (int i = 0; i + 1 < read.size(); ++i) {
            at += read[i].size();
            // The end of line i lies at offset at. Breaks before the path or at or after its end
            // are not this test's concern.
            if (at <= start || at >= end)
                continue;
            // A break inside the path: after a slash, where the next folder name did not fit.
            EXPECT_TRUE(path != fits) << "split although it fits a line:\n"
                                      << read.join('\n').toStdString();
            // A break inside the path must fall just after a slash.
            EXPECT_EQ(joined[at - 1], QChar('/')) << read.join('\n').toStdString();
            qsizetype next = joined.indexOf('/', at);
            // The next piece runs to the next slash, slash included, or to the end of the path.
            // For example, after a break at "…/Converted albums/", the piece is "Evening
            // sessions/".
            next = next < 0 || next >= end ? end : next + 1;
            // The line plus the next piece must be wider than the notice. Otherwise the break came
            // too early, while the piece still had room.
            EXPECT_GT(metrics.horizontalAdvance(read[i] + joined.mid(at, next - at)),
                      notice->width())
                << "line " << i << " had room for more:\n"
                << read.join('\n').toStdString();
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
        ASSERT_NE(accessible, nullptr);
        // The accessible name must hold the path unbroken, without the steering marks.
        EXPECT_TRUE(accessible->text(QAccessible::Name).contains(path))
            << accessible->text(QAccessible::Name).toStdString();
        // Dismisses the notice, so that the next path's completion shows it afresh.
        press("doneOkButton", Qt::Key_Space);
    }
}

// A run with a failure and a skip: the notice counts each outcome and looks like a warning, and
// each row keeps how it ended, with the reason, until the list changes.
TEST_F(MovieWindow, TheNoticeCountsTheOutcomesAndEachRowKeepsItsOwn) {
    // In the program's list too: acknowledging the notice pushes the list again.
    for (const char* path : {"/m/first.wav", "/m/second.mp3", "/m/third.wav"})
        window.lstFiles().addItem(path);
    // The movie's list, set to the same three rows as the program's list.
    pushList(QStringLiteral("/m/first.wav|/m/second.mp3|/m/third.wav"));
    // Starts a run at its very beginning: row 0 at 0%.
    convertAndReport(0, 3, 0);
    set("_root.mainData.itemOutcome", "0|done|");
    set("_root.mainData.itemOutcome", "1|skipped|The output '/m/second.wav' exists and was kept");
    set("_root.mainData.itemOutcome", "2|failed|Cannot open '/m/third.wav': a|b");
    set("_root.mainData.runSummary", "1 1 1");
    set("_root.conversionComplete", "1");
    // The bars are hidden as at the end of a real run, before the notice is checked.
    window.Pro().setVisible(false);
    window.ProAll().setVisible(false);
    settle();

    ASSERT_TRUE(shown("doneNotice"));
    // The notice is a popup, so its heading is read through findChild rather than item().
    EXPECT_EQ(root()->findChild<QObject*>("doneNotice")->property("heading").toString(),
              "Finished, with failures");
    // The counts come from runSummary "1 1 1", read in the order converted, skipped, failed.
    EXPECT_TRUE(text("doneText").startsWith("3 files processed: 1 converted, 1 skipped, 1 failed."))
        << text("doneText").toStdString();
    press("doneOkButton", Qt::Key_Space);
    QQuickItem* list = item("fileList");
    ASSERT_NE(list, nullptr);
    // After acknowledging, each row keeps how it ended, in list order.
    EXPECT_EQ(rowStates(list), (QStringList{"Done", "Skipped", "Failed"}));
    // Why a row was not converted, as a screen reader reads the row.
    QStringList why;
    // Collects the accessible description of every item whose "ended" property is set. Everything
    // after the second '|' of an itemOutcome is the reason, "a|b" included, as the expected text
    // shows.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
        if (!at->property("ended").toString().isEmpty()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(at);
            why << (accessible ? accessible->text(QAccessible::Description) : QString());
        }
        for (QQuickItem* child : at->childItems())
            visit(child);
    };
    visit(list);
    // Sorted, so the order in which the tree is walked does not matter.
    why.sort();
    EXPECT_EQ(why, (QStringList{"converted", "failed: Cannot open '/m/third.wav': a|b",
                                "skipped: The output '/m/second.wav' exists and was kept"}));

    // The list changes: the outcomes go, the rows say again what each becomes.
    pushList(QStringLiteral("/m/first.wav|/m/second.mp3|/m/third.wav|/m/fourth.mp3"));
    // A new list drops the outcomes, and each row shows its target format again: wav files become
    // MP3 and mp3 files become WAV.
    EXPECT_EQ(rowStates(list), (QStringList{"MP3", "WAV", "MP3", "WAV"}));
}

// The bit-rate slider at each sampling rate: it offers only the bit rates MPEG audio has at that
// rate, and what it says at either end is what the writer writes.
class MovieBitrates : public MovieWindow, public ::testing::WithParamInterface<int> {
public:
    // The kbit/s of the frames of a short MP3 written with the options in force.
    int written() {
        // Writes a short stereo 16-bit tone at 44100 Hz to a WAV file, then converts it with the
        // reader and writer in force, so that the current settings decide the MP3.
        const std::string in = (dir / "tone.wav").string(), out = (dir / "tone.mp3").string();
        codec::test::writeSoundFile(in, codec::test::tones(22050, 2, 44100), 2, 44100,
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // An observer that reports nothing and never asks the copy to stop.
        struct Quiet final : conversion::CopyObserver {
            void blockWritten(int) override {}
            bool stopRequested() override { return false; }
        } quiet;
        EXPECT_EQ(conversion::convertFile(run.reader(), run.writer(), conversion::JobKind::WavToMp3,
                                          in, out, {}, quiet),
                  conversion::CopyEnd::Finished);
        const auto frames = codec::test::mp3Frames(out);
        // The rate of the middle frame, away from the first and last. For 40 frames that is
        // frames[20]; two frames or fewer give 0, which matches no slider text.
        return frames.size() > 2 ? frames[frames.size() / 2].kbps : 0;
    }
};

TEST_P(MovieBitrates, TheSliderOffersWhatTheRateAllowsAndSaysWhatIsWritten) {
    // The parameter is an index into samplingFrequencies. The slider's from and to are indexes
    // into bitrates.
    const int sampling = GetParam();
    const auto range = codec::mp3::allowedBitrates(codec::mp3::samplingFrequencies[sampling]);
    // Custom settings (preset 0), so that the slider is enabled. The program is told directly
    // through onMovieCommand, with no key presses.
    root()->setProperty("mp3Preset", "0");
    root()->setProperty("mp3Sampling", QString::number(sampling));
    form.onMovieCommand("mp3optionupdated", "");
    settle();
    const int from = prop("bitrateSlider", "from").toInt(),
              to = prop("bitrateSlider", "to").toInt();
    // The slider's ends must be the lowest and highest bit rates allowed at this sampling rate.
    EXPECT_EQ(codec::mp3::bitrates[from], range.lowest);
    EXPECT_EQ(codec::mp3::bitrates[to], range.highest);

    // At each end, the text the slider shows must match the kbit/s actually found in the written
    // frames.
    for (const int position : {from, to}) {
        root()->setProperty("mp3CurrentBitrate", QString::number(position));
        form.onMovieCommand("bitrateslider", "");
        form.onMovieCommand("mp3optionupdated", "");
        settle();
        EXPECT_EQ(text("bitrateText"), QString::number(written()) + " kbit/s");
    }

    // A stored position the rate does not allow (the first run at another rate, say) stays
    // stored, and the slider shows where it is written.
    const int outside = from > 0 ? 0 : 14;
    if (from > 0 || to < 14) {
        root()->setProperty("mp3CurrentBitrate", QString::number(outside));
        form.onMovieCommand("mp3optionupdated", "");
        settle();
        EXPECT_EQ(general.settings().mp3BitRateQuality, outside);
        // The settings keep the stored index while the slider shows the nearest allowed end: from
        // for 0, to for 14.
        EXPECT_EQ(prop("bitrateSlider", "value").toInt(), outside == 0 ? from : to);
        EXPECT_EQ(text("bitrateText"), QString::number(written()) + " kbit/s");
    }
}

// Indexes 0 to 8, each test named after its rate (for example "44100Hz"), so the rates must
// differ.
INSTANTIATE_TEST_SUITE_P(Rates, MovieBitrates, ::testing::Range(0, 9), [](const auto& row) {
    return std::to_string(codec::mp3::samplingFrequencies[row.param]) + "Hz";
});

// Each list of options opens inside the window, every option in sight: a list with no room
// below its box and too tall to go above it may cover the box, but never rise past the window's
// top, where its first options could not be seen or scrolled to.
TEST_F(MovieWindow, EveryOptionListOpensInsideTheWindowWithAllItsOptions) {
    root()->setProperty("mp3Preset", "0"); // custom settings: every box enabled
    form.onMovieCommand("mp3optionupdated", "");
    settle();
    // The same 580×455 face that screenshots capture. Every opened list must lie within it.
    const QRectF face(0, 0, 580, 455);
    const std::pair<QString, QString> combos[] = {
        {"mp3Tab", "presetCombo"},     {"mp3Tab", "samplingCombo"},  {"mp3Tab", "channelCombo"},
        {"mp3Tab", "replayGainCombo"}, {"wavTab", "normaliseCombo"},
    };
    for (const auto& [page, name] : combos) {
        openPage(page);
        // Space opens the combo's popup, and the test waits until it is fully opened before
        // measuring.
        press(name, Qt::Key_Space);
        QQuickItem* combo = item(name);
        ASSERT_NE(combo, nullptr) << name.toStdString();
        auto* popup = combo->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }))
            << name.toStdString();
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        auto* background = popup->property("background").value<QQuickItem*>();
        ASSERT_TRUE(list && background) << name.toStdString();
        // The popup's background is mapped into the window, where the face rectangle lies.
        const QRectF inWindow =
            background->mapRectToScene(QRectF(0, 0, background->width(), background->height()))
                .translated(window.flash().pos());
        EXPECT_TRUE(face.contains(inWindow)) << name.toStdString() << " opens at y "
                                             << inWindow.top() << " to " << inWindow.bottom();
        // All options must be in sight without scrolling. The half-pixel allowance absorbs
        // fractional heights.
        EXPECT_LE(list->property("contentHeight").toDouble(), list->height() + 0.5)
            << name.toStdString() << " hides options until scrolled";
        // Escape closes the popup, and the test waits until it is hidden before the next page is
        // opened.
        QTest::keyClick(&window.flash(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }));
    }
}

TEST_F(MovieWindow, TheInvitationStaysClearOfTheNativeBars) {
    QQuickItem* invitation = item("invitation");
    ASSERT_NE(invitation, nullptr);
    ASSERT_TRUE(invitation->isVisible());
    // Only Column children are checked. Their geometry is compared with the bars' geometry whether
    // the bars are showing or not.
    for (QQuickItem* child : invitation->childItems()) {
        if (!child->inherits("QQuickColumn"))
            continue; // the words; the picture above them is decoration
        const QRect inWindow = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()))
                                   .translated(window.flash().pos())
                                   .toAlignedRect();
        EXPECT_FALSE(inWindow.intersects(window.Pro().geometry()));
        EXPECT_FALSE(inWindow.intersects(window.ProAll().geometry()));
    }
}

// ---- Keyboard and screen readers ---------------------------------------------------------

void controlsUnder(QQuickItem* item, std::vector<QQuickItem*>& found) {
    // An invisible item hides its whole subtree, so nothing under it counts. The item passed in
    // must be non-null.
    if (!item->isVisible())
        return;
    // Only enabled items that take focus on Tab are collected, since a disabled one can never be
    // reached.
    if (item->activeFocusOnTab() && item->isEnabled())
        found.push_back(item);
    for (QQuickItem* child : item->childItems())
        controlsUnder(child, found);
}

// A page to open, and whether a list with a chosen row is present, which enables Remove and Clear.
struct PageCase {
    const char* tab;
    bool withList;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.tab << (c.withList ? " with a list" : "");
}

class MovieKeyboard : public MovieWindow, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MovieKeyboard, TabReachesEveryControlAndEachHasAName) {
    // Four rows with the first chosen, so that the list buttons are enabled and must be reachable.
    if (GetParam().withList) {
        pushList(pathList(4));
        press("fileList", Qt::Key_Down);
    }
    openPage(GetParam().tab);
    // Browse is enabled only in the one-folder mode, so it is turned on for the Output page.
    if (QString(GetParam().tab) == "outputTab")
        set("_root.mainToSameFolder", "False"); // Browse on
    settle();

    std::vector<QQuickItem*> controls;
    controlsUnder(scene()->contentItem(), controls);
    // At least eight controls, so that an almost empty scene cannot pass.
    ASSERT_GE(controls.size(), 8u);

    std::set<QQuickItem*> reached;
    // Twice the number of controls plus two Tabs, enough to go round the focus chain at least once
    // whatever the starting point.
    for (std::size_t i = 0; i < controls.size() * 2 + 2; ++i) {
        QTest::keyClick(&window.flash(), Qt::Key_Tab);
        // Focus may sit on an inner part of a control, such as a combo's text input, so the
        // nearest collected ancestor is counted as reached.
        for (QQuickItem* at = scene()->activeFocusItem(); at; at = at->parentItem()) {
            if (std::find(controls.begin(), controls.end(), at) != controls.end()) {
                reached.insert(at);
                break;
            }
        }
    }
    for (QQuickItem* control : controls) {
        // A control without an objectName is reported by its class name.
        const QString label = control->objectName().isEmpty()
                                  ? QString::fromLatin1(control->metaObject()->className())
                                  : control->objectName();
        EXPECT_TRUE(reached.count(control)) << "Tab never reaches " << label.toStdString();

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << label.toStdString();
        EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
            << label.toStdString() << " has no accessible name";
        // NoRole and Client both mean a screen reader gets no useful kind of control.
        EXPECT_NE(accessible->role(), QAccessible::NoRole) << label.toStdString();
        EXPECT_NE(accessible->role(), QAccessible::Client) << label.toStdString();
    }
}

// Test names such as "filesTab" and "filesTabWithList".
INSTANTIATE_TEST_SUITE_P(Pages, MovieKeyboard,
                         ::testing::Values(PageCase{"filesTab", false}, PageCase{"filesTab", true},
                                           PageCase{"outputTab", false}, PageCase{"wavTab", false},
                                           PageCase{"mp3Tab", false}),
                         [](const auto& row) {
                             return std::string(row.param.tab) +
                                    (row.param.withList ? "WithList" : "");
                         });

TEST_F(MovieWindow, ListRowsAreChosenByKeyboardAndKeptThroughPushes) {
    pushList(pathList(5));
    // The first Down chooses row 0 and End chooses the last, row 4.
    press("fileList", Qt::Key_Down);
    EXPECT_EQ(window.flash().GetVariable("_root.currItem"), "0");
    press("fileList", Qt::Key_End);
    EXPECT_EQ(window.flash().GetVariable("_root.currItem"), "4");
    // The program removes the last row and pushes the list again: the choice moves up.
    pushList(pathList(4));
    // After a push one row shorter, the choice moves to the new last row, 3.
    EXPECT_EQ(window.flash().GetVariable("_root.currItem"), "3");
    set("_root.mainData.clearList", "true");
    settle();
    // Clearing the list leaves no choice (-1) and disables Remove.
    EXPECT_EQ(window.flash().GetVariable("_root.currItem"), "-1");
    EXPECT_FALSE(prop("removeButton", "enabled").toBool());
}

// ---- A long list ----------------------------------------------------------------------------

TEST_F(MovieWindow, TwentyThousandRowsShowAndScroll) {
    // Times two things: showing 20000 rows, and scrolling to the end with every step drawn.
    const int rows = 20000;
    const QString joined = pathList(rows);
    QElapsedTimer timer;
    timer.start();
    set("_root.mainData.fileString", joined);
    set("_root.mainData.newListUpdate", QString::number(rows));
    QCoreApplication::processEvents();
    // grab() forces a render, so the time includes the first drawn frame.
    window.grab(); // the first frame that shows the list
    const qint64 toShow = timer.elapsed();
    EXPECT_EQ(prop("fileList", "count").toInt(), rows);

    // Virtualised: only the rows in sight exist.
    QQuickItem* list = item("fileList");
    const auto* contentItem = list->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(contentItem, nullptr);
    // The list is virtualised: fewer than 40 delegate items exist out of 20000 rows.
    EXPECT_LT(contentItem->childItems().size(), 40);

    timer.restart();
    press("fileList", Qt::Key_Down);
    // Twenty page-downs, each followed by a grab, so that every position is really drawn.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&window.flash(), Qt::Key_PageDown);
        window.grab();
    }
    QTest::keyClick(&window.flash(), Qt::Key_End);
    window.grab();
    const qint64 toScroll = timer.elapsed();
    // End reaches the last row, index 19999, and the delegate count is still small there.
    EXPECT_EQ(window.flash().GetVariable("_root.currItem"), std::to_string(rows - 1));
    EXPECT_LT(contentItem->childItems().size(), 40);
    screenshot("long-list-end");

    // Pushed again after a removal, the list keeps its place instead of jumping to the top.
    const double contentY = list->property("contentY").toDouble();
    pushList(pathList(rows - 1));
    // After a push of one row fewer, the scroll position may move by at most 41 pixels rather than
    // jumping to the top.
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 41.0);

    // The count on the Files tab and a long output folder share the row without touching.
    set("_root.mainToSameFolder", "False");
    set("_root.mainOutPath", "/home/ada/Music/Converted/for the car/summer holidays 2024");
    settle();
    QQuickItem* tabs = item("tabs");
    QQuickItem* summary = item("destinationSummary");
    ASSERT_TRUE(tabs && summary);
    const qreal tabsEnd = tabs->mapToScene(QPointF(tabs->width(), 0)).x();
    // At least 16 pixels must lie between the tabs' right edge and the glyph 20 pixels before the
    // summary.
    EXPECT_LE(tabsEnd + 16, summary->mapToScene(QPointF(-20, 0)).x()); // the glyph before it

    // The times are only reported, printed and recorded in the test results. No limit is set on
    // them.
    std::cout << "[ figures  ] 20000 rows: shown in " << toShow << " ms; 20 page-downs and End, "
              << "each drawn, in " << toScroll << " ms" << std::endl;
    RecordProperty("rows_shown_ms", int(toShow));
    RecordProperty("rows_scrolled_ms", int(toScroll));
}

// ---- Screenshots ----------------------------------------------------------------------------

TEST_F(MovieWindow, SavesScreenshotsOfEveryState) {
    // Screenshots of each state in turn. Each screenshot waits for transitions, so a variable set
    // just before it shows.
    screenshot("idle-empty");

    pushList(QStringLiteral("/home/ada/Music/Field recordings/Harbour at dawn.wav|"
                            "/home/ada/Music/Field recordings/Rain on the skylight.wav|"
                            "/home/ada/Podcasts/Episode 41 - The long interview with the "
                            "lighthouse keeper of the northern isles.mp3|"
                            "/home/ada/Music/Choir/Evensong.mp2|"
                            "/media/usb/Old tapes/Side A.mpg|"
                            "/home/ada/Music/Choir/Anthem (live).wav|"
                            "/home/ada/Music/Choir/Psalm 23.wav|"
                            "/home/ada/Music/Choir/Recessional.wav"));
    press("fileList", Qt::Key_Down);
    press("fileList", Qt::Key_Down);
    screenshot("list");

    // Row 2 of 8 at 47% gives an overall of 2·100/8 + 47/8 = 30.875.
    convertAndReport(2, 8, 47);
    screenshot("busy");
    set("_root.mainData.filePhase", "measuring");
    screenshot("busy-measuring");
    set("_root.mainData.filePhase", "converting");

    // The bars are hidden as at the end of a run, before the completion picture.
    window.Pro().setVisible(false);
    window.ProAll().setVisible(false);
    set("_root.conversionComplete", "1");
    screenshot("complete");
    press("doneOkButton", Qt::Key_Return);

    set("_root.mainToSameFolder", "False");
    set("_root.mainOutPath", "/home/ada/Music/Converted");
    openPage("outputTab");
    // Tab from Browse moves focus on, so the picture shows the focus ring on the next control.
    press("browseButton", Qt::Key_Tab); // the focus ring shows on the next control
    screenshot("output");
    openPage("wavTab");
    screenshot("wav");
    set("_root.wavLoudness", "true");
    screenshot("wav-loudness");
    openPage("mp3Tab");
    set("_root.mp3ReplayGain", "2");
    screenshot("mp3");
    set("_root.mp3Preset", "2");
    set("_root.mp3PresetText", "Standard (VBR, about 190 kbit/s)");
    screenshot("mp3-preset");

    openPage("filesTab");
    press("aboutButton", Qt::Key_Space);
    screenshot("about");
}

// Never the user's own folders (the shared main keeps the display offscreen); the scaled
// executable at its scale factor.
const kestrova::test::BeforeQApplication environment{[] {
#ifdef MOVIE_SCALE
    // The scaled executable sets its factor before QApplication exists, so the whole window is
    // drawn at that scale.
    qputenv("QT_SCALE_FACTOR", MOVIE_SCALE);
#endif
    // Static, so the temporary folder outlives this function and stays in place for the whole run.
    static kestrova::test::TempDir home;
    // Each XDG location gets its own fresh folder, so settings, data and caches never touch the
    // user's own folders.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
        const auto folder = home / variable;
        std::filesystem::create_directories(folder);
        // Only the owner may use these folders, the permission that XDG_RUNTIME_DIR requires.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        qputenv(variable, QByteArray::fromStdString(folder.string()));
    }
    // The program's registry goes to a database file inside the same temporary folder.
    qputenv("KESTROVA_REGISTRY", QByteArray::fromStdString((home / "registry.db").string()));
}};

} // namespace
