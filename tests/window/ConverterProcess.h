// The converter as a process started by the user, in a sandbox of its own: its settings store
// and runtime folder in a temporary folder, Qt's platform as the test asks, its standard error
// in a file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace kestrova::test {

// The environment of this process with `overrides` set; an empty value removes the variable.
inline std::vector<std::string>
environmentWith(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!overrides.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        if (!value.empty())
            env.push_back(name + "=" + value);
    }
    return env;
}

// Starts `argv` with `env`; standard output and error go to `output` when one is given. Answers
// the process id, or -1 when it could not be started.
inline pid_t spawnProcess(std::vector<std::string> argv, std::vector<std::string> env,
                          const std::filesystem::path& output = {}) {
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status (-1 for a signal), or nothing when the process still runs after the wait.
inline std::optional<int> waitUpTo(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// Ends a process of the test, if it still runs, and waits for it.
inline void stopProcess(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!waitUpTo(pid, std::chrono::seconds(10))) {
        kill(pid, SIGKILL);
        waitUpTo(pid, std::chrono::seconds(10));
    }
}

// The converter in a program folder of its own under `sandbox`, with the test movie `movie`
// (a file of TEST_MOVIES) in place of the real one, and the runtime folder it locks in. Answers
// the program's path.
inline std::filesystem::path stageConverter(const TempDir& sandbox, const std::string& movie) {
    namespace fs = std::filesystem;
    fs::create_directories(sandbox / "runtime");
    fs::permissions(sandbox / "runtime", fs::perms::owner_all);
    const fs::path program = sandbox / "program";
    fs::create_directories(program);
    std::error_code linkError;
    fs::create_hard_link(ARVELLE, program / "arvelle", linkError);
    if (linkError)
        fs::copy_file(ARVELLE, program / "arvelle");
    fs::copy_file(fs::path(TEST_MOVIES) / movie, program / "mp3towav.swf");
    return program / "arvelle";
}

// A converter started in `sandbox`, stopped with the object.
class ConverterProcess {
public:
    ConverterProcess(const TempDir& sandbox, std::map<std::string, std::string> environment = {},
                     std::string program = ARVELLE, std::vector<std::string> arguments = {})
        : output_(sandbox / ("converter-" + std::to_string(++count_) + ".log")) {
        environment.emplace("KESTROVA_REGISTRY", (sandbox / "registry.db").string());
        environment.emplace("XDG_RUNTIME_DIR", (sandbox / "runtime").string());
        environment.emplace("QT_QPA_PLATFORM", "offscreen");
        environment.emplace("QT_QUICK_BACKEND", "software");
        arguments.insert(arguments.begin(), program);
        pid_ = spawnProcess(arguments, environmentWith(environment), output_);
    }
    ~ConverterProcess() {
        if (!status_)
            stopProcess(pid_);
    }
    ConverterProcess(const ConverterProcess&) = delete;
    ConverterProcess& operator=(const ConverterProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status once it has ended, or nothing while it runs.
    std::optional<int> waitUpTo(std::chrono::milliseconds limit) {
        if (!status_)
            status_ = test::waitUpTo(pid_, limit);
        return status_;
    }
    // What it wrote on standard output and standard error so far.
    std::string output() const {
        return std::filesystem::exists(output_) ? readFile(output_) : std::string();
    }
    // Waits until its output holds `text`; false when it never did or the process ended first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || waitUpTo(std::chrono::milliseconds(0)))
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    static inline int count_ = 0;
    std::filesystem::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_; // once it has ended and been waited for
};

} // namespace kestrova::test
