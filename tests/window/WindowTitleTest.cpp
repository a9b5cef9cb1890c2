// The titles the window system shows for the converter's windows, read back from a real X
// server: each window reads exactly as it is named, with nothing appended.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <set>
#include <unistd.h>

#include "tests/window/ConverterProcess.h"
#include "tests/window/XServer.h"

namespace {

using namespace std::chrono_literals;
using kestrova::test::commandExists;
using kestrova::test::ConverterProcess;
using kestrova::test::shellQuote;
using kestrova::test::TempDir;
using kestrova::test::XServer;
namespace fs = std::filesystem;

TEST(ProgramOnX11, TheWindowAndItsDialogsShowExactlyTheirTitles) {
    if (!commandExists("Xvfb") || !commandExists("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TempDir dir;
    // The converter in a program folder of its own, with a movie that asks for the dialogs.
    const fs::path program = kestrova::test::stageConverter(dir, "dialogs.qml");

    XServer x;
    ASSERT_FALSE(x.display().empty()) << "the X server did not start";
    ConverterProcess converter(dir, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display()}},
                               program.string());

    const std::string window = x.windowTitled("Kestrova Converter", 30s);
    ASSERT_FALSE(window.empty()) << converter.output();
    EXPECT_EQ(x.xdotool("getwindowname " + window), "Kestrova Converter");

    for (const char* title : {"Open Input Audio or Video File", "Output Path"}) {
        const std::string dialog = x.windowTitled(title, 30s);
        ASSERT_FALSE(dialog.empty()) << title << " never showed\n" << converter.output();
        EXPECT_EQ(x.xdotool("getwindowname " + dialog), title);
        x.xdotool("windowfocus --sync " + dialog + " key Escape");
    }
}

// The icon the window system gets for the window: pictures from the task bar's smallest to twice
// its largest, each drawn at its own size, so that no scale factor shows an enlarged 32 px one.
TEST(ProgramOnX11, TheWindowIconComesInEverySizeTheDesktopShows) {
    if (!commandExists("Xvfb") || !commandExists("xdotool") || !commandExists("xprop"))
        GTEST_SKIP() << "Xvfb, xdotool or xprop is not installed";
    TempDir dir;
    const fs::path program = kestrova::test::stageConverter(dir, "listlog.qml");
    fs::copy_file(fs::path(ARVELLE).parent_path() / "icon.svg", program.parent_path() / "icon.svg");

    XServer x;
    ASSERT_FALSE(x.display().empty()) << "the X server did not start";
    ConverterProcess converter(dir, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display()}},
                               program.string());
    const std::string window = x.windowTitled("Kestrova Converter", 30s);
    ASSERT_FALSE(window.empty()) << converter.output();

    // xprop names each picture of _NET_WM_ICON as "Icon (W x H):".
    std::set<int> sizes;
    if (FILE* pipe = ::popen(
            ("DISPLAY=" + x.display() + " xprop -id " + window + " _NET_WM_ICON 2>/dev/null")
                .c_str(),
            "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            int width = 0, height = 0;
            if (const char* at = std::strstr(line, "Icon ("))
                if (std::sscanf(at, "Icon (%d x %d)", &width, &height) == 2 && width == height)
                    sizes.insert(width);
        }
        ::pclose(pipe);
    }
    for (const int size : {16, 32, 48, 64, 128})
        EXPECT_TRUE(sizes.count(size)) << size << " px is missing";
}

// Help on a real desktop session: the manual goes to the desktop's opener, which hands it to the
// browser registered for web pages, here a stand-in that notes what it was asked to open.
TEST(ProgramOnX11, HelpOpensTheManualInTheDesktopsBrowser) {
    if (!commandExists("Xvfb") || !commandExists("xdg-open"))
        GTEST_SKIP() << "Xvfb or xdg-open is not installed";
    TempDir dir;
    const fs::path program = kestrova::test::stageConverter(dir, "help.qml");
    const fs::path manual = program.parent_path() / "kestrova.html";
    kestrova::test::writeFile(manual, "<html><body>The manual</body></html>");
    // The package ships the compiled manual beside it, which no desktop here opens.
    kestrova::test::writeFile(program.parent_path() / "kestrova.chm", "ITSF");
    const fs::path data = dir / "xdg-data", config = dir / "xdg-config";
    const fs::path opened = dir / "opened.txt", browser = dir / "browser.sh";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    kestrova::test::writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " +
                                           shellQuote(opened.string()) + "\n");
    fs::permissions(browser, fs::perms::owner_all);
    kestrova::test::writeFile(data / "applications" / "kestrova-test-browser.desktop",
                              "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" +
                                  browser.string() + " %f\nMimeType=text/html;\n");
    kestrova::test::writeFile(config / "mimeapps.list",
                              "[Default Applications]\ntext/html=kestrova-test-browser.desktop\n");

    XServer x;
    ASSERT_FALSE(x.display().empty()) << "the X server did not start";
    ConverterProcess converter(dir,
                               {{"QT_QPA_PLATFORM", "xcb"},
                                {"DISPLAY", x.display()},
                                {"XDG_DATA_HOME", data.string()},
                                {"XDG_CONFIG_HOME", config.string()},
                                {"XDG_CURRENT_DESKTOP", ""},
                                {"DESKTOP_SESSION", ""},
                                {"BROWSER", ""}},
                               program.string());
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end &&
           (!fs::exists(opened) || kestrova::test::readFile(opened).empty()))
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fs::exists(opened) ? kestrova::test::readFile(opened) : "", manual.string() + "\n")
        << converter.output();
}

} // namespace
