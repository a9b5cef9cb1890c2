// The converter's window as a real X server shows it, at scale factors 1 and 1.5: the face's
// edges show the face and nothing else, and every page looks after any number of page switches
// exactly as it looks when it is the first page shown after a start, so that no switch leaves
// pieces of the page before behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "tests/window/ConverterProcess.h"
#include "tests/window/XServer.h"

namespace {

using namespace std::chrono_literals;
using kestrova::test::ConverterProcess;
using kestrova::test::TempDir;
using kestrova::test::XServer;
namespace fs = std::filesystem;

// The face, in the movie's own pixels: its size, and the colour it is filled with.
constexpr int faceWidth = 580, faceHeight = 455, faceRadius = 14;
constexpr unsigned char faceColour[3] = {0x15, 0x19, 0x20};

// Where the page tabs are, in the face's own pixels, with files in the list (the Files tab
// then shows their count); and a place on the title area, away from every control, where the
// pointer rests while a screenshot is taken.
struct Point {
    int x, y;
};
const std::map<std::string, Point> tabs = {
    {"Files", {50, 71}}, {"Output", {165, 71}}, {"WAV", {250, 71}}, {"MP3", {326, 71}}};
constexpr Point restingPlace{300, 28};

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool operator==(const Shot&) const = default;
    const unsigned char* at(int x, int y) const {
        return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    }
};

// The converter on an X server at a scale factor, with a few files in its list.
class Window {
public:
    Window(const XServer& x, const TempDir& dir, double scale,
           const std::vector<std::string>& files)
        : x_(x), scale_(scale), converter_(dir,
                                           {{"QT_QPA_PLATFORM", "xcb"},
                                            {"DISPLAY", x.display()},
                                            {"QT_SCALE_FACTOR", scale == 1 ? "1" : "1.5"}},
                                           ARVELLE, files) {
        id_ = x.windowTitled("Kestrova Converter", 30s);
        std::istringstream geometry(x.xdotool("getwindowgeometry --shell " + id_));
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("X=", 0) == 0)
                left_ = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                top_ = std::stoi(line.substr(2));
        }
    }
    bool shown() const { return !id_.empty(); }
    std::string output() const { return converter_.output(); }

    // Clicks the page's tab and answers the face once it has stopped changing.
    Shot showPage(const std::string& page) {
        const Shot before = stillFace();
        click(tabs.at(page));
        rest();
        const auto end = std::chrono::steady_clock::now() + 10s;
        Shot shot = stillFace();
        while (shot == before && std::chrono::steady_clock::now() < end)
            shot = stillFace();
        return shot;
    }

    // The face, once two screenshots a moment apart agree (no animation runs).
    Shot stillFace() const {
        Shot last = face();
        for (int tries = 0; tries < 100; ++tries) {
            std::this_thread::sleep_for(150ms);
            Shot next = face();
            if (next == last)
                return next;
            last = std::move(next);
        }
        return last;
    }

    void rest() { move(restingPlace); }

    int pixels(double movie) const { return int(std::lround(movie * scale_)); }

private:
    void move(Point p) const {
        x_.xdotool("mousemove " + std::to_string(left_ + pixels(p.x)) + " " +
                   std::to_string(top_ + pixels(p.y)));
    }
    void click(Point p) const {
        move(p);
        x_.xdotool("click 1");
    }
    Shot face() const {
        Shot shot;
        shot.width = pixels(faceWidth);
        shot.height = pixels(faceHeight);
        const std::string command = "ffmpeg -loglevel error -f x11grab -video_size " +
                                    std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                                    " -draw_mouse 0 -i " + x_.display() + "+" +
                                    std::to_string(left_) + "," + std::to_string(top_) +
                                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            unsigned char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                shot.rgb.insert(shot.rgb.end(), buffer, buffer + n);
            ::pclose(pipe);
        }
        return shot;
    }

    const XServer& x_;
    double scale_;
    ConverterProcess converter_;
    std::string id_;
    int left_ = 0, top_ = 0;
};

// A few files for the list, in one folder for every start, so that every start lists them alike.
std::vector<std::string> inputs(const TempDir& dir) {
    std::vector<std::string> names;
    for (const char* name : {"first.wav", "second.wav", "third.mp3"}) {
        const fs::path file = dir / name;
        kestrova::test::writeFile(file, "");
        names.push_back(file.string());
    }
    return names;
}

// The pixels where two shots differ by more than text smoothing varies from one drawing to the
// next, as "x,y" for the message.
std::vector<std::string> differences(const Shot& a, const Shot& b) {
    std::vector<std::string> found;
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return {"the shots differ in size"};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > 24) {
                    found.push_back(std::to_string(x) + "," + std::to_string(y));
                    break;
                }
    return found;
}

// With KESTROVA_LOOK_SHOTS naming a folder, a page that differs is kept there beside its fresh
// start's shot, as pictures to look at.
void keep(const Shot& shot, const Shot& fresh, const std::string& page) {
    const char* folder = std::getenv("KESTROVA_LOOK_SHOTS");
    if (!folder)
        return;
    static int count = 0;
    ++count;
    for (const auto& [name, picture] : {std::pair{"switched", &shot}, std::pair{"fresh", &fresh}}) {
        std::string ppm = "P6\n" + std::to_string(picture->width) + " " +
                          std::to_string(picture->height) + "\n255\n";
        ppm.append(picture->rgb.begin(), picture->rgb.end());
        kestrova::test::writeFile(
            fs::path(folder) / (std::to_string(count) + "-" + page + "-" + name + ".ppm"), ppm);
    }
}

class WindowLook : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "ffmpeg"})
            if (!kestrova::test::commandExists(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
};

TEST_P(WindowLook, TheFacesEdgesShowTheFaceAndNoLine) {
    XServer x("1600x1200x24");
    ASSERT_FALSE(x.display().empty()) << "the X server did not start";
    TempDir dir;
    Window window(x, dir, GetParam(), inputs(dir));
    ASSERT_TRUE(window.shown()) << window.output();
    window.rest();
    const Shot shot = window.stillFace();
    ASSERT_FALSE(shot.rgb.empty()) << "no screenshot";
    // The top row and the left column, between the rounded corners.
    const int corner = window.pixels(faceRadius) + 2;
    auto isFace = [&](int px, int py) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(shot.at(px, py)[c]) - int(faceColour[c])) > 16)
                return false;
        return true;
    };
    std::vector<std::string> off;
    for (int px = corner; px < shot.width - corner; ++px)
        if (!isFace(px, 0))
            off.push_back(std::to_string(px) + ",0");
    for (int py = corner; py < window.pixels(40); ++py) // down to the title area's rule
        if (!isFace(0, py))
            off.push_back("0," + std::to_string(py));
    EXPECT_TRUE(off.empty()) << off.size() << " edge pixels are not the face's colour, first "
                             << off.front();
}

TEST_P(WindowLook, EveryPageAfterSwitchesLooksAsAfterAFreshStart) {
    XServer x("1600x1200x24");
    ASSERT_FALSE(x.display().empty()) << "the X server did not start";
    const std::vector<std::string> pages = {"Output", "WAV", "MP3", "Files"};
    TempDir folder;
    const std::vector<std::string> files = inputs(folder);

    // Each page as the first one shown after a start.
    std::map<std::string, Shot> fresh;
    for (const std::string& page : pages) {
        TempDir dir;
        Window window(x, dir, GetParam(), files);
        ASSERT_TRUE(window.shown()) << window.output();
        fresh[page] = page == "Files" ? (window.rest(), window.stillFace()) : window.showPage(page);
        ASSERT_FALSE(fresh[page].rgb.empty()) << "no screenshot";
    }

    // Every page after every other, twice round.
    TempDir dir;
    Window window(x, dir, GetParam(), files);
    ASSERT_TRUE(window.shown()) << window.output();
    for (int round = 0; round < 2; ++round)
        for (const char* page : {"Output", "Files", "MP3", "WAV", "Files", "Output", "MP3",
                                 "Output", "WAV", "MP3", "Files", "WAV"}) {
            const Shot shot = window.showPage(page);
            const std::vector<std::string> found = differences(shot, fresh[page]);
            if (!found.empty())
                keep(shot, fresh[page], page);
            EXPECT_TRUE(found.empty()) << page << " keeps " << found.size()
                                       << " pixels of an earlier page, first at " << found.front();
        }
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowLook, ::testing::Values(1.0, 1.5), [](const auto& scale) {
    return scale.param == 1 ? "Scale1" : "Scale150";
});

} // namespace
