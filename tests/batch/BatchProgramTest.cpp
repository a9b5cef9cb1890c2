// arvelle-batch as users run it: the real binary, no display, real files.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include "common/Paths.h"
#include "tests/codec/CodecTestSupport.h"

// The process environment, copied in start() so the child gets everything except the display and
// registry variables.
extern char** environ;

using namespace kestrova;
using namespace std::chrono_literals;
using codec::test::decodeWithFfmpeg;
using codec::test::run;
using codec::test::shellQuote;

namespace {

// What one run left behind. status stays -1 only if it is never filled in from wait().
struct Finished {
    int status = -1; // exit status; minus the signal's number when a signal ended it
    std::string out;
    std::string err;
};

// Runs the real binary in a fresh temporary folder per test. Inputs go in dir/in, where the child
// also starts, so relative names resolve there. The child's stdout and stderr go to files in dir,
// and its registry is dir/registry.db, so no test sees another's stored settings.
class BatchProgram : public ::testing::Test {
protected:
    // Both folders must exist before the tests write tones into in or pass out as -o.
    void SetUp() override {
        std::filesystem::create_directories(dir / "in");
        std::filesystem::create_directories(dir / "out");
    }

    std::string in(const std::string& name) const { return (dir / "in" / name).string(); }
    std::string out(const std::string& name) const { return (dir / "out" / name).string(); }

    // Starts the program in the input folder with no display; standard input is /dev/null.
    pid_t start(const std::vector<std::string>& args) {
        // Builds the child's environment by copying every entry except DISPLAY, WAYLAND_DISPLAY
        // and any inherited KESTROVA_REGISTRY, so the program runs with no display and the
        // registry set below is the only one.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // rfind(prefix, 0) returns 0 only when the entry starts with the prefix; any other
            // result, npos included, is nonzero. The entry is therefore kept only when it starts
            // with none of the three.
            if (entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) &&
                entry.rfind("KESTROVA_REGISTRY=", 0))
                env.push_back(entry);
        }
        // Each test's registry lives in its own temporary folder, and its path is absolute so the
        // chdir below does not move it.
        env.push_back("KESTROVA_REGISTRY=" + (dir / "registry.db").string());
        std::vector<char*> envp;
        // The char pointers point into env's strings, which stay alive and unmodified until
        // posix_spawn has copied them.
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        // argv[0] and the spawned path are both the binary's path given by ARVELLE_BATCH;
        // posix_spawn does no PATH search, so this must be a real path.
        std::vector<std::string> argv{ARVELLE_BATCH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& arg : argv)
            argp.push_back(arg.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With standard input on /dev/null it is no terminal, which makes skip the default for
        // existing outputs.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // O_TRUNC empties the capture files at each start, so wait() reads only this run's output.
        // Runs in one test must therefore not overlap.
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Relative names mean the input folder.
        posix_spawn_file_actions_addchdir_np(&actions, (dir / "in").c_str());
        // posix_spawn leaves pid at -1 if no child was started.
        pid_t pid = -1;
        posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        // The file actions are only needed during the spawn call and are released right after.
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // A program that has not ended after `limit` is killed, and the test fails: a hang must
    // show as a failure, not as a test that never ends.
    Finished wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(90)) {
        // Polls with WNOHANG every 5 ms instead of blocking, so a hung child can be killed once
        // the deadline passes.
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // SIGKILL cannot be caught, and the blocking waitpid then collects the child so no
                // zombie is left.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "arvelle-batch did not end within " << limit.count() << " s";
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        // Folds both endings into one int: a normal exit gives its status (0..255), and a signal
        // gives the negated signal number, such as -9 for SIGKILL. The Interruption rows compare
        // against that form.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                test::readFile(dir / "stdout"), test::readFile(dir / "stderr")};
    }

    // Starts the program and waits for it with the default 90 s limit.
    Finished runBatch(const std::vector<std::string>& args) { return wait(start(args)); }

    // Writes a 16-bit PCM WAV of generated tones. The frame count is truncated from seconds ×
    // rate; for example, 3.3 s at 44100 Hz gives 145530 frames and 2.1 s at 22050 Hz gives 46305.
    void tone(const std::string& path, double seconds, int channels, int rate) {
        const auto frames = static_cast<std::int64_t>(seconds * rate);
        codec::test::writeSoundFile(path, codec::test::tones(frames, channels, rate), channels,
                                    rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // Frames FFmpeg decodes from a file (it trims MP3 delay and padding by the LAME tag).
    static std::int64_t frames(const std::string& path) { return decodeWithFfmpeg(path).frames(); }

    // Owns the test's folder. Every path above derives from it, and it lasts for the fixture's
    // lifetime.
    test::TempDir dir;
};

TEST_F(BatchProgram, ConvertsAMixedFolderToExactLengthsWithoutADisplay) {
    tone(in("stereo.wav"), 3.3, 2, 44100);
    tone(in("mono.wav"), 2.1, 1, 22050);
    tone(in("source.wav"), 4.0, 2, 48000);
    const std::string src = shellQuote(in("source.wav"));
    // Builds MPEG inputs of three kinds from the same 4 s source: a LAME MP3, a Layer II file, and
    // Layer II inside an MPEG program stream.
    run("ffmpeg -v error -y -i " + src + " -c:a libmp3lame -b:a 160k " +
        shellQuote(in("song.mp3")));
    run("ffmpeg -v error -y -i " + src + " -c:a mp2 -b:a 192k " + shellQuote(in("layer2.mp2")));
    run("ffmpeg -v error -y -i " + src + " -c:a mp2 -f mpeg " + shellQuote(in("video.mpg")));

    // MP3 output at each input's own rate: resampling would change the count of frames.
    const std::vector<std::string> common{"--original-format", "--no-normalize", "-o",
                                          (dir / "out").string()};
    // Prepends the shared options so each run differs only in its rate and inputs.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        return args;
    };
    // Each WAV input gets its own run because --rate applies to a whole run, and each output must
    // keep its input's rate so that frame counts can match.
    ASSERT_EQ(runBatch(with({"--rate", "44100", in("stereo.wav")})).status, 0);
    ASSERT_EQ(runBatch(with({"--rate", "22050", in("mono.wav")})).status, 0);
    // MPEG inputs become WAV outputs; --original-format keeps their rate, so their frame counts
    // are compared with what FFmpeg decodes from the inputs.
    const auto done = runBatch(with({in("song.mp3"), in("layer2.mp2"), in("video.mpg")}));
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames(out("stereo.mp3")), frames(in("stereo.wav")));
    EXPECT_EQ(frames(out("mono.mp3")), frames(in("mono.wav")));
    EXPECT_EQ(frames(out("song.wav")), frames(in("song.mp3")));
    EXPECT_EQ(frames(out("layer2.wav")), frames(in("layer2.mp2")));
    EXPECT_EQ(frames(out("video.wav")), frames(in("video.mpg")));
    const auto mono = decodeWithFfmpeg(out("mono.mp3"));
    EXPECT_EQ(mono.rate, 22050);
    // The run's summary goes to standard error, counting the three MPEG inputs of this last run.
    EXPECT_NE(done.err.find("3 converted, 0 skipped, 0 failed"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, ParallelOutputsAreByteIdenticalToSequentialOnes) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(in("part" + std::to_string(i) + ".wav"));
        // Lengths 1.5, 1.75, 2.0 and 2.25 s, so no two outputs are the same size.
        tone(files.back(), 1.5 + i * 0.25, 2, 44100);
    }
    // An MP3 made with FFmpeg's defaults, so one input goes the other way and yields a WAV.
    run("ffmpeg -v error -y -i " + shellQuote(files[0]) + " " + shellQuote(in("back.mp3")));
    files.push_back(in("back.mp3"));
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    auto args = [&](const std::string& jobs, const std::string& folder) {
        std::vector<std::string> a{"-j", jobs, "-o", (dir / folder).string()};
        a.insert(a.end(), files.begin(), files.end());
        return a;
    };
    // The same five inputs run once with one job and once with two, each into its own folder.
    ASSERT_EQ(runBatch(args("1", "one")).status, 0);
    ASSERT_EQ(runBatch(args("2", "two")).status, 0);
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "one")) {
        const auto twin = dir / "two" / entry.path().filename();
        EXPECT_EQ(test::readFile(entry.path()), test::readFile(twin)) << entry.path();
        ++compared;
    }
    // Four MP3s plus back.wav: every output of the one-job run must have been seen.
    EXPECT_EQ(compared, 5);
}

// One file at a time is decoded on every core; two at a time, each on its own core. The WAV
// files are the same, byte for byte.
TEST_F(BatchProgram, LongMpegFilesDecodeToTheSameBytesOnEveryCoreAsOnOne) {
    // 40 s is long enough that the decoder splits the work when a file has the cores to itself.
    tone(in("source.wav"), 40, 2, 44100);
    const std::string src = shellQuote(in("source.wav"));
    run("ffmpeg -v error -y -i " + src + " -c:a libmp3lame -q:a 4 " + shellQuote(in("long.mp3")));
    run("ffmpeg -v error -y -i " + src + " -c:a mp2 -b:a 192k " + shellQuote(in("layer2.mp2")));
    std::filesystem::create_directories(dir / "alone");
    std::filesystem::create_directories(dir / "together");
    // -o is the last of the shared options; its folder is appended per run below.
    const std::vector<std::string> common{"--original-format", "--no-normalize", "-o"};
    for (const char* name : {"long.mp3", "layer2.mp2"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {(dir / "alone").string(), "-j", "1", in(name)});
        const auto done = runBatch(args);
        ASSERT_EQ(done.status, 0) << done.err;
    }
    std::vector<std::string> args = common;
    args.insert(args.end(),
                {(dir / "together").string(), "-j", "2", in("long.mp3"), in("layer2.mp2")});
    const auto done = runBatch(args);
    ASSERT_EQ(done.status, 0) << done.err;
    for (const char* name : {"long.wav", "layer2.wav"}) {
        const auto alone = test::readFile(dir / "alone" / name);
        // 40 s of 16-bit stereo at 44100 Hz is 40 × 44100 × 4 = 7056000 bytes of samples, so an
        // empty or truncated output cannot pass as equal.
        EXPECT_GE(alone.size(), 40u * 44100 * 4) << name;
        // EXPECT_TRUE on == keeps gtest from printing megabytes of both files when they differ.
        EXPECT_TRUE(alone == test::readFile(dir / "together" / name)) << name;
    }
}

// What an output is written with, from an empty settings store or the options given: the file
// has the rate and bit rate asked for, and the report counts the frames the file holds.
struct Written {
    std::string name;
    // The input the test builds before the run.
    std::string input; // "wav" (a 48 kHz WAV), "mp3" (a 48 kHz MP3) or "mono mp3"
    std::vector<std::string> args;
    int rate;             // of the output
    int kbps;             // of the output's frames; 0 for WAV output and VBR
    // Matched as a prefix of the report's written_with value, so later fields are not checked.
    std::string settings; // in the report's written_with, for MP3 output
};
void PrintTo(const Written& w, std::ostream* os) {
    *os << w.name;
}

// Combines the program fixture with a Written row per test.
class BatchWrites : public BatchProgram, public ::testing::WithParamInterface<Written> {};

// A number field of the first JSON line that has it.
std::int64_t jsonNumber(const std::string& lines, const std::string& key) {
    // Finds the first "key": in the text and parses the number after it. at + key.size() + 3 skips
    // the two quotes and the colon; for "output_rate":44100, the 11-letter key puts the parse at
    // 44100, and stoll stops at the comma. It returns -1 when the key is absent.
    const auto at = lines.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stoll(lines.substr(at + key.size() + 3));
}

TEST_P(BatchWrites, TheOutputAsAskedAndTheReportCountsWhatItHolds) {
    const Written& w = GetParam();
    // 1.5307 s at 48000 Hz is 73473 frames, an odd length, so the frame count in the report is
    // checked against a non-round number.
    tone(in("a.wav"), 1.5307, 2, 48000);
    std::string input = in("a.wav");
    if (w.input != "wav") {
        // Builds the MP3 input with the LAME command named by KESTROVA_LAME at 128 kbit/s; -m m
        // makes it mono for the "mono mp3" rows.
        run(std::string(KESTROVA_LAME) + " --quiet -b 128 " +
            (w.input == "mono mp3" ? "-m m " : "") + shellQuote(in("a.wav")) + " " +
            shellQuote(in("b.mp3")));
        input = in("b.mp3");
    }
    // "--report -" writes the JSON lines to standard output, which jsonNumber then reads.
    std::vector<std::string> args{"--report", "-"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    args.push_back(input);
    const auto done = runBatch(args);
    ASSERT_EQ(done.status, 0) << done.err;
    // With no -o the output lands beside its input: b.mp3 becomes b.wav, and a.wav becomes a.mp3.
    const std::string output = w.input != "wav" ? in("b.wav") : in("a.mp3");
    const auto decoded = decodeWithFfmpeg(output);
    EXPECT_EQ(decoded.rate, w.rate);
    if (w.input == "mono mp3") {
        // A mono MP3 input decodes to one channel only when the row's settings say mono; otherwise
        // the output has two.
        EXPECT_EQ(decoded.channels, w.settings.find("mono") != std::string::npos ? 1 : 2);
    }
    // Rows with kbps 0 are WAV output or a preset, whose frame bit rates are not fixed, so their
    // headers are not checked.
    if (w.kbps > 0) {
        const auto headers = codec::test::mp3Frames(output);
        // More than two headers makes index 1 and the last one distinct frames; the first frame is
        // not checked.
        ASSERT_GT(headers.size(), 2u);
        EXPECT_EQ(headers[1].kbps, w.kbps);
        EXPECT_EQ(headers.back().kbps, w.kbps);
    }
    EXPECT_EQ(jsonNumber(done.out, "output_rate"), w.rate) << done.out;
    // The report must count the frames the written file decodes to, not those of the input.
    EXPECT_EQ(jsonNumber(done.out, "output_frames"), decoded.frames()) << done.out;
    EXPECT_NE(done.out.find("\"written_with\":\"" + w.settings), std::string::npos) << done.out;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BatchWrites,
    ::testing::Values(
        // Nothing stored: what the conversion writes with no settings at all.
        Written{"FirstRun", "wav", {}, 44100, 128, "MP3, 44100 Hz, 128 kbit/s"},
        Written{"ResampledTo8000",
                "wav",
                {"--rate", "8000", "--bitrate", "64"},
                8000,
                64,
                "MP3, 8000 Hz, 64 kbit/s"},
        Written{"ResampledTo44100",
                "wav",
                {"--rate", "44100", "--bitrate", "192"},
                44100,
                192,
                "MP3, 44100 Hz, 192 kbit/s"},
        Written{"PresetAtTheInputsRate",
                "wav",
                {"--preset", "2"},
                48000,
                0,
                "MP3, 48000 Hz, preset Standard"},
        Written{"MonoAsAsked",
                "wav",
                {"--rate", "22050", "--bitrate", "160", "--channel-mode", "mono"},
                22050,
                160,
                "MP3, 22050 Hz, 160 kbit/s, mono"},
        Written{"WavInCdFormat",
                "mp3",
                {"--cd-format", "--no-normalize"},
                44100,
                0,
                "WAV, 44100 Hz, 16-bit, stereo"},
        Written{"WavAsTheInput",
                "mp3",
                {"--original-format", "--normalize", "90"},
                48000,
                0,
                "WAV, 48000 Hz, 16-bit, stereo, normalised to 90 %"},
        // The input's format is its channels too: a mono MP3 gives a mono WAV, and the CD
        // format makes it stereo.
        Written{"MonoWavAsTheInput",
                "mono mp3",
                {"--original-format", "--no-normalize"},
                48000,
                0,
                "WAV, 48000 Hz, 16-bit, mono"},
        Written{"MonoInCdFormat",
                "mono mp3",
                {"--cd-format", "--no-normalize"},
                44100,
                0,
                "WAV, 44100 Hz, 16-bit, stereo"}),
    [](const auto& row) { return row.param.name; });

// A folder of inputs, one or more runs in it, and what the folder holds afterwards.
struct Tree {
    // Labels the generated test.
    std::string name;
    std::vector<std::string> files; // made in the input folder by their extension
    // Each run's arguments, run in order in the same folder; only the last run's result is
    // checked.
    std::vector<std::vector<std::string>> runs;
    int status;                     // of the last run
    // Only dir/in is listed, so outputs must land beside their inputs.
    std::vector<std::string> holds; // every file of the folder after the last run, sorted
    std::vector<std::string> says;  // on the last run's standard error
};
void PrintTo(const Tree& t, std::ostream* os) {
    *os << t.name;
}

class BatchTree : public BatchProgram, public ::testing::WithParamInterface<Tree> {};

// Builds each named input, runs every run, then compares the folder's sorted listing and the last
// run's messages with the row.
TEST_P(BatchTree, HoldsWhatTheRunsShouldLeave) {
    const Tree& t = GetParam();
    for (const std::string& name : t.files) {
        // The extension is compared in lower case, so .WAV makes a WAV tone and .MP3 an MP3.
        const std::string kind = paths::lowerAscii(paths::extension(name));
        if (kind == "wav") {
            tone(in(name), 0.4, 2, 44100);
            continue;
        }
        // Other kinds are encoded from a temporary WAV with an explicit codec and -f, so the
        // container does not depend on the name's extension, such as the upper-case .MP3.
        tone(in("source.tmp.wav"), 0.4, 2, 44100);
        const std::string codec = kind == "flac" ? "flac" : "libmp3lame";
        run("ffmpeg -v error -y -i " + shellQuote(in("source.tmp.wav")) + " -c:a " + codec +
            " -f " + (kind == "flac" ? "flac" : "mp3") + " " + shellQuote(in(name)));
        // Removed so it is not listed among what the folder holds.
        std::filesystem::remove(in("source.tmp.wav"));
    }
    // Overwritten by each run; only the last run's status and stderr reach the checks.
    Finished done;
    for (const auto& args : t.runs)
        done = runBatch(args);
    EXPECT_EQ(done.status, t.status) << done.err;
    std::vector<std::string> holds;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "in"))
        holds.push_back(entry.path().filename().string());
    // directory_iterator gives no order, so the listing is sorted to match the sorted row.
    std::sort(holds.begin(), holds.end());
    EXPECT_EQ(holds, t.holds) << done.err;
    for (const std::string& text : t.says)
        EXPECT_NE(done.err.find(text), std::string::npos) << done.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchTree,
    ::testing::Values(
        // The first run's outputs differ from the other inputs only in the letter case of
        // their extensions: a second run takes them for those inputs and converts nothing.
        Tree{"RerunInPlaceConvertsNoOutputAgain",
             {"03 три.WAV", "03 ☃ snow.MP3"},
             {{"-r", "."}, {"-r", "."}},
             0,
             {"03 три.WAV", "03 три.mp3", "03 ☃ snow.MP3", "03 ☃ snow.wav"},
             {"0 converted, 4 skipped, 0 failed"}},
        Tree{"ACaseTwinIsReplacedNotDoubled",
             {"a.wav", "a.MP3"},
             {{"--overwrite", "a.wav"}},
             0,
             {"a.MP3", "a.wav"},
             {"converted ", "a.MP3", "1 converted, 0 skipped, 0 failed"}},
        Tree{"TheSameFileNamedTwiceIsOneInput",
             {"a.wav"},
             {{"a.wav", "./a.wav"}},
             0,
             {"a.mp3", "a.wav"},
             {"1 converted, 0 skipped, 0 failed"}},
        Tree{"AFileAndItsFolderAreOneInput",
             {"a.wav"},
             {{"-r", ".", "a.wav"}},
             0,
             {"a.mp3", "a.wav"},
             {"1 converted, 0 skipped, 0 failed"}},
        Tree{"AClashFailsOnceAndIsSkippedOnTheRerun",
             {"a.mp2", "a.mp3"},
             {{"a.mp2", "a.mp3"}, {"--skip", "a.mp2", "a.mp3"}},
             0,
             {"a.mp2", "a.mp3", "a.wav"},
             {"0 converted, 2 skipped, 0 failed", "(two inputs give one output)"}},
        Tree{"ToMp3MakesMp3sOfAllButMpegAudio",
             {"a.wav", "b.flac", "c.mp3"},
             {{"--to", "mp3", "-r", "."}},
             0,
             {"a.mp3", "a.wav", "b.flac", "b.mp3", "c.mp3"},
             {"2 converted, 0 skipped, 0 failed, 1 left as it was"}},
        Tree{"ToWavMakesWavsOfAllButWavs",
             {"a.flac", "b.wav", "c.mp3"},
             {{"--to", "wav", "a.flac", "b.wav", "c.mp3"}},
             0,
             {"a.flac", "a.wav", "b.wav", "c.mp3", "c.wav"},
             {"2 converted, 1 skipped, 0 failed", "already a WAV; --to wav leaves it"}},
        Tree{"WithoutToAFlacIsNotWalked",
             {"a.wav", "b.flac"},
             {{"-r", "."}},
             0,
             {"a.mp3", "a.wav", "b.flac"},
             {"1 converted, 0 skipped, 0 failed, 1 other file left alone"}}),
    [](const auto& row) { return row.param.name; });

TEST_F(BatchProgram, ExistingOutputsAreSkippedUnlessOverwriteIsAsked) {
    tone(in("a.wav"), 1.0, 2, 44100);
    test::writeFile(in("a.mp3"), "the user's own file");

    // Standard input is no terminal: skip is the default.
    auto done = runBatch({in("a.wav")});
    // Status stays 0: a skipped output is not a failure.
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(test::readFile(in("a.mp3")), "the user's own file");
    EXPECT_NE(done.err.find("1 skipped"), std::string::npos) << done.err;

    done = runBatch({"--skip", in("a.wav")});
    EXPECT_EQ(test::readFile(in("a.mp3")), "the user's own file");

    // 1.0 s at 44100 Hz, rate kept, is 44100 frames, so the count proves the user's text file was
    // replaced by the new output.
    done = runBatch({"--overwrite", "--rate", "44100", in("a.wav")});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames(in("a.mp3")), 44100);
}

TEST_F(BatchProgram, NeverWritesOverAnInputOfTheRun) {
    tone(in("x.wav"), 1.0, 2, 44100);
    run("ffmpeg -v error -y -i " + shellQuote(in("x.wav")) + " " + shellQuote(in("x.mp3")));
    const std::string wavBefore = test::readFile(in("x.wav"));
    // Both inputs are read before the run so any write over them would show.
    const std::string mp3Before = test::readFile(in("x.mp3"));
    // A link to an input is the input too.
    std::filesystem::create_directories(dir / "linked");
    std::filesystem::create_symlink(in("x.wav"), dir / "linked" / "y.wav");
    tone(in("y.mp3"), 0.5, 2, 44100);

    // x.wav would become x.mp3, and x.mp3 would become x.wav, each the other's input. linked/y.wav
    // is a symbolic link to x.wav, so it names the same file again.
    const auto done = runBatch({"--overwrite", in("x.wav"), in("x.mp3"), in("y.mp3"),
                                (dir / "linked" / "y.wav").string()});
    // Refusing to write over an input counts as a failure, so the run ends with status 1 even
    // though --overwrite was given.
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(test::readFile(in("x.wav")), wavBefore);
    EXPECT_EQ(test::readFile(in("x.mp3")), mp3Before);
    EXPECT_NE(done.err.find("is an input of this run"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, ACorruptFileIsReportedAndTheRestConverted) {
    tone(in("first.wav"), 1.0, 2, 44100);
    // 20000 bytes derived from each byte's index: the same on every run, and no audio a decoder
    // can read.
    std::string noise(20000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    test::writeFile(in("broken.mp3"), noise);
    tone(in("last.wav"), 1.0, 2, 44100);

    // One job keeps the order, so the broken file sits between two good ones and the run must go
    // on past it.
    const auto done = runBatch({"-j", "1", in("first.wav"), in("broken.mp3"), in("last.wav")});
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(std::filesystem::exists(in("first.mp3")));
    EXPECT_TRUE(std::filesystem::exists(in("last.mp3")));
    // The failure line names the input and is followed by the error the decoder reported.
    EXPECT_NE(done.err.find("failed " + in("broken.mp3") + ": error "), std::string::npos)
        << done.err;
    EXPECT_NE(done.err.find("2 converted, 0 skipped, 1 failed"), std::string::npos) << done.err;
}

enum class Direction { ToMp3, ToWav };

// One signal case: the signal sent, the status the run must end with, the test's name, and which
// way the conversion runs.
struct Interruption {
    int signal;
    int status;
    std::string name;
    Direction direction;
};
void PrintTo(const Interruption& i, std::ostream* os) {
    *os << i.name;
}

// A signal in the middle of a long file. SIGINT and SIGTERM stop the run at the next block:
// the output is closed as a complete file of what was converted, and the program says so.
// SIGKILL gives it no chance to close anything; what it wrote still plays.
class BatchInterrupt : public BatchProgram, public ::testing::WithParamInterface<Interruption> {
protected:
    // Ten minutes of MP3 without an information tag: ten seconds encoded, repeated. Each copy
    // starts without a bit reservoir, so the joins are clean frame boundaries.
    void longMp3(const std::string& path) {
        tone(in("ten.wav"), 10.0, 2, 44100);
        run("lame --quiet -t -b 128 " + shellQuote(in("ten.wav")) + " " +
            shellQuote(in("ten.mp3")));
        const std::string piece = test::readFile(in("ten.mp3"));
        std::string whole;
        for (int i = 0; i < 60; ++i)
            whole += piece;
        test::writeFile(path, whole);
    }
};

TEST_P(BatchInterrupt, LeavesAnOutputThatPlaysAsFarAsItGot) {
    const Interruption& row = GetParam();
    const bool toMp3 = row.direction == Direction::ToMp3;
    // A WAV input converts to MP3 and an MP3 input to WAV.
    const std::string input = in(toMp3 ? "long.wav" : "long.mp3");
    // Written under its hidden name until complete; a stopped run leaves it there.
    const std::string output = in(toMp3 ? ".partial.long.mp3" : ".partial.long.wav");
    // 240 s of WAV or 600 s of MP3, long enough to be cut off well before the end.
    const double seconds = toMp3 ? 240.0 : 600.0;
    if (toMp3)
        tone(input, seconds, 2, 44100);
    else
        longMp3(input);
    // Started instead of run, so the signal can be sent while the conversion is still writing.
    const pid_t pid = start({"--quality", "9", "--no-normalize", input});
    // Wait until the output has grown a little, then send the signal.
    const std::uintmax_t enough = toMp3 ? 50000 : 5000000;
    bool growing = false;
    // At most 30000 checks at 1 ms or more each, which is at least 30 s, before concluding the
    // output never appeared.
    for (int i = 0; i < 30000 && !growing; ++i) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(output, ec);
        growing = !ec && size > enough;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(growing) << "the conversion never started";
    kill(pid, row.signal);
    // A stopped run must end within 10 s, or wait() kills it and fails the test.
    const auto done = wait(pid, std::chrono::seconds(10));
    // 130 and 143 are 128 plus the numbers of SIGINT and SIGTERM; SIGKILL shows as its negated
    // number, as wait() reports signals.
    EXPECT_EQ(done.status, row.status) << done.err;
    EXPECT_FALSE(std::filesystem::exists(in(toMp3 ? "long.mp3" : "long.wav")))
        << "an incomplete output never takes the output's name";

    const auto partial = decodeWithFfmpeg(output);
    EXPECT_GT(partial.frames(), 0);
    // The partial output must be shorter than the whole input, which shows the signal really
    // stopped the run mid-file.
    EXPECT_LT(partial.frames(), std::int64_t(seconds) * partial.rate) << "stopped mid-file";
    // A killed program prints no summary and closes nothing, so only the playable prefix above is
    // checked.
    if (row.signal == SIGKILL)
        return;
    EXPECT_NE(done.err.find("Interrupted"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find(output), std::string::npos) << "the summary says where it is kept";
    if (toMp3)
        EXPECT_EQ(partial.frames(), codec::test::expectClosedMp3(output));
    else
        EXPECT_EQ(partial.frames(), codec::test::expectConsistentWav(output));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, BatchInterrupt,
    ::testing::Values(Interruption{SIGINT, 130, "InterruptToMp3", Direction::ToMp3},
                      Interruption{SIGTERM, 143, "TerminateToMp3", Direction::ToMp3},
                      Interruption{SIGKILL, -SIGKILL, "KillToMp3", Direction::ToMp3},
                      Interruption{SIGINT, 130, "InterruptToWav", Direction::ToWav},
                      Interruption{SIGTERM, 143, "TerminateToWav", Direction::ToWav},
                      Interruption{SIGKILL, -SIGKILL, "KillToWav", Direction::ToWav}),
    [](const auto& row) { return row.param.name; });

// Things at an output path that no policy may replace. Each is refused before anything is
// opened, says what is there, and leaves the input and the thing itself as they were.
struct Obstacle {
    std::string name;
    // Creates the obstacle at output, given the input path for the link cases.
    std::function<void(const std::filesystem::path& output, const std::filesystem::path& input)>
        make;
    // Text the run's standard error must contain.
    std::string says;
    // The file type that must still be at the output path after the run.
    std::filesystem::file_type stays;
};
void PrintTo(const Obstacle& o, std::ostream* os) {
    *os << o.name;
}

class BatchObstacle : public BatchProgram, public ::testing::WithParamInterface<Obstacle> {};

TEST_P(BatchObstacle, IsRefusedAndNothingIsLost) {
    const Obstacle& o = GetParam();
    tone(in("x.wav"), 1.0, 2, 44100);
    const std::string before = test::readFile(in("x.wav"));
    // The obstacle is created at out/x.mp3 before the run, with --overwrite asked, so no policy
    // may replace it.
    o.make(out("x.mp3"), in("x.wav"));

    const auto done = runBatch({"--overwrite", "-o", (dir / "out").string(), in("x.wav")});
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find(o.says), std::string::npos) << done.err;
    EXPECT_EQ(test::readFile(in("x.wav")), before);
    // symlink_status does not follow links, so a symbolic link must still be a link, not replaced
    // by a file.
    EXPECT_EQ(std::filesystem::symlink_status(out("x.mp3")).type(), o.stays);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BatchObstacle,
    ::testing::Values(
        Obstacle{"HardLinkToTheInput",
                 [](const auto& output, const auto& input) {
                     // A hard link shares the input's inode, so writing to the output would change
                     // the input too.
                     std::filesystem::create_hard_link(input, output);
                 },
                 "is an input of this run", std::filesystem::file_type::regular},
        Obstacle{"SymbolicLinkToTheInput",
                 [](const auto& output, const auto& input) {
                     std::filesystem::create_symlink(input, output);
                 },
                 "is an input of this run", std::filesystem::file_type::symlink},
        Obstacle{
            "NamedPipe",
            [](const auto& output, const auto&) { ASSERT_EQ(mkfifo(output.c_str(), 0600), 0); },
            "is a named pipe", std::filesystem::file_type::fifo},
        Obstacle{"Folder",
                 [](const auto& output, const auto&) { std::filesystem::create_directory(output); },
                 "is a folder", std::filesystem::file_type::directory},
        Obstacle{"Socket",
                 [](const auto& output, const auto&) {
                     // bind creates the socket file on disk, and it stays after close. snprintf
                     // truncates to sun_path, so the path must fit there for bind to create the
                     // name the test checks.
                     const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     std::snprintf(address.sun_path, sizeof address.sun_path, "%s", output.c_str());
                     ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                     close(fd);
                 },
                 "is a socket", std::filesystem::file_type::socket}),
    [](const auto& row) { return row.param.name; });

TEST_F(BatchProgram, ALinkThatLeadsNowhereIsAnExistingOutput) {
    tone(in("x.wav"), 1.0, 2, 44100);
    std::filesystem::create_directories(dir / "elsewhere");
    const auto target = dir / "elsewhere" / "target.mp3";
    // A link whose target does not exist yet.
    std::filesystem::create_symlink(target, out("x.mp3"));
    const std::vector<std::string> args{"-o", (dir / "out").string(), in("x.wav")};

    // Without a terminal the default is skip, so the dangling link counts as an existing output
    // and the target stays uncreated.
    auto done = runBatch(args); // no terminal: skipped
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find("1 skipped"), std::string::npos) << done.err;
    EXPECT_FALSE(std::filesystem::exists(target));

    std::vector<std::string> overwrite{"--overwrite", "--rate", "44100"};
    overwrite.insert(overwrite.end(), args.begin(), args.end());
    done = runBatch(overwrite);
    EXPECT_EQ(done.status, 0) << done.err;
    // With --overwrite the output is written through the link: the target now holds 1.0 s at 44100
    // Hz, which is 44100 frames.
    EXPECT_EQ(frames(target.string()), 44100);
}

// An input whose facts the writer refuses: an existing output is never touched, and no new one
// is left behind.
class BatchRefusedInput : public BatchProgram, public ::testing::WithParamInterface<int> {};

TEST_P(BatchRefusedInput, LeavesTheOutputAsItWas) {
    // 0.5 s at 8000 Hz makes a small, valid WAV whose header is then rewritten.
    tone(in("odd.wav"), 0.5, 2, 8000);
    // The rate as the header declares it, and the byte rate to match.
    std::string bytes = test::readFile(in("odd.wav"));
    // In the WAV fmt chunk, the sample rate sits 12 bytes after the chunk's id and the byte rate
    // 16 bytes after it.
    const std::size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    // Writes a 32-bit value little-endian, as WAV headers store numbers.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put32(fmt + 12, static_cast<std::uint32_t>(GetParam()));
    // 16-bit stereo is 4 bytes per frame, so the byte rate stays consistent: 800000 Hz gives
    // 3200000.
    put32(fmt + 16, static_cast<std::uint32_t>(GetParam()) * 4);
    test::writeFile(in("odd.wav"), bytes);
    tone(in("fresh.wav"), 0.5, 2, 8000);
    // fresh.wav gets the same doctored bytes but has no existing output, so a refused input must
    // not leave a new file behind either.
    test::writeFile(in("fresh.wav"), bytes);

    test::writeFile(in("odd.mp3"), "the user's own file");
    const auto done = runBatch({"--overwrite", in("odd.wav"), in("fresh.wav")});
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find("0 converted, 0 skipped, 2 failed"), std::string::npos) << done.err;
    EXPECT_EQ(test::readFile(in("odd.mp3")), "the user's own file");
    EXPECT_FALSE(std::filesystem::exists(in("fresh.mp3")));
}

// A rate of 1 Hz and one of 800000 Hz, each of which the writer refuses.
INSTANTIATE_TEST_SUITE_P(Rates, BatchRefusedInput, ::testing::Values(1, 800000));

TEST_F(BatchProgram, AFileSizeLimitFailsTheItemWithAMessage) {
    tone(in("long.wav"), 20.0, 2, 44100);
    tone(in("short.wav"), 0.2, 2, 44100);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // 100 KiB: a 20 s MP3 at 128 kbit/s needs about 320000 bytes, so the long input must hit the
    // limit while 0.2 s fits.
    limited.rlim_cur = 100 * 1024;
    setrlimit(RLIMIT_FSIZE, &limited); // the child inherits it
    const pid_t pid = start({"-j", "1", "--rate", "44100", in("long.wav"), in("short.wav")});
    // Restored at once so only the child keeps the lower limit and the test's own later writes are
    // not cut off.
    setrlimit(RLIMIT_FSIZE, &saved);
    const auto done = wait(pid);

    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find("File too large"), std::string::npos) << done.err;
    // The failure of the long item does not stop the run: 0.2 s at 44100 Hz is 8820 frames.
    EXPECT_EQ(frames(in("short.mp3")), 8820);
}

TEST_F(BatchProgram, NamesThatAreNotTextAreConvertedAndPrintedEscaped) {
    // One name holds bytes that are not UTF-8, and the other holds a newline and a terminal escape
    // sequence.
    const std::string bytes = "\xff\xfe", control = "line\nbreak\x1b[31m";
    tone(in(bytes + ".wav"), 0.5, 2, 44100);
    tone(in(control + ".wav"), 0.5, 2, 44100);

    const auto done = runBatch({"--rate", "44100", in(bytes + ".wav"), in(control + ".wav")});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames(in(bytes + ".mp3")), 22050);
    EXPECT_EQ(frames(in(control + ".mp3")), 22050);
    // Messages show such bytes escaped as \xNN or \n, so they cannot break lines or drive the
    // terminal.
    EXPECT_NE(done.err.find("\\xff\\xfe.wav"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("line\\nbreak\\x1b[31m.wav"), std::string::npos) << done.err;
    // The raw bytes must not appear anywhere on standard error.
    EXPECT_EQ(done.err.find(control), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find(bytes), std::string::npos) << done.err;
}

TEST_F(BatchProgram, AScriptThatNamesAnotherFileIsRefusedNotFollowed) {
    // A text file that FFmpeg would take as a concatenation script of the named file.
    tone(in("elsewhere.wav"), 0.5, 2, 44100);
    // The script names a real WAV by its absolute path, so following it would produce a valid
    // output.
    test::writeFile(in("script.mpg"), "ffconcat version 1.0\nfile '" + in("elsewhere.wav") + "'\n");

    const auto done = runBatch({in("script.mpg")});
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find("the content is not a known audio format"), std::string::npos)
        << done.err;
    // The refusal happens before any output is created.
    EXPECT_FALSE(std::filesystem::exists(in("script.wav"))) << "nothing may be written for it";
}

struct Usage {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
};
void PrintTo(const Usage& u, std::ostream* os) {
    *os << u.name;
}

class BatchMessages : public BatchProgram, public ::testing::WithParamInterface<Usage> {
protected:
    // Adds a folder whose name ends in .wav and a file whose name starts with a dash, used by
    // several rows.
    void SetUp() override {
        BatchProgram::SetUp();
        std::filesystem::create_directory(dir / "in" / "folder.wav");
        tone(in("-dash.wav"), 0.2, 2, 44100);
    }
};

TEST_P(BatchMessages, SayWhatIsWrong) {
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(arg.rfind("IN/", 0) == 0 ? in(arg.substr(3)) : arg);
    const auto done = runBatch(args);
    EXPECT_EQ(done.status, GetParam().status) << done.err;
    for (const std::string& text : GetParam().says)
        EXPECT_NE(done.err.find(text), std::string::npos) << done.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchMessages,
    ::testing::Values(
        Usage{"FolderAsAnInput",
              {"IN/folder.wav"},
              1,
              {"folder.wav': it is a folder, not a file",
               "-r (--recursive) converts the files it holds"}},
        Usage{"FolderWithoutRecursiveLeavesTheRestConverted",
              {"--rate", "44100", "--", "folder.wav", "-dash.wav"},
              1,
              {"it is a folder, not a file", "1 converted, 0 skipped, 1 failed"}},
        Usage{"FileNamedLikeAnOption",
              {"-dash.wav"},
              2,
              {"'-dash.wav' looks like an option", "--", "./-dash.wav"}},
        Usage{"UnknownShortOption", {"-q", "-x", "IN/-dash.wav"}, 2, {"unknown option '-x'"}},
        Usage{"UnknownOptionNamesTheNearest",
              {"--overwite", "IN/-dash.wav"},
              2,
              {"unknown option '--overwite'; did you mean '--overwrite'?"}},
        Usage{"UnknownOptionWithValue",
              {"--rat=8000", "IN/-dash.wav"},
              2,
              {"did you mean '--rate'?"}},
        Usage{"UnknownOptionWithNothingNear",
              {"--zebra-stripes", "IN/-dash.wav"},
              2,
              {"unknown option '--zebra-stripes'\n"}},
        Usage{"NoFiles", {"--rate", "44100"}, 2, {"no files to convert were named\n"}},
        // "--report *.wav" where the shell found no WAV file: the pattern became the report.
        Usage{"APatternTheShellFoundNothingFor",
              {"--report", "*.wav"},
              2,
              {"no files to convert were named; --report took '*.wav' as its value, a pattern "
               "the shell found no file for"}},
        Usage{"EmptyOutputFolder",
              {"-o", "", "IN/-dash.wav"},
              2,
              {"the output folder (-o) is empty"}},
        Usage{"BitRateAboveTheRatesLimit",
              {"--rate", "8000", "--bitrate", "320", "IN/-dash.wav"},
              2,
              {"--bitrate 320 cannot be written: at 8000 Hz MPEG audio allows 8 to 64 kbit/s"}},
        Usage{"BitRateAboveMpeg2Limit",
              {"--rate", "22050", "--bitrate", "320", "IN/-dash.wav"},
              2,
              {"at 22050 Hz MPEG audio allows 8 to 160 kbit/s"}},
        Usage{"BitRateBelowMpeg1Limit",
              {"--rate", "48000", "--bitrate", "8", "IN/-dash.wav"},
              2,
              {"at 48000 Hz MPEG audio allows 32 to 320 kbit/s"}},
        Usage{"PresetWithARate",
              {"--preset", "2", "--rate", "22050", "IN/-dash.wav"},
              2,
              {"--preset 2 chooses its own sampling frequency, bit rate and channel mode",
               "leave out --rate"}},
        Usage{"ShareZeroOfFour", {"--share", "0/4", "IN/-dash.wav"}, 2, {"not '0/4'"}},
        Usage{"ShareFiveOfFour", {"--share", "5/4", "IN/-dash.wav"}, 2, {"not '5/4'"}},
        Usage{"ShareOfNone", {"--share=2/0", "IN/-dash.wav"}, 2, {"not '2/0'"}},
        Usage{"ShareNotANumber",
              {"--share", "x/4", "IN/-dash.wav"},
              2,
              {"--share takes K/N, the K-th of N shares with 1 <= K <= N", "not 'x/4'"}},
        Usage{"ShareOfThreeNumbers", {"--share", "1/4/2", "IN/-dash.wav"}, 2, {"not '1/4/2'"}},
        Usage{"ShareWithoutItsValue", {"IN/-dash.wav", "--share"}, 2, {"--share"}},
        Usage{"DoubleDashEndsTheOptions",
              {"--rate", "44100", "--", "-dash.wav"},
              0,
              {"1 converted"}}),
    [](const auto& row) { return row.param.name; });

// Two levels of folder are missing, so the program must create both.
TEST_F(BatchProgram, AMissingOutputFolderIsMadeAndSaidOnce) {
    tone(in("a.wav"), 0.5, 2, 44100);
    tone(in("b.wav"), 0.5, 2, 44100);
    const auto folder = dir / "new" / "deeper";
    const auto done =
        runBatch({"--rate", "44100", "-o", folder.string(), in("a.wav"), in("b.wav")});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames((folder / "a.mp3").string()), 22050);
    EXPECT_EQ(frames((folder / "b.mp3").string()), 22050);
    const std::string made = "made the output folder '" + folder.string() + "'";
    ASSERT_NE(done.err.find(made), std::string::npos) << done.err;
    // Searching again past the first match must fail: the message appears once, though two inputs
    // went into the folder.
    EXPECT_EQ(done.err.find(made, done.err.find(made) + 1), std::string::npos) << done.err;
}

TEST_F(BatchProgram, HelpAndBadUsage) {
    auto done = runBatch({"--help"});
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("--overwrite"), std::string::npos);
    for (const char* option : {"--recursive", "--copy-art", "--report", "--skip"})
        EXPECT_NE(done.out.find(option), std::string::npos) << option;
    EXPECT_NE(done.out.find("Exit status"), std::string::npos);
    // No arguments at all is a usage error, status 2.
    done = runBatch({});
    EXPECT_EQ(done.status, 2);
    done = runBatch({"--preset", "9", "a.wav"});
    EXPECT_EQ(done.status, 2);
    EXPECT_NE(done.err.find("no preset 9"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, LinksNoGuiToolkit) {
    // ldd lists the binary's shared libraries, and no Qt library may be among them.
    const std::string libraries = run(std::string("ldd ") + ARVELLE_BATCH);
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

} // namespace
