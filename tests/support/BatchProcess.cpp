/*
 * Runs a program as a child of the test, with standard input, output and error tied to files, an
 * optional working folder, file-size limit and user. With a tmpfs, the program runs in a mount
 * namespace of its own. Everything the child needs is made before fork. The child reports through
 * a close-on-exec pipe in fixed-size records: a failed stage with its errno, or, through a
 * supervisor when a tmpfs is asked for, the program's pid and then its wait status. start reads
 * the first record to learn whether the start failed; wait reads on to the end or the time limit,
 * kills on timeout and collects the logs. The destructor kills and reaps whatever still runs.
 */
#include "tests/support/BatchProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

// The inherited environment, copied with some names filtered out into the child's environment.
extern char** environ;

namespace kestrova::test {
namespace {

// The steps between fork and exec, named for the messages of a start that failed.
enum Stage {
    // The values index stageNames, so the two lists must keep the same order and length.
    unshareStage,
    idMapStage,
    privateMountsStage,
    mountStage,
    forkStage,
    inputStage,
    outputStage,
    chdirStage,
    limitStage,
    groupsStage,
    groupStage,
    userStage,
    execStage,
};
const char* const stageNames[] = {
    "a mount namespace (unshare)",
    "the user namespace's id maps",
    "private mounts in the namespace",
    "mounting the tmpfs",
    "fork",
    "opening standard input",
    "opening standard output or error",
    "the working folder",
    "the file-size limit",
    "dropping the supplementary groups",
    "setgid",
    "setuid",
    "exec",
};

// Stages this machine may refuse by its policy: a test skips then.
bool mayBeRefused(int stage, int error) {
    // Refused stages are kept in notAllowed for the caller instead of failing the test. Every
    // other stage counts as a failure.
    switch (stage) {
    case unshareStage:
    case idMapStage:
    case privateMountsStage:
    case groupsStage:
    case groupStage:
    case userStage:
        return true;
    case mountStage:
        return error != ENOENT && error != ENOTDIR; // a missing folder is the test's own fault
    default:
        return false;
    }
}

// What the child side tells the test through a pipe. Each record is written whole (far less
// than PIPE_BUF), so records never interleave.
struct Record {
    // A started record is sent only by the supervisor. Without a tmpfs, a successful exec closes
    // the pipe with nothing written.
    enum Kind : int { failed, started, exited };
    int kind;
    int a; // failed: the stage; started: the program's pid; exited: the wait status
    int b; // failed: errno
};

void send(int fd, const Record& record) {
    // Loops only while a signal interrupts the write. Other errors are dropped, since the child
    // has no other channel to report them on.
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

// Everything the child side needs, made before fork: after it, only system calls are safe in a
// copy of a process that may have other threads.
struct Prepared {
    // argv and envp point into the string vectors, so they are filled only after those vectors are
    // complete. A Prepared must be moved, not copied, for the pointers to stay valid.
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
    std::string input, out, err, folder;
    std::string uidMap, gidMap;
    bool userNamespace = false;
};

// _exit skips atexit handlers and the flushing of stdio buffers copied from the test, and 127
// marks a start that failed.
[[noreturn]] void fail(int reportFd, int stage) {
    send(reportFd, {Record::failed, stage, errno});
    ::_exit(127);
}

void openOnto(const char* path, int flags, int target, int reportFd, int stage) {
    // The 0600 mode matters only with O_CREAT, that is, for the two log files.
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        fail(reportFd, stage);
    // If open already returned the target number, because that descriptor was closed, there is
    // nothing to duplicate.
    if (fd != target) {
        if (::dup2(fd, target) < 0)
            fail(reportFd, stage);
        ::close(fd);
    }
}

// In the child: standard streams, folder, limits, user; then the program.
[[noreturn]] void becomeProgram(const ProcessOptions& options, const Prepared& p, int reportFd) {
    // Standard input must already exist, while the output files are created or emptied.
    openOnto(p.input.c_str(), O_RDONLY, STDIN_FILENO, reportFd, inputStage);
    openOnto(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO, reportFd, outputStage);
    openOnto(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO, reportFd, outputStage);
    if (!p.folder.empty() && ::chdir(p.folder.c_str()) != 0)
        fail(reportFd, chdirStage);
    if (options.fileSizeLimit) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes and the hard limit is kept. A soft limit above the hard one
        // makes setrlimit fail at limitStage.
        limit.rlim_cur = *options.fileSizeLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            fail(reportFd, limitStage);
    }
    if (options.user) {
        // Groups first: a process that is no longer root may not change them.
        if (::setgroups(0, nullptr) != 0)
            fail(reportFd, groupsStage);
        // The gid is set before the uid, since after setuid drops root the process may no longer
        // change its group.
        if (::setgid(options.user->gid) != 0)
            fail(reportFd, groupStage);
        if (::setuid(options.user->uid) != 0)
            fail(reportFd, userStage);
    }
    ::execve(p.argv[0], p.argv.data(), p.envp.data());
    // Reached only if execve returns, with errno giving the reason. On success the close-on-exec
    // report pipe just closes.
    fail(reportFd, execStage);
}

bool writeWhole(const char* path, const std::string& text) {
    // A single write is made. The /proc id-map files take a map only in one write, so a partial
    // write counts as failure.
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool done = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return done;
}

// In the child, with a tmpfs: a namespace of its own with the tmpfs mounted, then the program
// as its child. It reports the program's pid and its end, and stays until the test closes the
// hold pipe, so that the namespace can be looked into meanwhile.
[[noreturn]] void superviseProgram(const ProcessOptions& options, const Prepared& p, int reportFd,
                                   int holdFd) {
    // Both namespaces in one call: the new user namespace gives the rights the mounts below need.
    if (::unshare(CLONE_NEWNS | (p.userNamespace ? CLONE_NEWUSER : 0)) != 0)
        fail(reportFd, unshareStage);
    // An unprivileged process must deny setgroups before it may write gid_map. Each map makes the
    // test's effective user root inside the namespace, for example "0 1000 1".
    if (p.userNamespace && (!writeWhole("/proc/self/setgroups", "deny") ||
                            !writeWhole("/proc/self/uid_map", p.uidMap) ||
                            !writeWhole("/proc/self/gid_map", p.gidMap)))
        fail(reportFd, idMapStage);
    // Nothing mounted here may reach the test's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(reportFd, privateMountsStage);
    // The folder must already exist: ENOENT or ENOTDIR here fails the test instead of skipping it.
    // The options text is passed to tmpfs unchanged.
    if (::mount("tmpfs", options.tmpfs->folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.tmpfs->options.c_str()) != 0)
        fail(reportFd, mountStage);
    // No pid namespace is made, so the program's pid means the same in the test and can be
    // signalled there.
    const pid_t program = ::fork();
    if (program < 0)
        fail(reportFd, forkStage);
    if (program == 0) {
        ::close(holdFd);
        becomeProgram(options, p, reportFd);
    }
    send(reportFd, {Record::started, int(program), 0});
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    send(reportFd, {Record::exited, status, 0});
    ::close(reportFd);
    char byte;
    while (::read(holdFd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

Prepared prepare(const ProcessOptions& options) {
    Prepared p;
    p.argStrings.push_back(options.program);
    p.argStrings.insert(p.argStrings.end(), options.args.begin(), options.args.end());

    // An entry without '=' yields its whole text as the name, because find returns npos.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // The display variables and the registry path are never inherited, and every name that options
    // sets replaces its inherited entry. For example, "HOME=/x" in options drops the test's HOME,
    // and the new entry is appended after the registry path.
    std::vector<std::string> replaced{"DISPLAY", "WAYLAND_DISPLAY", "KESTROVA_REGISTRY"};
    for (const auto& entry : options.environment)
        replaced.push_back(nameOf(entry));
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::find(replaced.begin(), replaced.end(), nameOf(entry)) == replaced.end())
            p.envStrings.push_back(entry);
    }
    if (!options.registry.empty())
        p.envStrings.push_back("KESTROVA_REGISTRY=" + options.registry.string());
    p.envStrings.insert(p.envStrings.end(), options.environment.begin(), options.environment.end());
    for (auto& s : p.argStrings)
        p.argv.push_back(s.data());
    p.argv.push_back(nullptr);
    for (auto& s : p.envStrings)
        p.envp.push_back(s.data());
    p.envp.push_back(nullptr);

    p.input = options.input.string();
    p.out = (options.logs / "stdout").string();
    p.err = (options.logs / "stderr").string();
    p.folder = options.workingFolder.string();
    // Without root, a user namespace gives the rights to mount; the test's own user is root
    // inside it.
    p.userNamespace = options.tmpfs && ::geteuid() != 0;
    // The map text is made in every case, though it is only written when userNamespace is set.
    p.uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    p.gidMap = "0 " + std::to_string(::getegid()) + " 1";
    return p;
}

int statusOf(int waitStatus) {
    // An exit code stays as it is, while a signal becomes its negated number: SIGKILL gives -9.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

} // namespace

// Construction starts the program at once, and started() then tells whether it ran.
BatchProcess::BatchProcess(ProcessOptions options) : options_(std::move(options)) {
    start();
}

void BatchProcess::start() {
    const Prepared prepared = prepare(options_);
    int report[2], hold[2] = {-1, -1};
    // The hold pipe is made only with a tmpfs. If either pipe fails, the test fails and nothing is
    // started.
    if (::pipe2(report, O_CLOEXEC) != 0 || (options_.tmpfs && ::pipe2(hold, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    // In the child only the write end of the report pipe is kept. superviseProgram never returns,
    // so becomeProgram is reached only without a tmpfs.
    if (child == 0) {
        ::close(report[0]);
        if (options_.tmpfs) {
            ::close(hold[1]);
            superviseProgram(options_, prepared, report[1], hold[0]);
        }
        becomeProgram(options_, prepared, report[1]);
    }
    ::close(report[1]);
    report_ = report[0];
    if (options_.tmpfs) {
        ::close(hold[0]);
        hold_ = hold[1];
    }

    // Without a tmpfs the pipe closes at the program's exec; with one, the supervisor names
    // the program once the namespace is ready.
    Record record{};
    ssize_t got;
    while ((got = ::read(report_, &record, sizeof record)) < 0 && errno == EINTR) {
    }
    // A failed first record means the child has exited or is exiting. The hold pipe is closed so a
    // supervisor waiting on it can end, and the child is reaped.
    if (got == ssize_t(sizeof record) && record.kind == Record::failed) {
        failedToStart(record.a, record.b);
        if (hold_ >= 0) {
            ::close(hold_);
            hold_ = -1;
        }
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    if (options_.tmpfs) {
        // With a tmpfs the first record must name the program. End of file here means the
        // supervisor ended without sending that record.
        if (got != ssize_t(sizeof record) || record.kind != Record::started) {
            ADD_FAILURE() << "the namespace's supervisor ended without starting "
                          << options_.program;
            return;
        }
        supervisor_ = child;
        pid_ = record.a;
    } else {
        pid_ = child;
    }
}

void BatchProcess::failedToStart(int stage, int error) {
    // stage indexes stageNames, which lists one name for each Stage value in the same order.
    const std::string why = std::string(stageNames[stage]) + ": " + std::strerror(error);
    if (mayBeRefused(stage, error))
        notAllowed_ = why;
    else
        ADD_FAILURE() << "cannot start " << options_.program << ": " << why;
}

int BatchProcess::exitStatusFromSupervisor(std::chrono::steady_clock::time_point deadline,
                                           bool& timedOut) {
    // Waits for records until the exited record comes. A failed record from the program's own
    // stages, such as exec, can arrive between started and exited; it is reported, and the loop
    // goes on.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{report_, POLLIN, 0};
        // Once the program has timed out, poll is skipped and read blocks until the supervisor
        // reports the end. A deadline already passed polls without waiting.
        const int polled = timedOut ? 1 : ::poll(&ready, 1, int(std::max<long>(0, left.count())));
        if (polled < 0 && errno == EINTR)
            continue;
        // At the deadline the program is killed, and the loop goes on to collect the exited record
        // that follows.
        if (polled == 0) {
            ::kill(pid_, SIGKILL);
            timedOut = true;
            continue;
        }
        Record record{};
        const ssize_t got = ::read(report_, &record, sizeof record);
        if (got < 0 && errno == EINTR)
            continue;
        // A short read or end of file means the supervisor is gone without sending the status.
        if (got != ssize_t(sizeof record)) {
            ADD_FAILURE() << "the namespace's supervisor ended without the program's status";
            return -1;
        }
        if (record.kind == Record::exited)
            return record.a;
        if (record.kind == Record::failed)
            failedToStart(record.a, record.b);
    }
}

Finished BatchProcess::wait(std::chrono::seconds limit) {
    // The result is cached, so every later call returns the first one without waiting again.
    if (finished_)
        return *finished_;
    Finished done;
    if (!started()) {
        ADD_FAILURE() << options_.program << " was not started";
        finished_ = done;
        return done;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    if (supervisor_ > 0) {
        status = exitStatusFromSupervisor(deadline, done.timedOut);
    } else {
        pid_t ended;
        // Without a supervisor, the loop checks every 5 ms without blocking. Past the deadline it
        // kills the program and then reaps it with a blocking wait.
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                done.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (done.timedOut)
        ADD_FAILURE() << options_.program << " did not end within " << limit.count() << " s";
    done.status = statusOf(status);
    // The logs are read only after the program has ended, so they are complete.
    done.out = readFile(options_.logs / "stdout");
    done.err = readFile(options_.logs / "stderr");
    finished_ = done;
    return done;
}

std::filesystem::path BatchProcess::seen(const std::filesystem::path& path) const {
    // While the supervisor holds its namespace, a path inside it is reached through the
    // supervisor's root in /proc: /tmp/x becomes /proc/<supervisor>/root/tmp/x. Otherwise the path
    // is returned unchanged.
    if (supervisor_ <= 0 || hold_ < 0)
        return path;
    return std::filesystem::path("/proc") / std::to_string(supervisor_) / "root" /
           path.relative_path();
}

BatchProcess::~BatchProcess() {
    // The program is killed first. Then its end is drained from the supervisor, or reaped
    // directly; only then is the hold pipe closed, letting the supervisor exit so it can be
    // reaped.
    if (started() && !finished_) {
        ::kill(pid_, SIGKILL);
        if (supervisor_ > 0) {
            bool timedOut = true; // read on until the supervisor reports the end
            exitStatusFromSupervisor(std::chrono::steady_clock::now(), timedOut);
        } else {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (hold_ >= 0)
        ::close(hold_);
    if (supervisor_ > 0) {
        while (::waitpid(supervisor_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (report_ >= 0)
        ::close(report_);
}

// Here a refused start fails the test instead of being skipped, and a program that did not start
// gives an empty Finished.
Finished runProcess(ProcessOptions options, std::chrono::seconds limit) {
    BatchProcess process(std::move(options));
    if (!process.started()) {
        if (!process.notAllowed().empty())
            ADD_FAILURE() << "cannot start the program: " << process.notAllowed();
        return {};
    }
    return process.wait(limit);
}

} // namespace kestrova::test
