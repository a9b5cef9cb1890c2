#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace kestrova::test {

// What a program left behind when it ended.
struct Finished {
    int status = -1;       // exit status; minus the signal's number when a signal ended it
    bool timedOut = false; // it was killed for not ending in time
    std::string out;       // standard output
    std::string err;       // standard error
};

// A user and group to run the program as.
struct Identity {
    uid_t uid;
    gid_t gid;
};
inline constexpr Identity nobody{65534, 65534};

// A small file system of its own, mounted over an existing folder where only the program sees
// it: a full disk, without filling the test machine's.
struct Tmpfs {
    std::filesystem::path folder;
    std::string options; // tmpfs mount options: "size=64k", "size=1m,nr_inodes=1"
};

struct ProcessOptions {
    std::string program;
    std::vector<std::string> args; // without the program's own name
    std::filesystem::path workingFolder;
    std::filesystem::path registry; // the settings store (KESTROVA_REGISTRY); empty: none set
    // Standard output and error go to the files "stdout" and "stderr" in this folder.
    std::filesystem::path logs;
    std::filesystem::path input = "/dev/null"; // standard input
    // "NAME=value" entries over the test's own environment, which is passed on without DISPLAY,
    // WAYLAND_DISPLAY and KESTROVA_REGISTRY.
    std::vector<std::string> environment;
    std::optional<Identity> user;        // run as this user (the test must run as root)
    std::optional<rlim_t> fileSizeLimit; // RLIMIT_FSIZE, in bytes
    std::optional<Tmpfs> tmpfs;          // the program runs in a mount namespace with it
};

// A program started as from a script: no display, its own settings store, standard input from
// a file, standard output and error to files. A hang is a test failure, not a test that never
// ends.
//
// With a tmpfs the program runs in a mount namespace of its own (a user namespace too when the
// test does not run as root). A supervising process stays in that namespace until this object
// is destroyed, so that the test can look at what the program left there through seen().
class BatchProcess {
public:
    explicit BatchProcess(ProcessOptions options);
    ~BatchProcess();
    BatchProcess(const BatchProcess&) = delete;
    BatchProcess& operator=(const BatchProcess&) = delete;

    // False when the program could not be started. notAllowed() then says why, if this
    // machine refuses what the options ask for (a namespace, a mount, another user): a test
    // skips with that reason. Any other reason is a test failure already.
    bool started() const { return pid_ > 0; }
    const std::string& notAllowed() const { return notAllowed_; }

    // The program's own process, for signals.
    pid_t pid() const { return pid_; }

    // Waits for the end; a program still running after `limit` is killed and the test fails.
    // Later calls answer the same.
    Finished wait(std::chrono::seconds limit = std::chrono::seconds(90));

    // The path where the test finds what the program saw at `path` (an absolute path): inside
    // the program's namespace while it is kept, else the path itself.
    std::filesystem::path seen(const std::filesystem::path& path) const;

private:
    void start();
    void failedToStart(int stage, int error);
    int exitStatusFromSupervisor(std::chrono::steady_clock::time_point deadline, bool& timedOut);

    ProcessOptions options_;
    pid_t pid_ = -1;        // the program
    pid_t supervisor_ = -1; // the namespace's keeper, with a tmpfs
    int report_ = -1;       // records from the child side
    int hold_ = -1;         // closed to let the supervisor go
    std::string notAllowed_;
    std::optional<Finished> finished_;
};

// Starts the program and waits for it; a program that cannot be started fails the test.
Finished runProcess(ProcessOptions options, std::chrono::seconds limit = std::chrono::seconds(90));

} // namespace kestrova::test
