// arvelle-batch as users run it: the real binary, no display, real files.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "tests/codec/CodecTestSupport.h"

extern char** environ;

using namespace kestrova;
using namespace std::chrono_literals;
using codec::test::decodeWithFfmpeg;
using codec::test::run;
using codec::test::shellQuote;

namespace {

struct Finished {
    int status = -1; // exit status; minus the signal's number when a signal ended it
    std::string out;
    std::string err;
};

class BatchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "in");
        std::filesystem::create_directories(dir / "out");
    }

    std::string in(const std::string& name) const { return (dir / "in" / name).string(); }
    std::string out(const std::string& name) const { return (dir / "out" / name).string(); }

    // Starts the program with no display; standard input is /dev/null.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) &&
                entry.rfind("KESTROVA_REGISTRY=", 0))
                env.push_back(entry);
        }
        env.push_back("KESTROVA_REGISTRY=" + (dir / "registry.db").string());
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> argv{ARVELLE_BATCH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& arg : argv)
            argp.push_back(arg.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Finished wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                test::readFile(dir / "stdout"), test::readFile(dir / "stderr")};
    }

    Finished runBatch(const std::vector<std::string>& args) { return wait(start(args)); }

    void tone(const std::string& path, double seconds, int channels, int rate) {
        const auto frames = static_cast<std::int64_t>(seconds * rate);
        codec::test::writeSoundFile(path, codec::test::tones(frames, channels, rate), channels,
                                    rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // Frames FFmpeg decodes from a file (it trims MP3 delay and padding by the LAME tag).
    static std::int64_t frames(const std::string& path) { return decodeWithFfmpeg(path).frames(); }

    test::TempDir dir;
};

TEST_F(BatchProgram, ConvertsAMixedFolderToExactLengthsWithoutADisplay) {
    tone(in("stereo.wav"), 3.3, 2, 44100);
    tone(in("mono.wav"), 2.1, 1, 22050);
    tone(in("source.wav"), 4.0, 2, 48000);
    const std::string src = shellQuote(in("source.wav"));
    run("ffmpeg -v error -y -i " + src + " -c:a libmp3lame -b:a 160k " +
        shellQuote(in("song.mp3")));
    run("ffmpeg -v error -y -i " + src + " -c:a mp2 -b:a 192k " + shellQuote(in("layer2.mp2")));
    run("ffmpeg -v error -y -i " + src + " -c:a mp2 -f mpeg " + shellQuote(in("video.mpg")));

    // MP3 output at each input's own rate: resampling would change the count of frames.
    const std::vector<std::string> common{"--original-format", "--no-normalize", "-o",
                                          (dir / "out").string()};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        return args;
    };
    ASSERT_EQ(runBatch(with({"--rate", "44100", in("stereo.wav")})).status, 0);
    ASSERT_EQ(runBatch(with({"--rate", "22050", in("mono.wav")})).status, 0);
    const auto done = runBatch(with({in("song.mp3"), in("layer2.mp2"), in("video.mpg")}));
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames(out("stereo.mp3")), frames(in("stereo.wav")));
    EXPECT_EQ(frames(out("mono.mp3")), frames(in("mono.wav")));
    EXPECT_EQ(frames(out("song.wav")), frames(in("song.mp3")));
    EXPECT_EQ(frames(out("layer2.wav")), frames(in("layer2.mp2")));
    EXPECT_EQ(frames(out("video.wav")), frames(in("video.mpg")));
    const auto mono = decodeWithFfmpeg(out("mono.mp3"));
    EXPECT_EQ(mono.rate, 22050);
    EXPECT_NE(done.err.find("3 converted, 0 skipped, 0 failed"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, ParallelOutputsAreByteIdenticalToSequentialOnes) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(in("part" + std::to_string(i) + ".wav"));
        tone(files.back(), 1.5 + i * 0.25, 2, 44100);
    }
    run("ffmpeg -v error -y -i " + shellQuote(files[0]) + " " + shellQuote(in("back.mp3")));
    files.push_back(in("back.mp3"));
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    auto args = [&](const std::string& jobs, const std::string& folder) {
        std::vector<std::string> a{"-j", jobs, "-o", (dir / folder).string()};
        a.insert(a.end(), files.begin(), files.end());
        return a;
    };
    ASSERT_EQ(runBatch(args("1", "one")).status, 0);
    ASSERT_EQ(runBatch(args("2", "two")).status, 0);
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "one")) {
        const auto twin = dir / "two" / entry.path().filename();
        EXPECT_EQ(test::readFile(entry.path()), test::readFile(twin)) << entry.path();
        ++compared;
    }
    EXPECT_EQ(compared, 5);
}

TEST_F(BatchProgram, ExistingOutputsAreSkippedUnlessOverwriteIsAsked) {
    tone(in("a.wav"), 1.0, 2, 44100);
    test::writeFile(in("a.mp3"), "the user's own file");

    // Standard input is no terminal: skip is the default.
    auto done = runBatch({in("a.wav")});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(test::readFile(in("a.mp3")), "the user's own file");
    EXPECT_NE(done.err.find("1 skipped"), std::string::npos) << done.err;

    done = runBatch({"--skip", in("a.wav")});
    EXPECT_EQ(test::readFile(in("a.mp3")), "the user's own file");

    done = runBatch({"--overwrite", "--rate", "44100", in("a.wav")});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(frames(in("a.mp3")), 44100);
}

TEST_F(BatchProgram, NeverWritesOverAnInputOfTheRun) {
    tone(in("x.wav"), 1.0, 2, 44100);
    run("ffmpeg -v error -y -i " + shellQuote(in("x.wav")) + " " + shellQuote(in("x.mp3")));
    const std::string wavBefore = test::readFile(in("x.wav"));
    const std::string mp3Before = test::readFile(in("x.mp3"));
    // A link to an input is the input too.
    std::filesystem::create_directories(dir / "linked");
    std::filesystem::create_symlink(in("x.wav"), dir / "linked" / "y.wav");
    tone(in("y.mp3"), 0.5, 2, 44100);

    const auto done = runBatch({"--overwrite", in("x.wav"), in("x.mp3"), in("y.mp3"),
                                (dir / "linked" / "y.wav").string()});
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(test::readFile(in("x.wav")), wavBefore);
    EXPECT_EQ(test::readFile(in("x.mp3")), mp3Before);
    EXPECT_NE(done.err.find("is an input of this run"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, ACorruptFileIsReportedAndTheRestConverted) {
    tone(in("first.wav"), 1.0, 2, 44100);
    std::string noise(20000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    test::writeFile(in("broken.mp3"), noise);
    tone(in("last.wav"), 1.0, 2, 44100);

    const auto done = runBatch({"-j", "1", in("first.wav"), in("broken.mp3"), in("last.wav")});
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(std::filesystem::exists(in("first.mp3")));
    EXPECT_TRUE(std::filesystem::exists(in("last.mp3")));
    EXPECT_NE(done.err.find("failed " + in("broken.mp3") + ": error "), std::string::npos)
        << done.err;
    EXPECT_NE(done.err.find("2 converted, 0 skipped, 1 failed"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, InterruptKeepsAValidPartialOutputAndSaysSo) {
    tone(in("long.wav"), 240.0, 2, 44100);
    const pid_t pid = start({"--quality", "9", in("long.wav")});
    // Wait until the output has grown a little, then interrupt.
    bool growing = false;
    for (int i = 0; i < 3000 && !growing; ++i) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(in("long.mp3"), ec);
        growing = !ec && size > 50000;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(growing) << "the conversion never started";
    kill(pid, SIGINT);
    const auto done = wait(pid);
    EXPECT_EQ(done.status, 130) << done.err;
    EXPECT_NE(done.err.find("Interrupted"), std::string::npos) << done.err;
    const auto partial = decodeWithFfmpeg(in("long.mp3"));
    EXPECT_GT(partial.frames(), 0);
    EXPECT_LT(partial.frames(), 240 * partial.rate);
}

TEST_F(BatchProgram, HelpAndBadUsage) {
    auto done = runBatch({"--help"});
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("--overwrite"), std::string::npos);
    EXPECT_NE(done.out.find("Exit status"), std::string::npos);
    done = runBatch({});
    EXPECT_EQ(done.status, 2);
    done = runBatch({"--preset", "9", "a.wav"});
    EXPECT_EQ(done.status, 2);
    EXPECT_NE(done.err.find("no preset 9"), std::string::npos) << done.err;
}

TEST_F(BatchProgram, LinksNoGuiToolkit) {
    const std::string libraries = run(std::string("ldd ") + ARVELLE_BATCH);
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

} // namespace
