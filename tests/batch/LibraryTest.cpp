// arvelle-batch on whole folder trees made here: the walk, the mirrored output, the report for
// scripts, and resuming after a run that was stopped or killed, alone and with another run at
// work on the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "batch/JsonReport.h"
#include "batch/LongPaths.h"
#include "common/Paths.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/support/BatchProcess.h"

using namespace kestrova;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using codec::test::decodeWithFfmpeg;
using codec::test::run;
using codec::test::shellQuote;
using nlohmann::json;

namespace {

void tone(const fs::path& path, double seconds, int channels = 2, int rate = 44100) {
    fs::create_directories(path.parent_path());
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    codec::test::writeSoundFile(path.string(), codec::test::tones(frames, channels, rate), channels,
                                rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

void encoded(const fs::path& path, const std::string& options) {
    fs::create_directories(path.parent_path());
    const std::string source = path.string() + ".source.wav";
    tone(source, 0.5);
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -i " + shellQuote(source) + " " +
        options + " " + shellQuote(path.string()));
    fs::remove(source);
}

// Every entry below `root` (links not followed), by its path relative to it.
std::map<std::string, fs::file_type> tree(const fs::path& root) {
    std::map<std::string, fs::file_type> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries[entry.path().lexically_relative(root).string()] = entry.symlink_status().type();
    return entries;
}

std::vector<std::string> regularFiles(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& [path, type] : tree(root))
        if (type == fs::file_type::regular)
            files.push_back(path);
    return files;
}

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(json::parse(line)); // a line that is not JSON fails the test here
    }
    return lines;
}

std::map<std::string, int> statusCounts(const std::vector<json>& lines) {
    std::map<std::string, int> counts;
    for (const json& line : lines)
        ++counts[line.at("status").get<std::string>()];
    return counts;
}

// The inputs a report gives a status, by their path.
std::set<std::string> inputsWith(const std::vector<json>& lines, const std::string& status) {
    std::set<std::string> inputs;
    for (const json& line : lines)
        if (line.at("status") == status)
            inputs.insert(line.at("input").get<std::string>());
    return inputs;
}

// The exact bytes of a path the report gives: from "<key>_bytes" (base64) where the path is
// not UTF-8, else the text itself.
std::string pathIn(const json& line, const std::string& key) {
    if (!line.contains(key + "_bytes"))
        return line.at(key).get<std::string>();
    const std::string text = line.at(key + "_bytes").get<std::string>();
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        group = (group << 6) | static_cast<std::uint32_t>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

std::int64_t framesOf(const fs::path& path) {
    return decodeWithFfmpeg(path.string()).frames();
}

fs::file_time_type modified(const fs::path& path) {
    return fs::last_write_time(path);
}

// A run of the real program as from a script, in `dir`; as nobody when the test runs as root,
// so that permission bits bind.
struct Runner {
    fs::path dir;
    bool unprivileged = false;

    explicit Runner(const fs::path& folder) : dir(folder) {
        fs::create_directories(dir / "home");
        if (::geteuid() == 0) {
            unprivileged = true;
            fs::permissions(dir, fs::perms::all);
            fs::permissions(dir / "home", fs::perms::all);
        }
    }

    test::ProcessOptions options(const std::vector<std::string>& args,
                                 const std::string& logs = "logs") const {
        fs::create_directories(dir / logs);
        if (unprivileged)
            fs::permissions(dir / logs, fs::perms::all);
        test::ProcessOptions o;
        o.program = ARVELLE_BATCH;
        o.args = args;
        o.workingFolder = dir;
        o.registry = dir / "home" / "registry.db";
        o.logs = dir / logs;
        if (unprivileged)
            o.user = test::nobody;
        return o;
    }

    test::Finished run(const std::vector<std::string>& args) const {
        return test::runProcess(options(args));
    }
};

// Folders and files the tests make are open to the user the program runs as.
void openUp(const fs::path& root) {
    fs::permissions(root, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.symlink_status().type() == fs::file_type::directory)
            fs::permissions(entry.path(), fs::perms::all);
        else if (entry.symlink_status().type() == fs::file_type::regular)
            fs::permissions(entry.path(),
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
}

const std::string notText = "caf\xe9 \xff";

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        tone(music / "Artist A" / "Album One" / "01 Intro.wav", 0.4);
        encoded(music / "Artist A" / "Album One" / "02 Song.mp3", "-c:a libmp3lame -b:a 128k");
        test::writeFile(music / "Artist A" / "Album One" / "cover.JPG", "a picture");
        test::writeFile(music / "Artist A" / "Album One" / "notes.txt", "liner notes");
        // Two inputs with one output: the second is a clash.
        encoded(music / "Artist A" / "Album Two" / "a.mp2", "-c:a mp2 -b:a 192k");
        encoded(music / "Artist A" / "Album Two" / "a.mp3", "-c:a libmp3lame -b:a 128k");
        tone(music / "Artist A" / "Album Two" / (notText + ".wav"), 0.3, 1);
        // A link to a folder above it would loop; a link to a file is followed.
        fs::create_directories(music / "Loop");
        fs::create_directory_symlink("..", music / "Loop" / "back");
        fs::create_symlink("../Artist A/Album One/01 Intro.wav", music / "Loop" / "linked.wav");
        tone(music / "Locked" / "hidden.wav", 0.2);
        test::writeFile(music / "README", "read me");
        tone(music / "UPPER.WAV", 0.2);
        // What a stopped run of this tree into itself would leave: never an input.
        test::writeFile(music / ".partial.left.mp3", "half an output");
        if (runner.unprivileged)
            openUp(dir.path());
        fs::permissions(music / "Locked", fs::perms::none);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(music / "Locked", fs::perms::owner_all, ec);
    }

    test::TempDir dir;
    fs::path music = dir / "Music";
    fs::path out = dir / "Converted" / "mp3";
    Runner runner{dir.path()};
};

// The inputs and the outputs the tree gives, by their paths below Music and below the output.
const std::vector<std::pair<std::string, std::string>> converted{
    {"Artist A/Album One/01 Intro.wav", "Artist A/Album One/01 Intro.mp3"},
    {"Artist A/Album One/02 Song.mp3", "Artist A/Album One/02 Song.wav"},
    {"Artist A/Album Two/a.mp2", "Artist A/Album Two/a.wav"},
    {"Artist A/Album Two/" + notText + ".wav", "Artist A/Album Two/" + notText + ".mp3"},
    {"Loop/linked.wav", "Loop/linked.mp3"},
    {"UPPER.WAV", "UPPER.mp3"},
};

TEST_F(Library, IsWalkedMirroredAndReportedAsItIsOnDisk) {
    const std::vector<std::string> args{"-r",
                                        "-j",
                                        "1",
                                        "--copy-art",
                                        "--rate",
                                        "44100",
                                        "--original-format",
                                        "--no-normalize",
                                        "--report",
                                        "-",
                                        "-o",
                                        out.string(),
                                        music.string()};
    const auto done = runner.run(args);

    // The clash and the unreadable folder fail; everything else is converted.
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find("6 converted, 0 skipped, 2 failed, 1 album image copied, 3 other "
                            "files left alone"),
              std::string::npos)
        << done.err;
    const std::string made = "made the output folder";
    ASSERT_NE(done.err.find(made), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find(made, done.err.find(made) + 1), std::string::npos) << "said once";
    EXPECT_NE(done.err.find("is written already for"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("Locked': Permission denied"), std::string::npos) << done.err;

    // Exactly the outputs, at their mirrored paths, and the album's picture beside them.
    std::vector<std::string> expected{"Artist A/Album One/cover.JPG"};
    for (const auto& pair : converted)
        expected.push_back(pair.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(regularFiles(out), expected);
    EXPECT_EQ(test::readFile(out / "Artist A" / "Album One" / "cover.JPG"), "a picture");
    for (const auto& [input, output] : converted)
        EXPECT_EQ(framesOf(out / output), framesOf(music / input)) << output;
    EXPECT_EQ(test::readFile(music / ".partial.left.mp3"), "half an output");

    // The report tells the same story, one line per input, and in the walk's order.
    const auto lines = jsonLines(done.out);
    const auto counts = statusCounts(lines);
    EXPECT_EQ(counts,
              (std::map<std::string, int>{
                  {"run", 1}, {"converted", 6}, {"failed", 2}, {"ignored", 3}, {"copied", 1}}))
        << done.out;
    std::vector<std::string> order;
    for (const json& line : lines) {
        if (line.at("status") != "converted")
            continue;
        order.push_back(fs::path(pathIn(line, "input")).lexically_relative(music).string());
        const std::string output = pathIn(line, "output");
        EXPECT_TRUE(fs::is_regular_file(output)) << output;
        EXPECT_EQ(line.at("input_frames"), line.at("output_frames")) << line;
        EXPECT_GT(line.at("input_frames").get<std::int64_t>(), 0) << line;
        EXPECT_TRUE(line.contains("seconds")) << line;
    }
    std::vector<std::string> walkOrder;
    for (const auto& pair : converted)
        walkOrder.push_back(pair.first);
    // Loop/linked.wav follows the folders of "Artist A" and "Locked", as its bytes sort.
    EXPECT_EQ(order, walkOrder);
    // A name that is not UTF-8 keeps its bytes; its text is still valid UTF-8.
    const std::string odd = (music / "Artist A" / "Album Two" / (notText + ".wav")).string();
    bool found = false;
    for (const json& line : lines) {
        if (line.contains("input_bytes") && line.at("input_bytes") == batch::base64(odd)) {
            found = true;
            EXPECT_EQ(pathIn(line, "output"), (out / converted[3].second).string());
            EXPECT_NE(line.at("input").get<std::string>().find("caf\xef\xbf\xbd"),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(found) << done.out;
    for (const json& line : lines) {
        if (line.at("status") == "failed") {
            EXPECT_TRUE(line.contains("error") && line.contains("error_text")) << line;
        }
    }

    // Again with --skip: every output is there already and stays as it was.
    std::map<std::string, fs::file_time_type> before;
    for (const auto& pair : converted)
        before[pair.second] = modified(out / pair.second);
    std::vector<std::string> skip = args;
    skip.insert(skip.begin(), "--skip");
    const auto again = runner.run(skip);
    // The clash has nothing left to do either: its output is there, written for the other
    // input. Only the folder that cannot be read still fails. The picture is there already.
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("0 converted, 7 skipped, 1 failed, 4 other files left alone"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("a.mp3: the output exists, written for '" +
                             (music / "Artist A" / "Album Two" / "a.mp2").string() +
                             "' (two inputs give one output)"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(again.err.find(made), std::string::npos) << "the folder is there now";
    for (const auto& pair : converted)
        EXPECT_EQ(modified(out / pair.second), before[pair.second]) << pair.second;
}

TEST_F(Library, WithoutAnOutputFolderOutputsGoNextToTheirInputs) {
    const auto done = runner.run({"-r", "--rate", "44100", (music / "Artist A").string()});
    EXPECT_EQ(done.status, 1) << done.err; // the clash
    EXPECT_TRUE(fs::is_regular_file(music / "Artist A" / "Album One" / "01 Intro.mp3"));
    EXPECT_TRUE(fs::is_regular_file(music / "Artist A" / "Album One" / "02 Song.wav"));
    EXPECT_TRUE(fs::is_regular_file(music / "Artist A" / "Album Two" / "a.wav"));
    EXPECT_NE(done.err.find("4 converted, 0 skipped, 1 failed, 2 other files left alone"),
              std::string::npos)
        << done.err;

    // A second walk finds each input beside its output: it skips them, never refuses them.
    const auto again = runner.run({"-r", "--skip", (music / "Artist A").string()});
    EXPECT_NE(again.err.find("0 converted, 9 skipped, 0 failed"), std::string::npos) << again.err;
    EXPECT_EQ(again.status, 0) << again.err;
}

// ---- Trees deeper than the system's path limit ---------------------------------------------

// Twenty-two folders of 200 bytes: a path of more than 4,400 bytes, past PATH_MAX (4,096).
std::string deepBelow() {
    std::string path;
    for (int level = 0; level < 22; ++level)
        path += (level ? "/" : "") + std::string(199, static_cast<char>('a' + level % 26)) +
                std::to_string(level % 10);
    return path;
}

struct Deep {
    std::string name;
    bool outputFolder; // -o, so the outputs mirror the tree below it
    bool blocked;      // a file stands where a folder of the mirrored tree goes
    int status;
    std::vector<std::string> says; // on standard error
};
void PrintTo(const Deep& d, std::ostream* os) {
    *os << d.name;
}

class DeepTree : public ::testing::TestWithParam<Deep> {
protected:
    test::TempDir dir;
    fs::path music = dir / "Music";
    fs::path out = dir / "Out";
    Runner runner{dir.path()};
};

TEST_P(DeepTree, ConvertsWhatLiesPastThePathLimit) {
    const Deep& d = GetParam();
    const std::string folder = (music / deepBelow()).string();
    ASSERT_GE(folder.size(), std::size_t{PATH_MAX});
    ASSERT_FALSE(batch::makeFolders(folder).error);
    // Made at a short path and moved down, as no path reaches there in one call.
    tone(dir / "x.wav", 0.5);
    const batch::ReachablePath input(folder + "/x.wav");
    ASSERT_EQ(std::rename((dir / "x.wav").c_str(), input.c_str()), 0);
    const std::string mirrored = (out / deepBelow()).string();
    if (d.blocked) {
        const std::string above = paths::parentFolder(mirrored);
        ASSERT_FALSE(batch::makeFolders(paths::parentFolder(above)).error);
        test::writeFile(batch::ReachablePath(above).str(), "a file, not a folder");
    }
    if (runner.unprivileged) {
        // Every folder on the way is for the program's user to read and write.
        for (const fs::path& root : {music, out}) {
            std::string path = root.string();
            ::chmod(path.c_str(), 0777);
            for (std::string rest = deepBelow(); !rest.empty();) {
                const std::size_t end = std::min(rest.find('/'), rest.size());
                path += "/" + rest.substr(0, end);
                rest.erase(0, std::min(end + 1, rest.size()));
                ::chmod(batch::ReachablePath(path).c_str(), 0777);
            }
        }
        ::chmod(input.c_str(), 0666);
    }

    std::vector<std::string> args{"-r", "--rate", "44100"};
    if (d.outputFolder)
        args.insert(args.end(), {"-o", out.string()});
    args.push_back(music.string());
    const auto done = runner.run(args);
    EXPECT_EQ(done.status, d.status) << done.err;
    for (const std::string& text : d.says)
        EXPECT_NE(done.err.find(text), std::string::npos) << done.err;

    const batch::ReachablePath output((d.outputFolder ? mirrored : folder) + "/x.mp3");
    if (d.status == 0) {
        // Decoded by another process, which reaches the folder through this one's descriptor.
        std::string path = output.str();
        path.replace(0, std::string("/proc/self").size(), "/proc/" + std::to_string(::getpid()));
        EXPECT_EQ(framesOf(path), 22050) << done.err;
    } else {
        struct stat st {};
        EXPECT_NE(::lstat(output.c_str(), &st), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DeepTree,
    ::testing::Values(
        Deep{"NextToTheInput", false, false, 0, {"1 converted, 0 skipped, 0 failed"}},
        Deep{"MirroredBelowTheOutputFolder", true, false, 0, {"1 converted, 0 skipped, 0 failed"}},
        Deep{"ThatCannotBeMadeFailsByName",
             true,
             true,
             1,
             {"x.wav", "Cannot create the folder", "Not a directory",
              "0 converted, 0 skipped, 1 failed"}}),
    [](const auto& row) { return row.param.name; });

// ---- Stopped runs and runs side by side ----------------------------------------------------

// A tree of `count` files of `seconds` each in nested folders, and the outputs they give.
std::vector<std::pair<fs::path, fs::path>> album(const fs::path& music, const fs::path& out,
                                                 int count, double seconds) {
    std::vector<std::pair<fs::path, fs::path>> files;
    for (int i = 0; i < count; ++i) {
        const std::string folder =
            "Disc " + std::to_string(i % 3) + "/Side " + std::to_string(i % 2);
        const std::string name = "Track " + std::to_string(i);
        tone(music / folder / (name + ".wav"), seconds + 0.1 * i);
        files.push_back({music / folder / (name + ".wav"), out / folder / (name + ".mp3")});
    }
    return files;
}

std::vector<std::string> temporaries(const fs::path& root) {
    std::vector<std::string> left;
    if (!fs::exists(root))
        return left;
    for (const auto& [path, type] : tree(root))
        if (fs::path(path).filename().string().rfind(".partial.", 0) == 0)
            left.push_back(path);
    return left;
}

// Every output complete: it decodes to its input's length.
void expectAllComplete(const std::vector<std::pair<fs::path, fs::path>>& files) {
    for (const auto& [input, output] : files) {
        ASSERT_TRUE(fs::is_regular_file(output)) << output;
        EXPECT_EQ(framesOf(output), framesOf(input)) << output;
    }
}

struct Stop {
    std::string name;
    int signal;
    std::size_t completeBefore; // outputs complete when the signal comes; 0: the first claim
};
void PrintTo(const Stop& s, std::ostream* os) {
    *os << s.name;
}

class StoppedRun : public ::testing::TestWithParam<Stop> {
protected:
    test::TempDir dir;
    Runner runner{dir.path()};
};

TEST_P(StoppedRun, IsFinishedByRunningItAgainWithSkip) {
    const Stop& stop = GetParam();
    const fs::path music = dir / "Music", out = dir / "Out";
    const auto files = album(music, out, 9, 15.0);
    if (runner.unprivileged)
        openUp(dir.path());
    const std::vector<std::string> args{"-r",    "-j", "2",          "--rate",
                                        "44100", "-o", out.string(), music.string()};
    std::vector<std::string> first = args;
    first.insert(first.begin(), {"--report", (dir / "first.jsonl").string()});
    test::BatchProcess process(runner.options(first));
    ASSERT_TRUE(process.started());

    // The signal comes when the run got as far as the row says.
    const auto enough = [&] {
        std::size_t complete = 0;
        for (const auto& file : files)
            complete += fs::exists(file.second);
        return stop.completeBefore ? complete >= stop.completeBefore : !temporaries(out).empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!enough() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ::kill(process.pid(), stop.signal);
    const auto stopped = process.wait(20s);
    ASSERT_EQ(stopped.status, stop.signal == SIGKILL ? -SIGKILL : 128 + stop.signal) << stopped.err;

    // What is complete now must not be converted again.
    std::map<fs::path, fs::file_time_type> complete;
    for (const auto& [input, output] : files)
        if (fs::exists(output))
            complete[output] = modified(output);
    ASSERT_LT(complete.size(), files.size()) << "the run ended before the signal";
    const auto left = temporaries(out);
    if (stop.signal != SIGKILL) {
        // A stop closes what was being written under its hidden name and says where: the
        // report names each, and nothing else is left.
        std::set<std::string> reportedPartials, leftPartials;
        for (const json& line : jsonLines(test::readFile(dir / "first.jsonl")))
            if (line.contains("partial"))
                reportedPartials.insert(
                    fs::path(pathIn(line, "partial")).lexically_relative(out).string());
        leftPartials.insert(left.begin(), left.end());
        EXPECT_EQ(leftPartials, reportedPartials);
        for (const std::string& partial : left) {
            EXPECT_NE(stopped.err.find(fs::path(partial).filename().string()), std::string::npos)
                << stopped.err;
            EXPECT_GT(framesOf(out / partial), 0) << partial;
        }
    }
    // The first run's report holds a line for each output it completed, and no more; a kill
    // may come between a worker's rename and its line.
    std::size_t reported = 0;
    for (const json& line : jsonLines(test::readFile(dir / "first.jsonl")))
        reported += line.at("status") == "converted";
    if (stop.signal == SIGKILL) {
        EXPECT_LE(reported, complete.size());
        EXPECT_GE(reported + 2, complete.size());
    } else {
        EXPECT_EQ(reported, complete.size());
    }

    std::vector<std::string> again = args;
    again.insert(again.begin(), {"--skip", "--report", (dir / "again.jsonl").string()});
    const auto finished = runner.run(again);
    EXPECT_EQ(finished.status, 0) << finished.err;
    expectAllComplete(files);
    EXPECT_TRUE(temporaries(out).empty()) << ::testing::PrintToString(temporaries(out));
    const auto lines = jsonLines(test::readFile(dir / "again.jsonl"));
    for (const auto& [output, time] : complete) {
        EXPECT_EQ(modified(output), time) << output << " was converted twice";
    }
    EXPECT_EQ(inputsWith(lines, "skipped").size(), complete.size());
    EXPECT_EQ(inputsWith(lines, "converted").size(), files.size() - complete.size());
}

INSTANTIATE_TEST_SUITE_P(Points, StoppedRun,
                         ::testing::Values(Stop{"KilledAtTheFirstClaim", SIGKILL, 0},
                                           Stop{"KilledAfterTwo", SIGKILL, 2},
                                           Stop{"KilledAfterSix", SIGKILL, 6},
                                           Stop{"InterruptedAfterOne", SIGINT, 1},
                                           Stop{"TerminatedAfterFour", SIGTERM, 4}),
                         [](const auto& row) { return row.param.name; });

TEST(SideBySide, TwoRunsOnOneTreeShareItWithoutTearingAnOutput) {
    test::TempDir dir;
    Runner runner(dir.path());
    const fs::path music = dir / "Music", out = dir / "Out";
    const auto files = album(music, out, 14, 2.0);
    // A claim left by a run that was killed: taken over and replaced.
    fs::create_directories(files[5].second.parent_path());
    test::writeFile(files[5].second.parent_path() /
                        (".partial." + files[5].second.filename().string()),
                    "what a killed run wrote");
    if (runner.unprivileged) {
        openUp(dir.path());
        // The killed run was the same user as these.
        const auto leftover =
            files[5].second.parent_path() / (".partial." + files[5].second.filename().string());
        ASSERT_EQ(::chown(leftover.c_str(), test::nobody.uid, test::nobody.gid), 0);
    }
    auto start = [&](const std::string& name) {
        return std::make_unique<test::BatchProcess>(
            runner.options({"-r", "--skip", "-j", "2", "--rate", "44100", "--report",
                            (dir / (name + ".jsonl")).string(), "-o", out.string(), music.string()},
                           name));
    };
    auto one = start("one");
    auto two = start("two");
    ASSERT_TRUE(one->started() && two->started());
    const auto doneOne = one->wait(), doneTwo = two->wait();
    EXPECT_EQ(doneOne.status, 0) << doneOne.err;
    EXPECT_EQ(doneTwo.status, 0) << doneTwo.err;

    expectAllComplete(files);
    EXPECT_TRUE(temporaries(out).empty()) << ::testing::PrintToString(temporaries(out));
    const auto a = jsonLines(test::readFile(dir / "one.jsonl"));
    const auto b = jsonLines(test::readFile(dir / "two.jsonl"));
    const auto convertedA = inputsWith(a, "converted"), convertedB = inputsWith(b, "converted");
    std::vector<std::string> both;
    std::set_intersection(convertedA.begin(), convertedA.end(), convertedB.begin(),
                          convertedB.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << "converted by both: " << ::testing::PrintToString(both);
    EXPECT_EQ(convertedA.size() + convertedB.size(), files.size());
    // Each run has a line for every input: what it did not convert, it skipped.
    EXPECT_EQ(a.size(), files.size() + 1); // and the run's own line first
    EXPECT_EQ(b.size(), files.size() + 1);
    std::cout << "side by side: " << convertedA.size() << " + " << convertedB.size()
              << " converted, " << both.size() << " by both\n";
}

// ---- Dry runs: the plan against the run ------------------------------------------------------

// Every entry below `root`, hidden ones too, with what shows a change: its kind, its size and
// the time it was last written (a folder's changes whenever an entry is made or removed in it).
using Snapshot = std::map<std::string, std::tuple<fs::file_type, std::int64_t, std::int64_t>>;
Snapshot snapshot(const fs::path& root) {
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
        entries[entry.path().lexically_relative(root).string()] = {
            entry.symlink_status().type(), st.st_size,
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    struct stat st {};
    ::lstat(root.c_str(), &st);
    entries["."] = {fs::file_type::directory, st.st_size,
                    std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return entries;
}

// What a report says of each file, the way a run and its dry run must agree on it: the status
// (a dry run's "planned" is the run's "converted", "planned_copy" its "copied"), the exact
// bytes of the output, the error's number and the reason.
std::map<std::string, std::string> decisions(const std::vector<json>& lines) {
    std::map<std::string, std::string> decided;
    for (const json& line : lines) {
        if (line.at("status") == "run")
            continue;
        std::string status = line.at("status").get<std::string>();
        status = status == "planned" ? "converted" : status == "planned_copy" ? "copied" : status;
        std::string said =
            status + " -> " + (line.contains("output") ? pathIn(line, "output") : "");
        if (line.contains("error"))
            said += " error " + std::to_string(line.at("error").get<long>());
        if (line.contains("reason") && status != "converted")
            said += " because " + line.at("reason").get<std::string>();
        EXPECT_TRUE(decided.emplace(pathIn(line, "input"), said).second) << line;
    }
    return decided;
}

struct Plan {
    std::string name;
    std::vector<std::string> args;  // LIB stands for the library's folder
    bool existingOutput;            // OUT holds the first file's output before the runs
    bool reportOnStandardOutput;    // --report - (else a report file beside the logs)
    int status;                     // of the run and of its dry run alike
    std::vector<std::string> plans; // in the plan on standard output, with LIB for the library
};
void PrintTo(const Plan& p, std::ostream* os) {
    *os << p.name;
}

class DryRun : public ::testing::TestWithParam<Plan> {
protected:
    void SetUp() override {
        tone(music / "Artist" / "Album One" / "01 Intro.wav", 0.3);
        encoded(music / "Artist" / "Album One" / "02 Song.mp3", "-c:a libmp3lame -b:a 128k");
        test::writeFile(music / "Artist" / "Album One" / "cover.jpg", "a picture");
        encoded(music / "Artist" / "Album Two" / "a.mp2", "-c:a mp2 -b:a 192k");
        encoded(music / "Artist" / "Album Two" / "a.mp3", "-c:a libmp3lame -b:a 128k");
        tone(music / "Artist" / "Album Two" / (notText + ".wav"), 0.2, 1);
        tone(music / "Various" / "Deep" / "Deeper" / "x.wav", 0.2);
        test::writeFile(music / "notes.txt", "liner notes");
        if (GetParam().existingOutput) {
            fs::create_directories(library / "Out" / "Artist" / "Album One");
            test::writeFile(library / "Out" / "Artist" / "Album One" / "01 Intro.mp3",
                            "the user's own file");
        }
        if (runner.unprivileged)
            openUp(library.path());
    }

    // LIB in a text stands for the library's folder.
    std::string filled(std::string text) const {
        for (std::size_t at; (at = text.find("LIB")) != std::string::npos;)
            text.replace(at, 3, library.path().string());
        return text;
    }

    std::vector<std::string> arguments(const std::string& report) const {
        std::vector<std::string> args{"--rate", "44100", "--report",
                                      GetParam().reportOnStandardOutput ? "-" : report};
        for (const std::string& arg : GetParam().args)
            args.push_back(filled(arg));
        return args;
    }

    std::vector<json> reportOf(const test::Finished& done, const std::string& report) const {
        return jsonLines(GetParam().reportOnStandardOutput ? done.out
                                                           : test::readFile(runs / report));
    }

    test::TempDir library; // the whole of what a run may touch
    fs::path music = library / "Music";
    test::TempDir runs; // the logs, the settings store and the reports
    Runner runner{runs.path()};
};

TEST_P(DryRun, PlansWhatTheRunDoesAndMakesNothing) {
    const Plan& p = GetParam();
    const Snapshot before = snapshot(library.path());
    std::vector<std::string> dry = arguments((runs / "plan.jsonl").string());
    dry.insert(dry.begin(), "--dry-run");
    const auto planned = runner.run(dry);
    EXPECT_EQ(planned.status, p.status) << planned.err;
    EXPECT_EQ(snapshot(library.path()), before) << "the dry run changed the library";
    EXPECT_NE(planned.err.find("nothing converted (a dry run)"), std::string::npos) << planned.err;

    const auto done = runner.run(arguments((runs / "run.jsonl").string()));
    EXPECT_EQ(done.status, p.status) << done.err;
    const auto plan = reportOf(planned, "plan.jsonl"), run = reportOf(done, "run.jsonl");
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan[0].value("dry_run", false), true) << plan[0];
    EXPECT_FALSE(run[0].contains("dry_run")) << run[0];
    const auto decided = decisions(run);
    EXPECT_EQ(decisions(plan), decided);
    // The outputs the plan names are those the run wrote.
    for (const auto& [input, said] : decided) {
        if (said.rfind("converted -> ", 0) == 0) {
            EXPECT_TRUE(fs::is_regular_file(said.substr(13))) << said;
        }
    }

    if (p.reportOnStandardOutput) {
        EXPECT_EQ(planned.out.find(" -> "), std::string::npos) << "the JSON is the plan";
        return;
    }
    // One line a file, the files --to or the walk leave alone aside; names printed escaped.
    std::size_t files = 0;
    for (const json& line : plan)
        files += line.at("status") != "run" && line.at("status") != "ignored";
    EXPECT_EQ(std::count(planned.out.begin(), planned.out.end(), '\n'), std::ptrdiff_t(files))
        << planned.out;
    for (const std::string& text : p.plans)
        EXPECT_NE(planned.out.find(filled(text)), std::string::npos) << text << "\n" << planned.out;
    EXPECT_EQ(planned.out.find(notText), std::string::npos) << planned.out;
}

const std::string escapedName = "caf\\xe9 \\xff";

INSTANTIATE_TEST_SUITE_P(
    Libraries, DryRun,
    ::testing::Values(
        Plan{
            "IntoAFolderThatDoesNotExist",
            {"-r", "--copy-art", "-o", "LIB/New/Out", "LIB/Music"},
            false,
            false,
            1, // the clash
            {"LIB/Music/Artist/Album One/01 Intro.wav -> LIB/New/Out/Artist/Album One/01 Intro.mp3",
             "LIB/Music/Artist/Album One/cover.jpg -> LIB/New/Out/Artist/Album One/cover.jpg "
             "(album image)",
             "LIB/Music/Artist/Album Two/" + escapedName + ".wav -> LIB/New/Out/Artist/Album Two/" +
                 escapedName + ".mp3",
             "LIB/Music/Various/Deep/Deeper/x.wav -> LIB/New/Out/Various/Deep/Deeper/x.mp3",
             "LIB/Music/Artist/Album Two/a.mp3: would fail, error "}},
        Plan{"AnExistingOutputLeftAloneWithSkip",
             {"-r", "--skip", "--copy-art", "-o", "LIB/Out", "LIB/Music"},
             true,
             false,
             1,
             {"LIB/Music/Artist/Album One/01 Intro.wav: skipped, the output exists (LIB/Out/Artist/"
              "Album One/01 Intro.mp3)",
              "LIB/Music/Artist/Album One/02 Song.mp3 -> LIB/Out/Artist/Album One/02 Song.wav"}},
        Plan{"AnExistingOutputReplaced",
             {"-r", "--overwrite", "-o", "LIB/Out", "LIB/Music"},
             true,
             false,
             1,
             {"LIB/Music/Artist/Album One/01 Intro.wav -> LIB/Out/Artist/Album One/01 Intro.mp3 "
              "(replaces the output that exists)"}},
        Plan{"InPlaceWithTheReportOnStandardOutput", {"-r", "LIB/Music"}, false, true, 1, {}},
        Plan{"NamedFilesInPlace",
             {"LIB/Music/Artist/Album Two/a.mp3", "LIB/Music/Various/Deep/Deeper/x.wav"},
             false,
             false,
             0,
             {"LIB/Music/Artist/Album Two/a.mp3 -> LIB/Music/Artist/Album Two/a.wav\n"
              "LIB/Music/Various/Deep/Deeper/x.wav -> LIB/Music/Various/Deep/Deeper/x.mp3\n"}}),
    [](const auto& row) { return row.param.name; });

// ---- Shares: one library, many hosts ---------------------------------------------------------

// The share each input of some reports was reported in; an input reported twice fails the test.
void noteShares(std::map<std::string, int>& shares, const std::vector<json>& lines, int share) {
    for (const json& line : lines) {
        if (line.at("status") != "run") {
            EXPECT_TRUE(shares.emplace(pathIn(line, "input"), share).second)
                << line << " is reported by shares " << shares[pathIn(line, "input")] << " and "
                << share;
        }
    }
}

TEST(Shares, FourRunsAtOnceConvertEachInputOnceAndTogetherWhatOneRunDoes) {
    test::TempDir dir;
    Runner runner(dir.path());
    const fs::path music = dir / "Music";
    std::vector<fs::path> inputs;
    for (int i = 0; i < 200; ++i) {
        inputs.push_back(music / ("Disc " + std::to_string(i % 5)) /
                         ("Side " + std::to_string(i % 2)) /
                         ("Track " + std::to_string(i) + ".wav"));
        tone(inputs.back(), 0.1 + 0.001 * i);
    }
    // Pairs that give one output: each falls in one share, whose run refuses the second.
    std::vector<std::pair<std::string, std::string>> clashes;
    for (int i = 0; i < 5; ++i) {
        const fs::path folder = music / ("Disc " + std::to_string(i)) / "Extras";
        const std::string take = "Take " + std::to_string(i);
        encoded(folder / (take + ".mp2"), "-c:a mp2 -b:a 192k");
        encoded(folder / (take + ".mp3"), "-c:a libmp3lame -b:a 128k");
        clashes.push_back(
            {(folder / (take + ".mp2")).string(), (folder / (take + ".mp3")).string()});
    }
    if (runner.unprivileged)
        openUp(dir.path());
    const auto args = [&](const std::string& out) {
        return std::vector<std::string>{"-r",          "--skip", "-j", "2",
                                        "--rate",      "44100",  "-o", (dir / out).string(),
                                        music.string()};
    };
    std::vector<std::unique_ptr<test::BatchProcess>> hosts;
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::string> share = args("Out");
        share.insert(share.begin(), {"--share", std::to_string(k) + "/4", "--report",
                                     (dir / ("share" + std::to_string(k) + ".jsonl")).string()});
        hosts.push_back(std::make_unique<test::BatchProcess>(
            runner.options(share, "logs" + std::to_string(k))));
    }
    for (const auto& host : hosts)
        ASSERT_TRUE(host->started());

    std::map<std::string, int> shares; // each input and the share that reported it
    std::set<std::string> convertedOnce;
    for (int k = 1; k <= 4; ++k) {
        const auto done = hosts[std::size_t(k - 1)]->wait(std::chrono::seconds(200));
        const auto lines =
            jsonLines(test::readFile(dir / ("share" + std::to_string(k) + ".jsonl")));
        ASSERT_FALSE(lines.empty()) << done.err;
        EXPECT_EQ(lines[0].value("share", ""), std::to_string(k) + "/4") << lines[0];
        noteShares(shares, lines, k);
        const auto mine = inputsWith(lines, "converted");
        EXPECT_FALSE(mine.empty()) << "share " << k << " converted nothing";
        convertedOnce.insert(mine.begin(), mine.end());
        EXPECT_EQ(done.status, inputsWith(lines, "failed").empty() ? 0 : 1) << done.err;
        const std::size_t others = inputs.size() + 2 * clashes.size() - (lines.size() - 1);
        EXPECT_NE(done.err.find(", " + std::to_string(others) + " left to other shares in "),
                  std::string::npos)
            << done.err;
    }
    EXPECT_EQ(shares.size(), inputs.size() + 2 * clashes.size()) << "every input in one share";
    EXPECT_EQ(convertedOnce.size(), inputs.size() + clashes.size());
    for (const auto& [first, second] : clashes) {
        EXPECT_EQ(shares[first], shares[second]) << first;
        EXPECT_TRUE(convertedOnce.count(first) && !convertedOnce.count(second)) << first;
    }
    EXPECT_TRUE(temporaries(dir / "Out").empty());

    const auto whole = runner.run(args("Whole"));
    EXPECT_EQ(whole.status, 1) << whole.err; // the clashes
    EXPECT_EQ(regularFiles(dir / "Out"), regularFiles(dir / "Whole"));
    for (const std::size_t i : {0, 77, 199}) {
        const fs::path output =
            dir / "Out" / inputs[i].lexically_relative(music).replace_extension(".mp3");
        EXPECT_EQ(framesOf(output), framesOf(inputs[i])) << output;
    }
}

// Files named from two folders into one output folder: a.mp3 from one and a.mp2 from the
// other give one output, so they fall in one share all the same. A dry run of a share plans
// only that share and makes nothing.
TEST(Shares, NamedFilesThatGiveOneOutputFallInOneShare) {
    test::TempDir dir;
    Runner runner(dir.path());
    std::vector<std::pair<std::string, std::string>> clashes;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "c" + std::to_string(i);
        encoded(dir / "x" / (name + ".mp3"), "-c:a libmp3lame -b:a 128k");
        encoded(dir / "y" / (name + ".mp2"), "-c:a mp2 -b:a 192k");
        clashes.push_back({"x/" + name + ".mp3", "y/" + name + ".mp2"});
    }
    if (runner.unprivileged)
        openUp(dir.path());
    std::map<std::string, int> shares;
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::string> args{"--dry-run", "--share", std::to_string(k) + "/4", "--report",
                                      "-",         "-o",      (dir / "Out").string()};
        for (const auto& [first, second] : clashes)
            args.insert(args.end(), {first, second});
        const auto done = runner.run(args);
        const auto lines = jsonLines(done.out);
        ASSERT_FALSE(lines.empty()) << done.err;
        EXPECT_EQ(lines[0].value("dry_run", false), true) << lines[0];
        noteShares(shares, lines, k);
        // Each pair here: the first planned, the second refused as a run refuses it.
        EXPECT_EQ(inputsWith(lines, "planned").size(), inputsWith(lines, "failed").size());
        EXPECT_EQ(done.status, inputsWith(lines, "failed").empty() ? 0 : 1) << done.err;
    }
    EXPECT_EQ(shares.size(), 2 * clashes.size()) << "every input in one share";
    for (const auto& [first, second] : clashes)
        EXPECT_EQ(shares[(dir / first).string()], shares[(dir / second).string()]) << first;
    EXPECT_FALSE(fs::exists(dir / "Out"));
}

} // namespace
