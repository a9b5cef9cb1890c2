// A virtual X server for tests that run the converter on a real display, and the small tools
// they drive it with.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/window/ConverterProcess.h"

namespace kestrova::test {

inline bool commandExists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A virtual X server on a free display, for the life of the object. It never resets when its
// last client leaves: a program started right after another ended would meet the reset and
// could not connect.
class XServer {
public:
    explicit XServer(const std::string& screen = "1024x768x24") {
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        ::fcntl(channel[0], F_SETFD, FD_CLOEXEC);
        pid_ = spawnProcess({"/usr/bin/env", "Xvfb", "-displayfd", std::to_string(channel[1]),
                             "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                            environmentWith({}));
        ::close(channel[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd ready{channel[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 20000) == 1 && ::read(channel[0], &c, 1) == 1 &&
               c != '\n')
            number += c;
        ::close(channel[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer() { stopProcess(pid_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

    // Runs an xdotool command on this display; answers its output without the last line break.
    std::string xdotool(const std::string& arguments) const {
        std::string output;
        if (FILE* pipe = ::popen(
                ("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                output += buffer;
            ::pclose(pipe);
        }
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    // The window whose title begins with `start`, once one is shown (0 if none within the wait).
    std::string windowTitled(const std::string& start, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const std::string found =
                xdotool("search --onlyvisible --name " + shellQuote("^" + start));
            if (!found.empty())
                return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace kestrova::test
