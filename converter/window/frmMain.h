#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/TagCarrier.h"
#include "converter/conversion/RunState.h"
#include "converter/conversion/RunWindow.h"
#include "converter/startup/MainForm.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/RunAnnouncer.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/window/Controls.h"
#include "platform/window/MoviePlayer.h"
#include "platform/window/WindowParts.h"
#include "shared/product/Product.h"

namespace kestrova::window {

// The converter's only window: it hosts the movie, dispatches the movie's commands to the parts
// that carry them out, and starts and cancels the conversion run, whose state it shares with the
// queue that walks the list.
class frmMain final : public startup::MainForm, public MoviePlayer::Events {
public:
    struct Controls {
        HostWindow& host;
        MoviePlayer& flash;
        ProgressBar& Pro;
        ProgressBar& ProAll;
        ListControl& lstFiles;
    };

    // The parts the movie's commands go to.
    struct Parts {
        FileListPart& fileList;
        OutputFolderPart& outputFolder;
        conversion::QueuePart& queue;
    };

    frmMain(startup::modGeneral& general, Controls controls, conversion::RunState& run, Parts parts,
            platform::MessageBox& messageBox, platform::Process& process, Version version);

    // MainForm
    void load() override;
    void show() override;
    void intilaizeForm(const std::vector<std::string>& fileNames) override;
    void updateFlashList() override;
    codec::AudioFile* audioWrite() override;
    void releaseCodecObjects() override;

    // MoviePlayer::Events
    void onFSCommand(const std::string& command, const std::string& args) override {
        onMovieCommand(command, args);
    }
    void onProgress(int percentLoaded) override { onMovieProgress(percentLoaded); }

    void onMovieCommand(const std::string& command, const std::string& args);
    void onMovieProgress(int percentLoaded);

    // Whether the window may close now, as the desktop asks: idle, yes; while a conversion
    // runs, the user is asked, and on Yes the run stops as Cancel stops it and the program
    // quits once the run has ended; the window stays open meanwhile.
    bool mayClose();

    // The window-level commands.
    void mini();
    void dragWindow();
    void help();
    void about();
    std::string versionText() const;

    // The transfers between the settings and the movie.
    void pushAllSettings();
    // The WAV page's options, the loudness target among them (one outside its range, or a text
    // that is no number, keeps the old value).
    void readWavOptions();
    // The MP3 page's ReplayGain choice, kept as readWavOptions keeps the target.
    void readReplayGainOption();
    void readSameFolderOption();
    // The naming option from the movie, then the answers of showNaming.
    void readNameOption();
    // The naming option into the movie, then the answers of showNaming.
    void pushNameOption();
    // The first item's output name and the template's refusal, into the movie.
    void showNaming();
    // Tags for the names the window shows; none: names as if no item had tags.
    void setTagCarrier(codec::TagCarrier* tags) { tags_ = tags; }
    // Told of a cancelled run, so that the desktop stops showing its progress.
    void setRunAnnouncer(RunAnnouncer* announcer) { announcer_ = announcer; }

    WindowHandle findPlayerWindow();

    WindowHandle playerWindow = 0;

private:
    // Runs the list from its first item, unless the program is quitting or the outputs are to
    // be named from a template that is refused.
    void startConversion();
    // Why the outputs cannot be named as the settings say; "" when they can (or naming is off).
    std::string nameRefusal() const;
    void cancel();
    // The movie's quit: at once when idle, after the question while a conversion runs.
    void quit();
    // Asks whether to stop the running conversion and quit; true for Yes.
    bool stopAndQuitAsked();
    void stopAndQuit();

    int runDepth_ = 0;     // runs started and not yet returned (a run yields to the events)
    bool quitDue_ = false; // the program quits as soon as the run has returned
    bool asking_ = false;  // the stop-and-quit question is open

    startup::modGeneral& general_;
    Controls controls_;
    conversion::RunState& run_;
    Parts parts_;
    platform::MessageBox& messageBox_;
    platform::Process& process_;
    Version version_;
    codec::TagCarrier* tags_ = nullptr;
    RunAnnouncer* announcer_ = nullptr;
};

} // namespace kestrova::window
