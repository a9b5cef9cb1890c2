#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/conversion/RunState.h"
#include "converter/conversion/RunWindow.h"
#include "converter/startup/MainForm.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/Controls.h"
#include "converter/window/MoviePlayer.h"
#include "converter/window/WindowParts.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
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

    // The window-level commands.
    void mini();
    void dragWindow();
    void help();
    void about();
    std::string versionText() const;

    // The transfers between the settings and the movie.
    void pushAllSettings();
    void readWavOptions();
    void readSameFolderOption();

    WindowHandle findPlayerWindow();

    WindowHandle playerWindow = 0;

private:
    void cancel();

    startup::modGeneral& general_;
    Controls controls_;
    conversion::RunState& run_;
    Parts parts_;
    platform::MessageBox& messageBox_;
    platform::Process& process_;
    Version version_;
};

} // namespace kestrova::window
