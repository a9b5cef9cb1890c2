// The usage-guide window, real and offscreen, with the picture and icon the build made.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "adapters/qt/install/QtUsageGuide.h"
#include "adapters/qt/install/frmsetupForm.h"

using kestrova::qt::frmsetupForm;

namespace {

// The folder the build put install-guide.png and icon.png in; the form is built from it and the
// picture test reads both files from it.
const QString programFolder = QStringLiteral(KESTROVA_PROGRAM_DIR);

// Shown and active, as the user first sees it.
class WindowTest : public ::testing::Test {
protected:
    // open() returns at once, so each test body runs while the window stays shown; waiting for it
    // to become active comes first because the focus and pixel checks depend on it.
    void SetUp() override {
        form.open();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    frmsetupForm form{programFolder};
};

TEST_F(WindowTest, HasItsFixedSizeAndCaptionAndOpensCentred) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Setup "));
    EXPECT_EQ(form.size(), QSize(505, 500));
    EXPECT_EQ(form.minimumSize(), QSize(505, 500));
    EXPECT_EQ(form.maximumSize(), QSize(505, 500));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form.isModal());
    // The frame's centre may sit up to 2 pixels, counted along x plus y, from the centre of the
    // screen's available area: an offset of (1,1) passes and (2,1) fails, which leaves room for
    // rounding when a size is halved.
    const QPoint offset =
        form.frameGeometry().center() - form.screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST_F(WindowTest, ShowsTheInstructionAboveThePicture) {
    const QString text = form.Label1->text();
    // The length together with the fixed start and end pins the whole 278-character text without
    // spelling out its middle.
    EXPECT_EQ(text.size(), 278);
    EXPECT_TRUE(text.startsWith(QStringLiteral("This diagram below illustrates how to use")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("select \"Convert to ....\" and this will start the "
                                             "conversion ")));
    EXPECT_EQ(form.Label1->geometry(), QRect(8, 8, 489, 81));
    EXPECT_TRUE(form.Label1->wordWrap());
    EXPECT_EQ(form.Label1->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(form.Label1->font().pointSize(), 12);
    EXPECT_FALSE(form.Label1->font().bold() || form.Label1->font().italic() ||
                 form.Label1->font().underline() || form.Label1->font().strikeOut());
    EXPECT_EQ(form.cmdClose->text(), QStringLiteral("Close"));
    EXPECT_EQ(form.cmdClose->geometry(), QRect(200, 456, 81, 33));

    // The picture is drawn unscaled from the corner; the label covers it in the face colour,
    // and below it the face colour shows.
    const QImage picture(programFolder + QStringLiteral("/install-guide.png"));
    // The picture is 509 wide but the window only 505, so its last four columns are cut off. Each
    // sample point lies inside both and avoids the label and the button; (504,440) is in the last
    // column shown.
    ASSERT_EQ(picture.size(), QSize(509, 457));
    EXPECT_EQ(QImage(programFolder + QStringLiteral("/icon.png")).size(), QSize(32, 32));
    const QImage shown = form.grab().toImage();
    for (const QPoint point :
         {QPoint(20, 110), QPoint(300, 200), QPoint(440, 300), QPoint(504, 440)})
        EXPECT_EQ(shown.pixel(point), picture.pixel(point)) << point.x() << "," << point.y();
    // (100,470) lies below the picture's 457 rows and left of the button at x 200; (494,86) lies
    // inside the label's box of 8..497 by 8..89.
    const QRgb face = form.palette().color(QPalette::Window).rgb();
    EXPECT_EQ(shown.pixel(100, 470), face);
    EXPECT_EQ(shown.pixel(494, 86), face);
    // The grab is saved to the screenshot file; a failed save fails the test.
    EXPECT_TRUE(shown.save(QStringLiteral(SCREENSHOT_FILE)));
}

// One key press; `closes` says whether the window must be hidden after it.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
};
// Lets gtest name a case by its `name` instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

// The key goes to whichever widget has focus, so the close button must hold it first; otherwise
// Return or Space would test some other widget.
TEST_P(KeyTest, TheFocusedCloseButtonTakesEnterButEscapeLeavesTheWindowOpen) {
    ASSERT_EQ(QApplication::focusWidget(), form.cmdClose);
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(form.isVisible(), !GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, KeyTest,
    ::testing::Values(KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, true},
                      KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true},
                      KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, true},
                      KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, false}),
    [](const auto& row) { return std::string(row.param.name); });

// showModal blocks, so the single-shot timer queued before it fires only once the window's own
// loop runs.
TEST(UsageGuide, ShowModalReturnsOnceTheWindowIsClosed) {
    kestrova::qt::OnDemandApplication application(0, nullptr);
    kestrova::qt::QtUsageGuide guide(application, programFolder);
    bool sawWindow = false;
    // Runs inside the window's own event loop.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<frmsetupForm*>(QApplication::activeModalWidget());
        // Records whether the form was found as the active modal widget; it is clicked only if it
        // was.
        sawWindow = form != nullptr;
        if (form)
            form->cmdClose->click();
    });
    guide.showModal();
    EXPECT_TRUE(sawWindow);
    // Once showModal has returned, no modal widget may remain.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
