// arvelle-batch --report as scripts use it, through the real program: the report never changes
// an input or a file that is not a report, each run adds its lines after the last run's, and a
// report that cannot be written is never a silent success.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/codec/CodecTestSupport.h"
#include "tests/support/BatchProcess.h"

// environ is this process's own environment; runIntoClosedPipe builds the child's environment from
// it.
extern char** environ;

using namespace kestrova;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Writes a stereo 44100 Hz 16-bit WAV of the given length, making its folders first. SetUp's 0.3 s
// gives 0.3 × 44100 = 13230 frames, the count the converted in.mp3 is later checked to decode to.
void tone(const fs::path& path, double seconds) {
    fs::create_directories(path.parent_path());
    const auto frames = static_cast<std::int64_t>(seconds * 44100);
    codec::test::writeSoundFile(path.string(), codec::test::tones(frames, 2, 44100), 2, 44100,
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// Splits on '\n', so a final newline adds no empty entry and an empty text gives no lines. The
// size is what the report checks compare with 2.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line)); // a line that is not JSON fails the test here
    return lines;
}

// Counts matches that may overlap, since each search restarts one past the last match. The tests
// ask for exactly 1, so a message told twice fails as surely as one never told.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Declared ahead so that Case::prepare can take the fixture, which is defined further down.
class Report;

// One row of the Report suite. prepare sets the scene and gives the arguments; the remaining
// fields are what the run must show.
struct Case {
    std::string name;
    // Makes what the run meets beside the input "in.wav" and answers the run's arguments.
    std::function<std::vector<std::string>(Report&)> prepare;
    // Expected exit status: the rows use 2 for a refused run, 1 for a run whose conversions stand
    // without their report, and 0 for a run with everything written.
    int status;
    // A part of the message that must appear exactly once.
    std::string told; // on standard error
    bool converted;   // in.wav's output is there afterwards
    // The report, below the test's folder: untouched by a refused run, else the lines of the
    // run after what was there.
    std::string report;
    // Files below the test's folder that must keep every byte.
    std::vector<std::string> kept;
    // Standard output is a pipe whose reader is gone.
    bool closedPipe = false;
};
// Lets gtest print a row by its name instead of dumping the row's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Runs of arvelle-batch as from a script, in a folder of their own with an input "in.wav".
class ReportRun : public ::testing::Test {
public:
    // Resolves a name against the test's temporary folder; every file the tests look at is found
    // this way.
    fs::path path(const std::string& name) const { return dir / name; }

    // A run as from a script, in the test's folder; as nobody when the test runs as root, so
    // that permission bits bind.
    test::ProcessOptions options(const std::vector<std::string>& args) const {
        test::ProcessOptions o;
        o.program = ARVELLE_BATCH;
        o.args = args;
        o.workingFolder = dir.path();
        // The registry and the logs live under the test's folder. runIntoClosedPipe writes the
        // child's standard error into logs/stderr.
        o.registry = dir / "home" / "registry.db";
        o.logs = dir / "logs";
        // unprivileged is set only when the test itself runs with effective uid 0.
        if (unprivileged)
            o.user = test::nobody;
        return o;
    }
    // Ownership is handed over before each run, because files made by prepare belong to the test's
    // user until then.
    test::Finished run(const std::vector<std::string>& args) {
        openUp();
        return test::runProcess(options(args));
    }

    // The same, with standard output a pipe that nobody reads any more, and SIGPIPE as a
    // program gets it by default.
    test::Finished runIntoClosedPipe(const std::vector<std::string>& args) {
        // Forks and execs by hand, because standard output must be a pipe whose read end is
        // already closed, which the shared process helper does not set up.
        openUp();
        const test::ProcessOptions o = options(args);
        // The program path serves both as execve's path and as the program's own argv[0].
        std::vector<std::string> argStrings{o.program}, envStrings;
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        // rfind(prefix, 0) is 0 only for an entry that starts with prefix, so a nonzero result
        // keeps the entry. This drops DISPLAY, WAYLAND_DISPLAY and any inherited
        // KESTROVA_REGISTRY, and the test's own registry is added after.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) &&
                entry.rfind("KESTROVA_REGISTRY=", 0))
                envStrings.push_back(entry);
        }
        envStrings.push_back("KESTROVA_REGISTRY=" + o.registry.string());
        // argv and envp point into argStrings and envStrings. Nothing is added to those vectors
        // after the pointers are taken, so the buffers stay put until execve.
        std::vector<char*> argv, envp;
        for (auto& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        // Built before the fork, so the child only opens, duplicates, changes folder and execs.
        const std::string err = (o.logs / "stderr").string();
        const std::string folder = o.workingFolder.string();

        int pipe[2];
        // With O_CLOEXEC the original pipe descriptors close at exec. The copy that dup2 puts on
        // descriptor 1 does not carry the flag, so it survives.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return {};
        }
        ::close(pipe[0]); // the reader is gone before the program writes
        // Once the reader is closed, the program's first write to descriptor 1 raises SIGPIPE, or
        // fails with EPIPE if the program ignores that signal.
        const pid_t child = ::fork();
        // The child reads /dev/null and writes standard error to logs/stderr, which is opened
        // before the uid changes. Any setup step that fails ends the child with 127.
        if (child == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || errFd < 0 || ::dup2(in, 0) < 0 || ::dup2(pipe[1], 1) < 0 ||
                ::dup2(errFd, 2) < 0 || ::chdir(folder.c_str()) != 0)
                ::_exit(127);
            ::signal(SIGPIPE, SIG_DFL);
            // The order is setgroups, then setgid, then setuid, because after setuid the child
            // could no longer drop root's groups or change its gid.
            if (o.user && (::setgroups(0, nullptr) != 0 || ::setgid(o.user->gid) != 0 ||
                           ::setuid(o.user->uid) != 0))
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipe[1]);
        test::Finished done;
        if (child < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return done;
        }
        int status = 0;
        // Polls every 5 ms for up to 90 s. On timeout the child is killed and then reaped, so no
        // zombie is left behind.
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << "arvelle-batch did not end within 90 s";
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        // Death by a signal becomes that signal's negative number, so a run killed by SIGPIPE can
        // never match an expected 0, 1 or 2.
        done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        done.err = test::readFile(err);
        return done;
    }

    test::TempDir dir;
    // True under root; runs then go as test::nobody, so that permission bits such as those on
    // "locked" are enforced.
    bool unprivileged = ::geteuid() == 0;

protected:
    // home holds the registry, and logs must exist because runIntoClosedPipe opens logs/stderr
    // without creating its folder.
    void SetUp() override {
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "logs");
        tone(dir / "in.wav", 0.3);
    }

    // Everything here belongs to the user the program runs as; a folder "locked" stays
    // closed to writing.
    void openUp() {
        // Without root there is nobody to hand files to, so nothing is changed.
        if (!unprivileged)
            return;
        // lchown changes a link itself, not its target, so links to in.wav or into nowhere are
        // left as they point. A failing ASSERT returns only from the lambda but still fails the
        // test.
        const auto own = [](const fs::path& p) {
            ASSERT_EQ(::lchown(p.c_str(), test::nobody.uid, test::nobody.gid), 0) << p;
        };
        own(dir.path());
        // The iterator does not follow directory links, and "locked" keeps its mode bits, so it
        // stays closed to writing after the change of owner.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            own(entry.path());
    }
};

class Report : public ReportRun, public ::testing::WithParamInterface<Case> {};

// Takes a snapshot of in.wav, the kept files and any existing report before the run, then compares
// after it.
TEST_P(Report, KeepsInputsAndOtherFilesAndAppendsOnlyToReports) {
    const Case& row = GetParam();
    const std::vector<std::string> args = row.prepare(*this);
    std::map<std::string, std::string> before;
    before["in.wav"] = test::readFile(path("in.wav"));
    for (const std::string& name : row.kept)
        before[name] = test::readFile(path(name));
    // An empty report means the row has nothing report-shaped to check, as when the name is a link
    // to in.wav, other.wav, or /dev/full.
    const bool reportThere = !row.report.empty() && fs::exists(path(row.report));
    const std::string reportBefore = reportThere ? test::readFile(path(row.report)) : "";

    const test::Finished done = row.closedPipe ? runIntoClosedPipe(args) : run(args);

    EXPECT_EQ(done.status, row.status) << done.err;
    EXPECT_EQ(count(done.err, row.told), 1u) << "told once: " << row.told << "\n" << done.err;
    // in.mp3 is where the output of in.wav goes, so its presence tells whether the conversion
    // happened.
    EXPECT_EQ(fs::exists(path("in.mp3")), row.converted) << done.err;
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE(test::readFile(path(name)) == bytes) << name << " changed";
    if (row.converted) {
        // 13230 frames is SetUp's 0.3 s at 44100 Hz, so the output is checked to be neither cut
        // nor padded.
        EXPECT_EQ(codec::test::decodeWithFfmpeg(path("in.mp3").string()).frames(), 13230);
    }
    if (row.report.empty())
        return;

    // A refused run must neither create the report nor touch one that exists.
    if (row.status == 2) {
        EXPECT_EQ(fs::exists(path(row.report)), reportThere) << "no report made";
        if (reportThere) {
            EXPECT_TRUE(test::readFile(path(row.report)) == reportBefore) << "report changed";
        }
        return;
    }
    // What was there stays; this run's lines follow it, its own line first, each line whole.
    const std::string after = test::readFile(path(row.report));
    // What was there must be the exact prefix of what is there now.
    ASSERT_EQ(after.compare(0, reportBefore.size(), reportBefore), 0) << after;
    std::string added = after.substr(reportBefore.size());
    // In the cut-short row, the old text ends in "\"sta" with no newline. The program must end
    // that line first, and that newline is stripped before parsing.
    if (!reportBefore.empty() && reportBefore.back() != '\n') {
        ASSERT_EQ(added.substr(0, 1), "\n") << "the cut line is ended first";
        added.erase(0, 1);
    }
    const auto lines = jsonLines(added);
    // Two lines: the run's own line, then one converted line for in.wav.
    ASSERT_EQ(lines.size(), 2u) << added;
    EXPECT_EQ(lines[0].at("status"), "run");
    // The arguments exactly as given, e.g. ["--report","log.jsonl","in.wav"].
    EXPECT_EQ(lines[0].at("arguments"), json(args));
    EXPECT_EQ(lines[1].at("status"), "converted");
    EXPECT_EQ(lines[1].at("input"), path("in.wav").string());
}

// The usual arguments: convert in.wav, with the report named.
std::vector<std::string> convertIn(const std::string& report) {
    return {"--report", report, "in.wav"};
}

// The tail that refusal messages end with.
const std::string nothing = "; nothing was converted";

INSTANTIATE_TEST_SUITE_P(
    Runs, Report,
    ::testing::Values(
        // Refused before anything is converted, the file named left as it was.
        Case{"NamedAsAnInput",
             [](Report&) { return convertIn("in.wav"); },
             2,
             "arvelle-batch: --report 'in.wav' is one of the files to convert" + nothing,
             false,
             "in.wav",
             {},
             false},
        Case{"AnInputUnderAnotherName",
             [](Report& here) {
                 // The link's relative target resolves inside the test's folder, so log.jsonl is
                 // in.wav under another name.
                 fs::create_symlink("in.wav", here.path("log.jsonl"));
                 return convertIn("log.jsonl");
             },
             2,
             "--report 'log.jsonl' is one of the files to convert" + nothing,
             false,
             "",
             {},
             false},
        Case{"AFileTheWalkTakes",
             [](Report& here) {
                 // The report sits inside the walked folder with an upper-case .WAV ending, so the
                 // walk would take it as an input. It must not be created, and a.wav must stay as
                 // it was.
                 tone(here.path("Music/Disc/a.wav"), 0.2);
                 return std::vector<std::string>{"-r", "--report", "Music/Disc/log.WAV", "Music"};
             },
             2,
             "--report 'Music/Disc/log.WAV' is one of the files to convert (the walk of "
             "'Music' takes it)" +
                 nothing,
             false,
             "Music/Disc/log.WAV",
             {"Music/Disc/a.wav"},
             false},
        Case{"WhereAnOutputGoes",
             [](Report&) { return convertIn("in.mp3"); },
             2,
             "--report 'in.mp3' is where the output of 'in.wav' goes" + nothing,
             false,
             "",
             {},
             false},
        Case{"AWavThatIsNoInput",
             [](Report& here) {
                 // other.wav exists but is audio, so it cannot be a report to append to.
                 tone(here.path("other.wav"), 0.2);
                 return convertIn("other.wav");
             },
             2,
             "--report 'other.wav' exists and is not a report (JSON Lines): not written",
             false,
             "",
             {"other.wav"},
             false},
        Case{"ATextThatIsNoReport",
             [](Report& here) {
                 // The first line is not JSON, so the file is refused even though its second line
                 // would pass.
                 test::writeFile(here.path("notes.txt"), "liner notes\n{\"status\":\"run\"}\n");
                 return convertIn("notes.txt");
             },
             2,
             "--report 'notes.txt' exists and is not a report (JSON Lines): not written",
             false,
             "",
             {"notes.txt"},
             false},
        Case{"ALinkThatLeadsNowhere",
             [](Report& here) {
                 // The link's folder exists but its target does not; the check is that the target
                 // is not created.
                 fs::create_symlink("gone/log.jsonl", here.path("log.jsonl"));
                 fs::create_directories(here.path("gone"));
                 return convertIn("log.jsonl");
             },
             2,
             "--report 'log.jsonl' is a link that leads nowhere: not written",
             false,
             "gone/log.jsonl",
             {},
             false},
        Case{"InAFolderThatCannotBeWritten",
             [](Report& here) {
                 // Owner read and execute only, so no write is possible even after openUp makes
                 // nobody the owner.
                 fs::create_directories(here.path("locked"));
                 fs::permissions(here.path("locked"),
                                 fs::perms::owner_read | fs::perms::owner_exec);
                 return convertIn("locked/log.jsonl");
             },
             2,
             "arvelle-batch: cannot write the report 'locked/log.jsonl': Permission denied",
             false,
             "locked/log.jsonl",
             {},
             false},
        // Written: after what a report holds, or into a new one.
        Case{"New",
             [](Report&) { return convertIn("log.jsonl"); },
             0,
             "1 converted",
             true,
             "log.jsonl",
             {},
             false},
        Case{"AnEmptyFile",
             [](Report& here) {
                 // An empty file counts as a report, and the run's two lines become the whole
                 // file.
                 test::writeFile(here.path("log.jsonl"), "");
                 return convertIn("log.jsonl");
             },
             0,
             "1 converted",
             true,
             "log.jsonl",
             {},
             false},
        Case{"AReportOfAnEarlierRun",
             [](Report& here) {
                 // A whole earlier run through run() leaves two lines, which the main test then
                 // expects to be kept in front of the new two.
                 tone(here.path("first.wav"), 0.2);
                 const auto first = here.run({"--report", "log.jsonl", "first.wav"});
                 EXPECT_EQ(first.status, 0) << first.err;
                 const auto lines = jsonLines(test::readFile(here.path("log.jsonl")));
                 EXPECT_EQ(lines.size(), 2u);
                 EXPECT_EQ(lines.at(1).at("input"), here.path("first.wav").string());
                 return convertIn("log.jsonl");
             },
             0,
             "1 converted",
             true,
             "log.jsonl",
             {},
             false},
        Case{"AReportWhoseLastLineWasCutShort",
             [](Report& here) {
                 // The last line lacks its end, as after an interrupted write.
                 test::writeFile(here.path("log.jsonl"),
                                 "{\"status\":\"run\"}\n{\"input\":\"/music/a.wav\",\"sta");
                 return convertIn("log.jsonl");
             },
             0,
             "1 converted",
             true,
             "log.jsonl",
             {},
             false},
        // Not written: the conversions stand, and the exit status says the report lacks lines.
        Case{"AFullDevice",
             [](Report&) { return convertIn("/dev/full"); },
             1,
             "arvelle-batch: the report '/dev/full' could not be written: " +
                 std::string(std::strerror(ENOSPC)),
             true,
             "",
             {},
             false},
        Case{"APipeWhoseReaderIsGone",
             [](Report&) { return convertIn("-"); },
             1,
             "arvelle-batch: the report on standard output could not be written: " +
                 std::string(std::strerror(EPIPE)),
             true,
             "",
             {},
             true}),
    [](const auto& row) { return row.param.name; });

// Standard output appended to a file by the shell ("--report - >> FILE"): refused where the run
// would write over it, as a named report is, and written to anywhere else.
struct AppendedCase {
    // Names the row in test output.
    std::string name;
    // The file the shell appends standard output to.
    std::string file; // below the test's folder
    // Expected exit status: 2 for a refused run and 0 for a written one.
    int status;
    // A part of standard error that must appear exactly once.
    std::string told;
};
// Lets gtest print a row by its name.
void PrintTo(const AppendedCase& c, std::ostream* os) {
    *os << c.name;
}

class StandardOutputAppended : public ReportRun,
                               public ::testing::WithParamInterface<AppendedCase> {};

// Checks that appending standard output through the shell is refused where the run writes, and
// written to anywhere else.
TEST_P(StandardOutputAppended, IsRefusedWhereTheRunWritesAndKeptElsewhere) {
    const AppendedCase& row = GetParam();
    const std::string input = test::readFile(path("in.wav"));
    openUp();
    // In sh -c, $0 is the program and $@ the rest. exec replaces the shell, so the status is the
    // program's own. The shell's >> opens or creates the file before the program starts, and
    // --overwrite means an existing in.mp3 would be written over.
    test::ProcessOptions o = options({"-c", "exec \"$0\" \"$@\" >> " + row.file, ARVELLE_BATCH,
                                      "--report", "-", "--overwrite", "in.wav"});
    o.program = "/bin/sh";
    const test::Finished done = test::runProcess(o);

    EXPECT_EQ(done.status, row.status) << done.err;
    EXPECT_EQ(count(done.err, row.told), 1u) << row.told << "\n" << done.err;
    EXPECT_TRUE(test::readFile(path("in.wav")) == input) << "the input changed";
    if (row.status == 0) {
        // ToALog: the file the shell made holds exactly the run's line and the converted line.
        const auto lines = jsonLines(test::readFile(path(row.file)));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].at("status"), "converted");
    } else {
        // The shell's >> may itself leave an empty in.mp3, so only a non-empty one counts as
        // written output.
        EXPECT_FALSE(fs::exists(path("in.mp3")) && fs::file_size(path("in.mp3")) > 0)
            << "an output was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, StandardOutputAppended,
    ::testing::Values(
        AppendedCase{"ToTheInput", "in.wav", 2,
                     "arvelle-batch: --report - writes to 'in.wav', one of the files to convert" +
                         nothing},
        AppendedCase{"ToWhereTheOutputGoes", "in.mp3", 2,
                     "mp3', which is where the output of 'in.wav' goes" + nothing},
        AppendedCase{"ToALog", "log.jsonl", 0, "1 converted"}),
    [](const auto& row) { return row.param.name; });

} // namespace
