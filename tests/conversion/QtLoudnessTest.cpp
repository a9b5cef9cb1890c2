// Loudness through the real window offscreen: the shipped movie's WAV and MP3 pages, worked from
// the keyboard, reach the settings, and a run of the real queue with the real loudness meter and
// tag carrier follows them; the movie shows a first pass as Measuring while it runs.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/qt/QtControls.h"
#include "adapters/tags/TagLibCarrier.h"
#include "tests/conversion/ConversionTestSupport.h"
#include "tests/loudness/FfmpegLoudness.h"
#include "tests/support/InstallMovie.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/WindowHarness.h"

using namespace kestrova;
using namespace kestrova::conversion::test;
namespace fs = std::filesystem;

namespace {

using codec::test::run;
using codec::test::shellQuote;

using loudness::test::tagOf;

std::string make(const fs::path& path, const std::string& source, const std::string& options) {
    return loudness::test::makeWithFfmpeg(path, source, options);
}

std::string tag(const std::string& path, const std::string& name) {
    return tagOf(path, name);
}

// Whether a row of the list (its items, not its objects) shows `state`.
bool rowSays(QQuickItem* item, const QString& state) {
    if (!item)
        return false;
    if (item->objectName() == "rowState" && item->property("text").toString() == state)
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem* child) { return rowSays(child, state); });
}

// The window wired as the program wires it, the run included.
class QtLoudness : public ::testing::Test, public kestrova::test::WindowHarness {
protected:
    void SetUp() override {
        test::installMovie(programFolder);
        general.attachMainForm(form);
        general.main({});
        ASSERT_NE(root(), nullptr) << window.flash().loadErrors().join('\n').toStdString();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.flash().setFocus(Qt::OtherFocusReason);
    }

    QObject* root() { return window.flash().movieRoot(); }
    QQuickItem* item(const QString& name) { return root()->findChild<QQuickItem*>(name); }
    QString text(const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(15);
        }
    }
    // Gives the control keyboard focus and presses a key, as a user does.
    void press(const QString& name, Qt::Key key) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus()) << name.toStdString();
        QTest::keyClick(&window.flash(), key);
        settle();
    }

    kestrova::test::ScriptedOpenDialog openDialog;
    filelist::FileList fileList{window.lstFiles(), window.flash(), openDialog, messages};
    kestrova::test::ScriptedFolderDialog folderDialog;
    filelist::OutputFolder outputFolder{general.settings(), window.flash(), folderDialog,
                                        qt::QtFolderDialog::handleOf(&window)};
    window::QueueWindow queueWindow{window.lstFiles(), window.flash(), window.Pro(),
                                    window.ProAll()};
    qt::QtEventLoop events;
    tags::TagLibCarrier carrier;
    loudness::Bs1770Meters meters;
    conversion::ConversionQueue queue{run,      queueWindow, messages, events, general.settings(),
                                      &carrier, &meters};
    window::frmMain form{general,  mainControls, run,      {fileList, outputFolder, queue},
                         messages, process,      {1, 0, 0}};
};

TEST_F(QtLoudness, ThePagesChoicesReachTheRunAndAFirstPassShowsAsMeasuring) {
    // The WAV page: normalise to a loudness, four steps down from -16.
    press("wavTab", Qt::Key_Space);
    ASSERT_TRUE(general.settings().wavNormalize);
    press("normaliseCombo", Qt::Key_Down);
    for (int i = 0; i < 4; ++i)
        press("loudnessSlider", Qt::Key_Left);
    EXPECT_TRUE(general.settings().wavLoudness);
    EXPECT_EQ(general.settings().wavLoudnessTarget, -20);
    EXPECT_EQ(text("levelText"), "-20 LUFS");

    // The MP3 page: ReplayGain values with albums.
    press("mp3Tab", Qt::Key_Space);
    press("replayGainCombo", Qt::Key_Down);
    press("replayGainCombo", Qt::Key_Down);
    EXPECT_EQ(general.settings().mp3ReplayGain, settings::Settings::replayGainAlbum);
    press("filesTab", Qt::Key_Space);

    const std::string one = make(dir / "album" / "one.wav", "sine=frequency=997:duration=3",
                                 "-af volume=-6dB -ac 2 -ar 44100 -c:a pcm_s16le");
    const std::string two = make(dir / "album" / "two.wav", "sine=frequency=997:duration=3",
                                 "-af volume=-18dB -ac 2 -ar 44100 -c:a pcm_s16le");
    const std::string quiet = make(dir / "quiet.mp3", "sine=frequency=997:duration=20",
                                   "-af volume=-30dB -ac 2 -c:a libmp3lame -b:a 192k");
    fileList.addFileArray({one, two, quiet});
    settle();

    // What the movie shows while the run yields to the events.
    bool measuringShown = false, measuringRow = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QQuickItem* card = item("progressCard");
        if (card && card->isVisible() && text("phaseText") == "Measuring")
            measuringShown = true;
        measuringRow = measuringRow || rowSays(item("fileList"), "Measuring");
    });
    watch.start(0);
    press("convertButton", Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root()->property("busy").toBool(); }, 120000));
    watch.stop();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_TRUE(measuringShown);
    EXPECT_TRUE(measuringRow);
    EXPECT_EQ(text("phaseText"), "Converting"); // after the pass

    // Both tracks of the folder carry one album gain; the WAV reached the target.
    const std::string albumGain =
        tag((dir / "album" / "one.mp3").string(), "REPLAYGAIN_ALBUM_GAIN");
    EXPECT_NE(albumGain, "");
    EXPECT_EQ(tag((dir / "album" / "two.mp3").string(), "REPLAYGAIN_ALBUM_GAIN"), albumGain);
    EXPECT_NE(tag((dir / "album" / "two.mp3").string(), "REPLAYGAIN_TRACK_GAIN"), "");
    EXPECT_NEAR(loudness::test::measureWithFfmpeg((dir / "quiet.wav").string()).integrated, -20,
                0.2);
}

// The application starts on temporary folders and a temporary store, never the user's own.
const kestrova::test::BeforeQApplication isolated{isolateUserFolders};

} // namespace
