// bench_gui_path INPUT OUTPUT_FOLDER: converts one file through the real window (offscreen),
// its movie, its file list and its queue, as a user's run would, and prints the seconds the
// conversion took (from startconversion to the end of the run). The benchmark holds it against
// arvelle-batch -j 1 to show what the yields and the progress reports cost.
#include <QApplication>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <filesystem>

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
    };
    for (const auto& [name, value] : settings)
        registry.WriteStringValue(settings::settingsKeyPath(), name, value);

    posix::PosixProcess process;
    startup::modGeneral general(registry, messages, process, KESTROVA_PROGRAM_FOLDER);
    codec::LibraryCodecFactory codecs;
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

    general.main({input});
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.onMovieCommand("startconversion", "");
    while (!run.idle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f\n", seconds);
    std::filesystem::remove(storeFile);
    return window.flash().GetVariable("_root.conversionComplete") == "1" ? 0 : 1;
}
