// The window's side of the desktop on a real session bus: the taskbar entry's progress as the
// task managers receive it (read with dbus-monitor), notifications as a real notification
// service shows them (dunst, read back from its history), and a desktop with no such service.
// Run by run_desktop.sh, which gives the program an X server and a session bus of its own.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QWidget>

#include "adapters/qt/QtDesktopShell.h"
#include "shared/product/Product.h"
#include "tests/support/TempDir.h"

namespace kestrova::qt {
namespace {

using nlohmann::json;
using test::TempDir;

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits, with Qt's events handled, until `done` holds; a loaded machine may take its time.
bool within(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool busHas(const std::string& name) {
    return output("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                  "/org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null")
               .find('"' + name + '"') != std::string::npos;
}

// A program of the test's own in the background, stopped with the object.
class Background {
public:
    explicit Background(const std::string& command, const std::filesystem::path& log) {
        pid_ = std::stoi(output(command + " >" + log.string() + " 2>&1 & echo $!"));
    }
    ~Background() { ::kill(pid_, SIGTERM); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    int pid_ = 0;
};

class DesktopShellTest : public ::testing::Test {
protected:
    QWidget window;
    QtDesktopShell shell{&window, desktopEntryId, programTitle, desktopEntryId};
    TempDir dir;
};

TEST_F(DesktopShellTest, TheTaskbarEntryShowsTheRunsProgressAndIsClearedAfter) {
    Background monitor("dbus-monitor --session "
                       "\"type='signal',interface='com.canonical.Unity.LauncherEntry'\"",
                       dir / "monitor.log");
    // The monitor listens once it hears the signals: until then they are sent again.
    ASSERT_TRUE(within([&] {
        shell.clearRunProgress();
        return readAll(dir / "monitor.log").find("Update") != std::string::npos;
    }));
    shell.showRunProgress(0.0, 4);
    shell.showRunProgress(0.5, 2);
    shell.showRunProgress(1.0, 0);
    shell.clearRunProgress();
    // The run's signals begin with its four files left (the probes above left none) and end
    // with the clearing one; probes still on their way may come before them.
    std::string heard;
    ASSERT_TRUE(within([&] {
        heard = readAll(dir / "monitor.log");
        const auto start = heard.find("int64 4");
        if (start == std::string::npos)
            return false;
        heard = heard.substr(heard.rfind("member=Update", start));
        std::size_t updates = 0;
        for (auto at = heard.find("member=Update"); at != std::string::npos;
             at = heard.find("member=Update", at + 1))
            ++updates;
        return updates == 4 && heard.rfind("]") > heard.rfind("member=Update");
    })) << heard;
    EXPECT_NE(heard.find("\"application://io.kestrova.Converter.desktop\""), std::string::npos)
        << heard;
    // In the order sent: 0, a half, all of it, and then nothing shown.
    const auto first = heard.find("double 0");
    const auto half = heard.find("double 0.5");
    const auto whole = heard.find("double 1", half);
    ASSERT_NE(first, std::string::npos) << heard;
    ASSERT_NE(half, std::string::npos) << heard;
    ASSERT_NE(whole, std::string::npos) << heard;
    EXPECT_LT(first, half);
    EXPECT_LT(half, whole);
    // The last one hides the progress and the count.
    const std::string last = heard.substr(heard.rfind("member=Update"));
    const auto shown = [&](const std::string& key) {
        const auto at = last.find("\"" + key + "\"");
        return at == std::string::npos ? std::string() : last.substr(last.find("boolean", at), 13);
    };
    EXPECT_EQ(shown("progress-visible"), "boolean false") << last;
    EXPECT_EQ(shown("count-visible"), "boolean false") << last;
}

TEST_F(DesktopShellTest, ANotificationReachesTheServiceWithItsUrgencyAndRaisesTheWindow) {
    Background dunst("dunst", dir / "dunst.log");
    ASSERT_TRUE(within([] { return busHas("org.freedesktop.Notifications"); }))
        << readAll(dir / "dunst.log");
    window.show();
    shell.notify("Conversion finished", "3 converted, 0 failed, 0 skipped", false);
    shell.notify("Conversion finished", "3 converted, 1 failed, 0 skipped", true);
    ASSERT_TRUE(within([] { return output("dunstctl count displayed") == "2\n"; }));
    // Activating it, as a click does, brings the window back.
    QWidget other;
    other.show();
    other.activateWindow();
    within([&] { return other.isActiveWindow(); });
    output("dunstctl action 0");
    EXPECT_TRUE(within([&] { return window.isActiveWindow(); }));
    output("dunstctl close-all");
    json shown;
    ASSERT_TRUE(within([&] {
        const json history = json::parse(output("dunstctl history"), nullptr, false);
        if (history.is_discarded() || !history.contains("data") || history["data"].empty() ||
            history["data"][0].size() < 2)
            return false;
        shown = history["data"][0];
        return true;
    }));
    for (const json& one : shown) {
        const auto field = [&](const char* name) {
            return one.contains(name) ? one[name].value("data", json()) : json();
        };
        EXPECT_EQ(field("summary"), "Conversion finished") << one;
        EXPECT_EQ(field("appname"), "Kestrova Converter") << one;
        // The service keeps a critical notification until it is dismissed: it never times
        // out; the other goes by itself.
        if (field("body") == "3 converted, 1 failed, 0 skipped")
            EXPECT_EQ(field("timeout"), 0) << one;
        else
            EXPECT_NE(field("timeout"), 0) << one;
    }
}

TEST_F(DesktopShellTest, WithoutANotificationServiceNothingWaitsAndOneLineIsTold) {
    ASSERT_FALSE(busHas("org.freedesktop.Notifications"));
    int answered = 0;
    QObject::connect(&shell, &QtDesktopShell::answered, [&] { ++answered; });
    testing::internal::CaptureStderr();
    shell.notify("Conversion finished", "1 converted", false);
    shell.notify("Conversion finished", "2 converted", false);
    EXPECT_EQ(answered, 0) << "the calls return before the bus answers";
    within([&] { return answered == 2; });
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answered, 2);
    std::size_t lines = 0;
    for (char c : told)
        lines += c == '\n';
    EXPECT_EQ(lines, 1u) << told;
    EXPECT_NE(told.find("no desktop notification"), std::string::npos) << told;
}

} // namespace
} // namespace kestrova::qt
