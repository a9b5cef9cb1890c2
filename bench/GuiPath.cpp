// bench_gui_path INPUT OUTPUT_FOLDER: converts one file through the real window (offscreen, or
// on the display QT_QPA_PLATFORM names), its shipped movie, its file list and its queue, as a
// user's run would, and prints the seconds the conversion took (from startconversion to the end
// of the run) on its last line. The benchmark holds it against arvelle-batch -j 1 to show what
// the yields and the progress reports cost. The lines before say when the movie was first
// painted (first_frame_unix=) and when the first block of audio was read (first_block_unix=),
// in seconds since the epoch (the benchmark knows when it started the program), and the
// process's peak memory (peak_kb=).
#include <QApplication>
#include <QEvent>
#include <QQuickWidget>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/resource.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/posix/PosixProcess.h"
#include "adapters/qt/QtFileDialogs.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/conversion/ConversionQueue.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/QueueWindow.h"
#include "converter/window/frmMain.h"
#include "registry/CustomRegistry.h"

namespace {

// Replaces an existing output without asking; reports anything else on standard error.
class YesBox final : public kestrova::platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string&, Buttons buttons, Icon) override {
        if (buttons == Buttons::YesNo)
            return Answer::Yes;
        std::fprintf(stderr, "bench_gui_path: %s\n", text.c_str());
        return Answer::Ok;
    }
};

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Notes when the first block of audio is read, for the time from start to the first frame.
class TimedFile final : public kestrova::codec::AudioFile {
public:
    TimedFile(std::unique_ptr<kestrova::codec::AudioFile> inner, std::optional<double>& first)
        : inner_(std::move(inner)), first_(first) {}

    void openInput(const std::string& path, int mode, int access) override {
        inner_->openInput(path, mode, access);
    }
    std::int64_t getLength() override { return inner_->getLength(); }
    int getChannels() override { return inner_->getChannels(); }
    int getSampleRate() override { return inner_->getSampleRate(); }
    std::span<const std::int16_t> readBlock(std::size_t maxSamples) override {
        auto block = inner_->readBlock(maxSamples);
        if (!first_ && !block.empty())
            first_ = unixNow();
        return block;
    }
    void createOutput(const std::string& path, int mode) override {
        inner_->createOutput(path, mode);
    }
    void setOutputFormat(int rate, int channels) override {
        inner_->setOutputFormat(rate, channels);
    }
    void setMp3Format(int rate, int kbps, int channels) override {
        inner_->setMp3Format(rate, kbps, channels);
    }
    void writeBlock(std::span<const std::int16_t> samples) override { inner_->writeBlock(samples); }
    void setEncoderSettings(const kestrova::codec::EncoderSettings& settings) override {
        inner_->setEncoderSettings(settings);
    }
    std::string getSettingsText() override { return inner_->getSettingsText(); }
    void setEncoderQuality(int quality) override { inner_->setEncoderQuality(quality); }
    void setWavOptions(const kestrova::codec::WavOptions& options) override {
        inner_->setWavOptions(options);
    }
    void setOutputTags(kestrova::codec::OutputTags tags) override {
        inner_->setOutputTags(std::move(tags));
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<kestrova::codec::AudioFile> inner_;
    std::optional<double>& first_;
};

// Notes when the movie's widget is first painted: the window's first frame on the screen.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!when && event->type() == QEvent::Paint)
            when = unixNow();
        return QObject::eventFilter(watched, event);
    }
    std::optional<double> when;
};

class TimedCodecs final : public kestrova::codec::CodecFactory {
public:
    explicit TimedCodecs(kestrova::codec::CodecFactory& inner) : inner_(inner) {}
    std::unique_ptr<kestrova::codec::AudioFile> createAudioFile() override {
        return std::make_unique<TimedFile>(inner_.createAudioFile(), first);
    }
    std::optional<double> first;

private:
    kestrova::codec::CodecFactory& inner_;
};

} // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_gui_path INPUT OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string input = std::filesystem::absolute(argv[1]).string();
    const std::string output = std::filesystem::absolute(argv[2]).string();
    std::filesystem::create_directories(output);
    QApplication app(argc, argv);

    // A store of its own with the benchmark's settings: the same MP3 options as the batch side.
    const auto storeFile = std::filesystem::temp_directory_path() / "kestrova-bench-gui.db";
    std::filesystem::remove(storeFile);
    registry::SqliteRegistryStore store(storeFile);
    YesBox messages;
    registry::CustomRegistry registry(store, messages, programTitle);
    registry.CreateKey(settings::productKeyPath());
    registry.CreateKey(settings::settingsKeyPath());
    const std::pair<const char*, std::string> settings[] = {
        {"mainDecodeInSameFolder", "False"},
        {"mainDecodePath", output},
        {"mp3PresetType", "0"},
        {"mp3SamplingFreq", "7"},
        {"mp3BitRateQuality", "9"},
        {"mp3ChannelMode", "2"},
        {"mp3Encoderquality", "8"},
        // The batch side's --original-format --no-normalize.
        {"wavDecodeToCD", "False"},
        {"wavNormalize", "False"},
    };
    for (const auto& [name, value] : settings)
        registry.WriteStringValue(settings::settingsKeyPath(), name, value);

    posix::PosixProcess process;
    startup::modGeneral general(registry, messages, process, KESTROVA_PROGRAM_FOLDER);
    // Decoding as the window does: one file at a time, on every core.
    codec::DecodeOptions decoding;
    decoding.threads = codec::decodeThreadsPerFile(std::thread::hardware_concurrency(), 1);
    codec::LibraryCodecFactory library(decoding);
    TimedCodecs codecs(library);
    qt::QtMainWindow window(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    qt::QtOpenFileDialog openDialog(&window);
    filelist::FileList fileList(window.lstFiles(), window.flash(), openDialog, messages);
    qt::QtFolderDialog folderDialog(&window);
    filelist::OutputFolder outputFolder(general.settings(), window.flash(), folderDialog,
                                        qt::QtFolderDialog::handleOf(&window));
    conversion::RunState run(codecs);
    window::QueueWindow queueWindow(window.lstFiles(), window.flash(), window.Pro(),
                                    window.ProAll());
    qt::QtEventLoop events;
    conversion::ConversionQueue queue(run, queueWindow, messages, events, general.settings());
    window::frmMain form(general,
                         {window, window.flash(), window.Pro(), window.ProAll(), window.lstFiles()},
                         run, {fileList, outputFolder, queue}, messages, process, {1, 0, 0});
    general.attachMainForm(form);

    FirstPaint firstPaint;
    for (auto* movie : window.findChildren<QQuickWidget*>())
        movie->installEventFilter(&firstPaint);
    general.main({input});
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.onMovieCommand("startconversion", "");
    while (!run.idle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (firstPaint.when)
        std::printf("first_frame_unix=%.6f\n", *firstPaint.when);
    if (codecs.first)
        std::printf("first_block_unix=%.6f\n", *codecs.first);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_kb=%ld\n", usage.ru_maxrss);
    std::printf("%.6f\n", seconds);
    std::filesystem::remove(storeFile);
    return window.flash().GetVariable("_root.conversionComplete") == "1" ? 0 : 1;
}
