#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/conversion/ConversionQueue.h"
#include "converter/conversion/RunState.h"
#include "converter/window/QueueWindow.h"
#include "converter/window/frmMain.h"
#include "platform/EventLoop.h"
#include "tests/codec/CodecTestSupport.h"
#include "tests/support/FakeControls.h"
#include "tests/support/FakeMovie.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnusedParts.h"

namespace kestrova::conversion::test {

using codec::test::Decoded;
using codec::test::decodeWithFfmpeg;
using kestrova::test::TempDir;

// Points HOME, the XDG folders and the settings store's location at a folder of the test run's
// own, once per process, so no test meets the user's own files.
void isolateUserFolders();

// Real inputs. A 16-bit WAV file (or another libsndfile format) of two tones per channel.
std::string makeWav(const std::filesystem::path& path, std::int64_t frames, int channels, int rate,
                    int format = 0);
// A 440 Hz tone of exactly `frames` frames, encoded by FFmpeg's command line with the given
// output options ("-c:a libmp3lame -b:a 128k", "-c:a mp2 -f mpeg", ...).
std::string makeWithFfmpeg(const std::filesystem::path& path, std::int64_t frames, int channels,
                           int rate, const std::string& options);
// A file whose content no reader recognises.
std::string makeCorrupt(const std::filesystem::path& path);

// MP3 output at 44100 Hz and 128 kbit/s, chosen in the movie's options as a user would.
void chooseCdQualityMp3(window::MoviePlayer& movie, window::frmMain& form);

// One channel of an interleaved stereo decode.
std::vector<std::int16_t> channelOf(const Decoded& decoded, int channel);

// The window's controls without a display.
using Bar = kestrova::test::FakeBar;
using List = kestrova::test::FakeList;
using kestrova::test::QuietHost;

// An event loop whose yields run scripted actions: each action runs once, at the first yield at
// which its condition holds, as a command from the movie would.
class ScriptedLoop final : public platform::EventLoop {
public:
    void yield() override;
    void at(std::function<bool()> when, std::function<void()> run) {
        actions_.push_back({std::move(when), std::move(run), false});
    }
    long yields = 0;

private:
    struct Action {
        std::function<bool()> when;
        std::function<void()> run;
        bool done;
    };
    std::vector<Action> actions_;
};

// Answers from a script and notes how deep in the stack each message was shown.
class StackProbingMessageBox final : public platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;
    kestrova::test::ScriptedMessageBox scripted;
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
};

// The real codec objects, with failures a test scripts: `failure` is asked before every call
// with its name ("write.setMp3Format", "read.openInput", ...) and may throw. The window makes
// the reader first, then the writer.
class ScriptedCodecs final : public codec::CodecFactory {
public:
    std::unique_ptr<codec::AudioFile> createAudioFile() override;
    std::function<void(const std::string& call)> failure;

private:
    codec::LibraryCodecFactory real_;
    int made_ = 0;
};

// The main window's core with the conversion queue attached: the real settings store on disk,
// the real codec, a recording movie, a scripted event loop and scripted message box answers.
class CoreWindow {
public:
    // With a tag carrier the run carries tags and names outputs from them, and so does the
    // window's preview of a name. With loudness meters too, the run measures loudness as the
    // settings ask.
    explicit CoreWindow(codec::TagCarrier* tags = nullptr, codec::LoudnessMeters* meters = nullptr);
    ~CoreWindow();

    // Loads the window. WAV output keeps its input's format unless a test says otherwise.
    void load();
    std::string file(const std::string& name) const { return (dir / name).string(); }
    void add(const std::string& path) { list.items.push_back(path); }
    // Every value the movie received for one variable, in order.
    std::vector<std::string> valuesOf(const std::string& variable) const;
    std::vector<kestrova::test::ScriptedMessageBox::Shown>& shown() {
        return messages.scripted.shown;
    }
    settings::Settings& settings() { return general.settings(); }

    TempDir dir;
    std::filesystem::path programFolder = dir / "program";
    registry::SqliteRegistryStore store{dir / "registry.db"};
    StackProbingMessageBox messages;
    kestrova::test::RecordingProcess process;
    registry::CustomRegistry reg{store, messages, programTitle};
    startup::modGeneral general{reg, messages, process, programFolder.string()};
    QuietHost host;
    kestrova::test::FakeMovie movie;
    Bar pro, proAll;
    List list;
    ScriptedCodecs codecs;
    RunState run{codecs};
    kestrova::test::UnusedFileList fileList;
    kestrova::test::UnusedOutputFolder outputFolder;
    window::QueueWindow queueWindow{list, movie, pro, proAll};
    ScriptedLoop loop;
    codec::TagCarrier* tagCarrier;
    codec::LoudnessMeters* loudnessMeters;
    ConversionQueue queue{run,        queueWindow,   messages, loop, general.settings(),
                          tagCarrier, loudnessMeters};
    window::frmMain form{general,  {host, movie, pro, proAll, list},
                         run,      {fileList, outputFolder, queue},
                         messages, process,
                         {1, 0, 0}};
};

} // namespace kestrova::conversion::test
