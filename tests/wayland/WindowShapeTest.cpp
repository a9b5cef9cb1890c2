// The main window's shape, offscreen, for both ways a platform shows it: frameless and of fixed
// size from the moment the platform's window exists; cut by a mask, or translucent outside the
// skin's outline with every pixel the outline touches taking the input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWindow>
#include <cmath>

#include "adapters/qt/QtMainWindow.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using Shaping = qt::QtMainWindow::Shaping;

namespace {

// The skin's outline, as the converter's own skin draws it.
constexpr double outlineWidth = 580, outlineHeight = 455, radius = 14;
const QColor skinBackground(0x15, 0x19, 0x20);

// Signed distance from the centre of pixel (x, y) to the outline (< 0 inside).
double distanceToOutline(int x, int y) {
    const double qx = std::abs(x + 0.5 - outlineWidth / 2) - (outlineWidth / 2 - radius);
    const double qy = std::abs(y + 0.5 - outlineHeight / 2) - (outlineHeight / 2 - radius);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           radius;
}

class SkinnedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(dir / "mask.skn", "kestrova-skin 1\nwindow Main\n"
                                          "  shape roundrect 0 0 580 455 14\n"
                                          "  background #151920\n");
    }
    // A window of that shaping with the skin applied; a movie with nothing in it shows the
    // window's own painting.
    std::unique_ptr<qt::QtMainWindow> skinnedWindow(Shaping shaping) {
        auto window = std::make_unique<qt::QtMainWindow>(
            QString::fromStdString((dir / "runtime").string()), shaping);
        window->flash().LoadMovie(0, std::string(TEST_MOVIES) + "/probe.qml");
        window->loadSkin((dir / "mask.skn").string());
        window->applySkin("Main");
        return window;
    }

    test::TempDir dir;
};

class WindowShape : public SkinnedWindow, public ::testing::WithParamInterface<Shaping> {};

TEST_P(WindowShape, FramelessAndOfFixedSizeFromTheStart) {
    const auto window = skinnedWindow(GetParam());
    window->winId(); // the platform's window, as show() would make it
    ASSERT_NE(window->windowHandle(), nullptr);
    const Qt::WindowFlags flags = window->windowHandle()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), QSize(624, 517));
    EXPECT_EQ(window->maximumSize(), QSize(624, 517));
    EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground),
              GetParam() == Shaping::Translucent);
    EXPECT_EQ(window->windowHandle()->requestedFormat().hasAlpha(),
              GetParam() == Shaping::Translucent);
}

TEST_P(WindowShape, TheMaskHoldsTheOutline) {
    const auto window = skinnedWindow(GetParam());
    const QRegion mask = window->mask();
    for (int y = 0; y < window->height(); ++y) {
        for (int x = 0; x < window->width(); ++x) {
            const double d = distanceToOutline(x, y);
            if (d < -0.75) {
                ASSERT_TRUE(mask.contains(QPoint(x, y))) << x << "," << y << " is inside";
            } else if (d > 0.75) {
                ASSERT_FALSE(mask.contains(QPoint(x, y))) << x << "," << y << " is outside";
            }
        }
    }
}

// Where nothing cuts the window, each pixel the outline reaches at all takes the input, and
// those it misses do not; the mask keeps fewer of the edge's pixels.
TEST_F(SkinnedWindow, TranslucentWindowsTakeInputOnEveryPixelTheOutlineTouches) {
    const auto translucent = skinnedWindow(Shaping::Translucent);
    const QRegion region = translucent->mask();
    for (int y = 0; y < translucent->height(); ++y) {
        for (int x = 0; x < translucent->width(); ++x) {
            const double d = distanceToOutline(x, y);
            if (d < 0.5) {
                ASSERT_TRUE(region.contains(QPoint(x, y))) << x << "," << y << " is touched";
            } else if (d > std::sqrt(0.5) + 0.01) {
                ASSERT_FALSE(region.contains(QPoint(x, y))) << x << "," << y << " is missed";
            }
        }
    }
    const QRegion masked = skinnedWindow(Shaping::Mask)->mask();
    EXPECT_TRUE((masked - region).isEmpty());
    EXPECT_FALSE((region - masked).isEmpty());
}

TEST_F(SkinnedWindow, TranslucentWindowsAreClearOutsideTheOutlineWithSoftEdges) {
    const auto window = skinnedWindow(Shaping::Translucent);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(624, 517));
    struct Point {
        int x, y;
        const char* where;
    };
    // The movie's player covers the band beside the outline: its empty places stay clear too.
    for (const Point& p : {Point{590, 200, "beside, under the movie"}, Point{610, 200, "beside"},
                           Point{290, 480, "below"}, Point{2, 2, "in a cut corner"},
                           Point{620, 510, "in the far corner"}}) {
        EXPECT_EQ(qAlpha(image.pixel(p.x, p.y)), 0) << p.where;
    }
    EXPECT_EQ(image.pixelColor(290, 227), skinBackground) << "inside";
    int soft = 0;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 14; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (distanceToOutline(x, y) > 0.75) {
                EXPECT_EQ(alpha, 0) << x << "," << y;
            }
            soft += alpha > 0 && alpha < 255;
        }
    }
    EXPECT_GT(soft, 0) << "the rounded corner is not antialiased";
}

INSTANTIATE_TEST_SUITE_P(BothShapings, WindowShape,
                         ::testing::Values(Shaping::Mask, Shaping::Translucent),
                         [](const ::testing::TestParamInfo<Shaping>& shaping) {
                             return shaping.param == Shaping::Mask ? "Mask" : "Translucent";
                         });

} // namespace
