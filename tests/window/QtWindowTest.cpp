// The real window, offscreen: the movie player, its variables and commands, the hook, drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJSValue>
#include <QMimeData>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/window/frmMain.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowHarness.h"

using namespace kestrova;

namespace {

QStringList stringList(const QVariant& value) {
    QVariant plain = value;
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        plain = value.value<QJSValue>().toVariant();
    return plain.toStringList();
}

class QtWindow : public ::testing::Test, public test::WiredWindowHarness {
protected:
    void SetUp() override {
        std::filesystem::create_directory(programFolder);
        std::filesystem::copy_file(std::string(TEST_MOVIES) + "/" + movieName(),
                                   programFolder / "mp3towav.swf");
        test::writeFile(programFolder / "mask.skn",
                        "kestrova-skin 1\nwindow Main\n  shape roundrect 0 0 580 455 14\n");
        general.attachMainForm(form);
    }
    virtual std::string movieName() const { return "probe.qml"; }

    QObject* root() { return window.flash().movieRoot(); }
    QStringList setLog() { return stringList(root()->property("setLog")); }
    QStringList mouseLog() { return stringList(root()->property("mouseLog")); }
};

TEST_F(QtWindow, LoadsTheMovieIntoTheFixedWindow) {
    general.main({});
    EXPECT_EQ(window.size(), QSize(624, 517));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // not resizable
    EXPECT_EQ(window.windowTitle(), "Kestrova Converter");
    EXPECT_EQ(window.flash().geometry(), QRect(-87, -5, 667, 460));
    EXPECT_EQ(window.Pro().geometry(), QRect(200, 147, 283, 11));
    EXPECT_EQ(window.ProAll().geometry(), QRect(200, 208, 283, 11));
    EXPECT_EQ(window.lstFiles().geometry(), QRect(153, 372, 43, 25));
    EXPECT_EQ(window.lstFiles().headerItem()->text(0), "File Name");
    ASSERT_NE(root(), nullptr);
    EXPECT_TRUE(window.skinned());
    EXPECT_TRUE(window.hookInstalled());
    EXPECT_FALSE(window.Pro().isVisible());
    EXPECT_FALSE(window.ProAll().isVisible());
    EXPECT_TRUE(run.idle());

    EXPECT_EQ(setLog(), (QStringList{"_root.wavAsOriginal",
                                     "_root.wavNormalize",
                                     "_root.wavNormalizeValue",
                                     "_root.wavLoudness",
                                     "_root.wavLoudnessTarget",
                                     "_root.mp3Preset",
                                     "_root.mp3Sampling",
                                     "_root.mp3ChannelMode",
                                     "_root.mp3EncoderQuality",
                                     "_root.mp3CurrentBitrate",
                                     "_root.mp3ReplayGain",
                                     "_root.mp3PresetText",
                                     "_root.mainToSameFolder",
                                     "_root.test",
                                     "_root.mainOutPath",
                                     "_root.mp3BitrateLowest",
                                     "_root.mp3BitrateHighest",
                                     "_root.mainData.mp3Setting.noneOption.bitrate.currCounter",
                                     "_root.mainNameFiles",
                                     "_root.mainNameTemplate",
                                     "_root.mainData.namePreview",
                                     "_root.mainData.nameRefusal"}));
    // Undeclared variables are stored all the same, and read back as text.
    EXPECT_EQ(window.flash().GetVariable("_root.wavAsOriginal"), "false");
    EXPECT_EQ(window.flash().GetVariable("_root.wavNormalizeValue"), "100");
    EXPECT_EQ(window.flash().GetVariable("_root.mp3CurrentBitrate"), "9");
    EXPECT_EQ(window.flash().GetVariable("_root.mainToSameFolder"), "True");
    EXPECT_FALSE(window.flash().GetVariable("_root.mp3PresetText").empty());
}

TEST_F(QtWindow, VariablesArePathsFromTheRoot) {
    general.main({});
    auto& flash = window.flash();
    flash.SetVariable("_root._root.currFPV", "42");
    EXPECT_EQ(root()->property("currFPV").toString(), "42");
    EXPECT_EQ(flash.GetVariable("_root._root.currFPV"), "42");

    flash.SetVariable("_root.mainData.mp3Setting.noneOption.bitrate.currCounter", "160");
    EXPECT_EQ(flash.GetVariable("_root.mainData.mp3Setting.noneOption.bitrate.currCounter"), "160");

    flash.SetVariable("_root.conversionComplete", "1");
    EXPECT_EQ(flash.GetVariable("_root.conversionComplete"), "1");
    flash.SetVariable("_root.mainData.missing.deeper", "x");
    EXPECT_EQ(flash.GetVariable("_root.mainData.missing.deeper"), "x");
    EXPECT_EQ(flash.GetVariable("_root.neverSet"), "");
    EXPECT_EQ(flash.GetVariable("_root.mainData.nothing.here"), "");

    flash.SetVariable("_root.typedNumber", "12");
    EXPECT_EQ(flash.GetVariable("_root.typedNumber"), "12");

    // The movie hears of every setting, also one that leaves the value unchanged.
    const auto before = setLog().size();
    flash.SetVariable("_root._root.currFPV", "42");
    flash.SetVariable("_root._root.currFPV", "42");
    EXPECT_EQ(setLog().size(), before + 2);
    EXPECT_EQ(setLog().last(), "_root._root.currFPV");
}

TEST_F(QtWindow, CommandsFromTheMovieReachTheWindow) {
    general.main({});
    QMetaObject::invokeMethod(root(), "send", Q_ARG(QVariant, "ABOUT"), Q_ARG(QVariant, ""));
    EXPECT_EQ(root()->property("mainData").value<QObject*>()->property("version").toString(),
              "1.0.0.0");

    root()->setProperty("mainToSameFolder", "FALSE");
    QMetaObject::invokeMethod(root(), "send", Q_ARG(QVariant, "close_options"),
                              Q_ARG(QVariant, ""));
    EXPECT_FALSE(general.settings().mainDecodeInSameFolder);
}

// Notes the mouse events that the player's own scene receives.
class MouseSpy final : public QObject {
public:
    QStringList seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            seen << QStringLiteral("%1 %2")
                        .arg(event->type() == QEvent::MouseButtonPress ? "press" : "release")
                        .arg(int(mouse->button()));
        }
        return false;
    }
};

TEST_F(QtWindow, RightButtonPressesNeverReachTheMovie) {
    general.main({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MouseSpy spy;
    window.flash().quickWindow()->installEventFilter(&spy);
    const QPoint inside(300, 200);
    QTest::mousePress(&window.flash(), Qt::RightButton, {}, inside);
    QTest::mouseRelease(&window.flash(), Qt::RightButton, {}, inside);
    QTest::mousePress(&window.flash(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(&window.flash(), Qt::LeftButton, {}, inside);
    // Qt::LeftButton is 1, Qt::RightButton 2.
    EXPECT_EQ(spy.seen, (QStringList{"release 2", "press 1", "release 1"}));
    EXPECT_EQ(mouseLog(), (QStringList{"press 1", "release 1"}));
}

TEST_F(QtWindow, LocalFilesDroppedOnTheMovieReachTheList) {
    general.main({});
    std::vector<std::string> dropped;
    window.lstFiles().setDropHandler(
        [&](const std::vector<std::string>& files) { dropped = files; });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/music/a b.wav"), QUrl("https://example.invalid/x.mp3"),
                  QUrl::fromLocalFile("/music/c%20d.MP3")});
    // As a real drag does: enter first, then the drop.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(root()->property("dropping").toBool()) << "the movie hears of the drag";
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window.flash(), &drop);
    EXPECT_EQ(dropped, (std::vector<std::string>{"/music/a b.wav", "/music/c%20d.MP3"}));
    EXPECT_FALSE(root()->property("dropping").toBool());
}

TEST_F(QtWindow, SavesAScreenshot) {
    general.main({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString file = QString::fromStdString(std::string(SCREENSHOT_DIR) + "/window-probe.png");
    EXPECT_TRUE(window.grab().save(file));
}

class BrokenMovie : public QtWindow {
    std::string movieName() const override { return "broken.qml"; }
};

TEST_F(BrokenMovie, LoadErrorIsLoggedAndTheWindowGoesOn) {
    general.main({});
    EXPECT_EQ(root(), nullptr);
    EXPECT_FALSE(window.flash().loadErrors().isEmpty());
    EXPECT_TRUE(run.idle());
    EXPECT_TRUE(messages.shown.empty());
    window.flash().SetVariable("_root.x", "1"); // nothing to set: no crash
    EXPECT_EQ(window.flash().GetVariable("_root.x"), "");
}

} // namespace
