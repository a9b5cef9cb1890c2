// The converter as a process: it starts, and a second start ends at once and silently.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Started {
    pid_t pid = -1;
};

Started startConverter(const kestrova::test::TempDir& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("KESTROVA_REGISTRY=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("KESTROVA_REGISTRY=" + (dir / "registry.db").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QT_QUICK_BACKEND=software");
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ARVELLE;
    char* argv[] = {program.data(), nullptr};
    Started started;
    posix_spawn(&started.pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    return started;
}

// The exit status, or nothing when the process still runs after the wait.
std::optional<int> waitUpTo(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST(Program, SecondStartEndsSilentlyWhileTheFirstRuns) {
    kestrova::test::TempDir dir;
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);

    const Started first = startConverter(dir);
    ASSERT_GT(first.pid, 0);
    const auto lock = dir / "runtime" / "kestrova-arvelle.lock";
    for (int i = 0; i < 500 && !std::filesystem::exists(lock); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(lock)) << "the first start never took the lock";
    EXPECT_FALSE(waitUpTo(first.pid, 300ms)) << "the first start ended by itself";

    const Started second = startConverter(dir);
    EXPECT_EQ(waitUpTo(second.pid, 20s), 0);

    kill(first.pid, SIGTERM);
    waitUpTo(first.pid, 10s);

    // The first start ended without quit: it wrote no settings. The lock went with it, so a
    // new start runs again.
    const Started third = startConverter(dir);
    EXPECT_FALSE(waitUpTo(third.pid, 1500ms));
    kill(third.pid, SIGTERM);
    waitUpTo(third.pid, 10s);
}

} // namespace
