// Peak memory of the codec component converting a long file, as the conversion jobs drive it.
// Not part of the test run (it writes and converts an hour of audio); run it by hand:
//
//   codec_memory_probe [folder] [minutes]
//
// It writes a stereo 44100 Hz WAV of the given length (60 minutes by default) into the folder
// (/tmp by default), converts it to MP3 and the MP3 back to WAV, each in a child process, and
// prints each child's peak resident memory next to that of a child that only loads the
// component, at points along the way: a flat figure shows that nothing grows with the length.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "common/Failure.h"

using kestrova::codec::LibraryCodecFactory;

namespace {

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeLongWav(const std::string& path, int minutes) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<short> second(44100 * 2);
    for (int s = 0; s < minutes * 60; ++s) {
        for (int i = 0; i < 44100; ++i) {
            const double t = s + i / 44100.0;
            const double f = 220.0 + 20.0 * (s % 30); // a tone that moves every second
            second[2 * i] = short(8000 * std::sin(2 * M_PI * f * t));
            second[2 * i + 1] = short(8000 * std::sin(2 * M_PI * 1.5 * f * t));
        }
        sf_writef_short(file, second.data(), 44100);
    }
    sf_close(file);
}

// The conversion job's loop; prints peak memory after 1 %, 10 %, 50 % and 100 % of the input.
void convert(const std::string& input, const std::string& output) {
    LibraryCodecFactory factory;
    auto reader = factory.createAudioFile();
    auto writer = factory.createAudioFile();
    writer->close();
    writer->setMp3Format(44100, 128, 2);
    reader->openInput(input, 0, 1);
    const double total = double(reader->getLength()) * reader->getChannels();
    const int channels = reader->getChannels();
    writer->createOutput(output, 0);
    writer->setOutputFormat(int(std::lrint(reader->getSampleRate() / (2.0 / channels))), 2);
    const std::size_t blockSize =
        std::size_t(std::lrint((2.0 / channels) * reader->getSampleRate()));
    double written = 0;
    int nextMark = 0;
    const double marks[] = {0.01, 0.10, 0.50};
    for (;;) {
        auto block = reader->readBlock(blockSize);
        if (block.empty())
            break;
        writer->writeBlock(block);
        written += double(block.size());
        if (nextMark < 3 && written >= marks[nextMark] * total) {
            std::printf("  after %3.0f %%: peak %ld KiB\n", marks[nextMark] * 100, peakKb());
            ++nextMark;
        }
    }
    reader->close();
    writer->close();
    std::printf("  at the end:   peak %ld KiB\n", peakKb());
}

template <class F> long inChild(const char* title, F work) {
    std::printf("%s\n", title);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            work();
        } catch (const kestrova::Failure& failure) {
            std::fprintf(stderr, "failure %ld: %s\n", failure.number(),
                         failure.description().c_str());
            std::_Exit(1);
        }
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::printf("  child's peak resident memory: %ld KiB (exit %d)\n", usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::string wav = folder + "/kestrova-memory-probe.wav";
    const std::string mp3 = folder + "/kestrova-memory-probe.mp3";
    const std::string back = folder + "/kestrova-memory-probe-back.wav";

    std::printf("writing %d minutes of stereo 44100 Hz to %s\n", minutes, wav.c_str());
    writeLongWav(wav, minutes);
    inChild("component loaded, nothing converted", [] {
        LibraryCodecFactory factory;
        auto file = factory.createAudioFile();
        file->getSettingsText();
    });
    inChild("WAV to MP3", [&] { convert(wav, mp3); });
    inChild("MP3 to WAV", [&] { convert(mp3, back); });
    unlink(wav.c_str());
    unlink(mp3.c_str());
    unlink(back.c_str());
    return 0;
}
