// The movie's side of the main window: its commands, with their argument texts, and its
// variables, which the window reads back as settings, through the window's real controller,
// file list, output folder and conversion run. Only the display is missing: the movie, the
// bars and the list control are the tests' fakes, and every dialog answers from the input.
//
// The input is a list of records separated by newlines; a record's first NUL separates its name
// from its text. A name that starts with "_root." is the movie changing one of its variables;
// "@open" sets what the open-file dialog answers next (its text: NUL-separated file names in
// this input's own folder; none means cancel); any other name is a movie command with its
// argument text. While a conversion runs, each time it lets the event loop in, the next record
// arrives, as the movie's commands do in the program.
//
// Everything lives in a folder of its own for each input: the settings store, the program
// folder, the home folder (the default output folder) and a short WAV file to convert.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "common/Paths.h"
#include "converter/conversion/ConversionQueue.h"
#include "converter/conversion/RunState.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/QueueWindow.h"
#include "converter/window/frmMain.h"
#include "fuzz/FuzzSupport.h"
#include "platform/EventLoop.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"
#include "tests/support/FakeControls.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

using namespace kestrova;
using fuzz::printable;
using fuzz::require;
using test::QuietHost;

namespace {

// Records handled per input: enough for every command and a few conversions, few enough that
// an input stays quick.
constexpr std::size_t maxRecords = 64;

// The event loop of a running conversion: each yield lets the movie's next record in.
class RecordLoop final : public platform::EventLoop {
public:
    explicit RecordLoop(std::function<void()> next) : next_(std::move(next)) {}
    void yield() override { next_(); }

private:
    std::function<void()> next_;
};

// Little-endian fields of a WAV header.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// 1.25 s of a 440 Hz square wave, 8000 Hz, two channels: three blocks of a conversion.
std::string shortWav() {
    const std::uint32_t frames = 10000, rate = 8000;
    std::string wav = "RIFF";
    put(wav, 36 + frames * 4, 4);
    wav += "WAVEfmt ";
    put(wav, 16, 4);
    put(wav, 1, 2);
    put(wav, 2, 2);
    put(wav, rate, 4);
    put(wav, rate * 4, 4);
    put(wav, 4, 2);
    put(wav, 16, 2);
    wav += "data";
    put(wav, frames * 4, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t sample = (i / 9) % 2 ? 0x2000 : 0xE000;
        put(wav, sample, 2);
        put(wav, sample, 2);
    }
    return wav;
}

// The converter's window as the program wires it, on fakes of the display's parts.
struct Window {
    test::TempDir dir;
    std::filesystem::path programFolder = dir / "program";
    registry::SqliteRegistryStore store{dir / "registry.db"};
    test::ScriptedMessageBox messages;
    test::RecordingProcess process;
    registry::CustomRegistry reg{store, messages, programTitle};
    startup::modGeneral general{reg, messages, process, programFolder.string()};

    QuietHost host;
    test::FakeMovie movie;
    test::FakeBar pro, proAll;
    test::FakeList list;
    test::ScriptedOpenDialog openDialog;
    filelist::FileList fileList{list, movie, openDialog, messages};
    test::ScriptedFolderDialog folderDialog; // always cancelled
    filelist::OutputFolder outputFolder{general.settings(), movie, folderDialog, 0};
    codec::LibraryCodecFactory codecs;
    conversion::RunState run{codecs};
    window::QueueWindow queueWindow{list, movie, pro, proAll};
    RecordLoop events{[this] { deliverNext(); }};
    conversion::ConversionQueue queue{run, queueWindow, messages, events, general.settings()};
    window::frmMain form{general,  {host, movie, pro, proAll, list},
                         run,      {fileList, outputFolder, queue},
                         messages, process,
                         {1, 0, 0}};

    std::vector<std::string_view> records;
    std::size_t next = 0;
    bool quitting = false;

    Window() {
        std::filesystem::create_directories(programFolder);
        std::filesystem::create_directories(dir / "home");
        fuzz::writeWholeFile((programFolder / startup::movieFileName).string(), "movie");
        fuzz::writeWholeFile((dir / "tone.wav").string(), wav());
        // The default output folder is the home folder.
        ::setenv("HOME", (dir / "home").c_str(), 1);
        general.attachMainForm(form);
        general.main({});
    }

    static const std::string& wav() {
        static const std::string bytes = shortWav();
        return bytes;
    }

    void deliverNext() {
        if (next >= records.size() || next >= maxRecords || quitting)
            return;
        const std::string_view record = records[next++];
        const std::size_t nul = record.find('\0');
        const std::string name(record.substr(0, nul));
        const std::string text(nul == std::string_view::npos ? std::string_view()
                                                             : record.substr(nul + 1));
        if (name.rfind("_root.", 0) == 0) {
            movie.variables[name] = text; // the movie's own change: no SetVariable call
        } else if (name == "@open") {
            openDialog.answers.push_back(openAnswer(text));
        } else {
            if (paths::lowerAscii(name) == "quit")
                quitting = true;
            movie.command(name, text);
        }
    }

    // The dialog's result text for names in this input's folder: the folder, then each name
    // after a NUL. A name cannot leave the folder: its separators become underscores.
    std::string openAnswer(const std::string& names) const {
        if (names.empty())
            return {};
        std::string answer = dir.path().string();
        for (std::string_view name : fuzz::split(names, '\0')) {
            std::string own(name);
            std::replace(own.begin(), own.end(), '/', '_');
            answer += '\0' + own;
        }
        return answer;
    }

    void checkState(std::string_view record) {
        const std::string after = " after " + printable(record);
        if (run.idle())
            require(!pro.visible && !proAll.visible, "an idle window shows its bars" + after);
        else
            require(run.currentItem() >= 1 && run.currentItem() <= list.count() + 1,
                    "the run's item " + std::to_string(run.currentItem()) +
                        " lies outside a list of " + std::to_string(list.count()) + after);
        std::set<std::string> unique(list.items.begin(), list.items.end());
        require(unique.size() == list.items.size(), "the list holds a file twice" + after);
        require(list.count() <= filelist::FileList::maxItems, "the list is over full" + after);
        for (const std::string& item : list.items)
            require(item.rfind(dir.path().string() + "/", 0) == 0,
                    "the list names a file outside the input's folder: " + printable(item));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Window window;
    window.records = fuzz::split(fuzz::textOf(data, size), '\n');
    try {
        while (window.next < window.records.size() && window.next < maxRecords &&
               !window.quitting) {
            const std::string_view record = window.records[window.next];
            window.deliverNext();
            window.checkState(record);
        }
    } catch (const test::ProcessEnded&) {
        // The program ends only when the movie says quit.
        require(window.quitting, "the program ended without being asked to");
    }
    return 0;
}
