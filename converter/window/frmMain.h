#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/conversion/codec/AudioFile.h"
#include "converter/startup/MainForm.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/Controls.h"
#include "converter/window/MoviePlayer.h"
#include "converter/window/WindowParts.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace kestrova::window {

struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The converter's only window: it hosts the movie, dispatches the movie's commands and owns
// the state the rest of the program shares (busy or idle, the current item, the codec objects,
// the list control and the progress bars).
class frmMain final : public startup::MainForm, public MoviePlayer::Events {
public:
    struct Controls {
        HostWindow& host;
        MoviePlayer& flash;
        ProgressBar& Pro;
        ProgressBar& ProAll;
        ListControl& lstFiles;
    };

    frmMain(startup::modGeneral& general, Controls controls, codec::CodecFactory& codecs,
            platform::MessageBox& messageBox, platform::Process& process, Version version);

    void setFileList(FileListPart* part) { fileList_ = part; }
    void setOutputFolder(OutputFolderPart* part) { outputFolder_ = part; }
    void setQueue(QueuePart* part) { queue_ = part; }

    // MainForm
    void load() override;
    void show() override;
    void intilaizeForm(const std::vector<std::string>& fileNames) override;
    void updateFlashList() override;
    codec::AudioFile* audioWrite() override { return audioWrite_.get(); }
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

    bool idle = false;
    std::int16_t currentItem = 0;
    WindowHandle playerWindow = 0;

    codec::AudioFile* audioRead() { return audioRead_.get(); }
    startup::modGeneral& general() { return general_; }
    Controls& controls() { return controls_; }
    platform::MessageBox& messageBox() { return messageBox_; }

private:
    void cancel();

    startup::modGeneral& general_;
    Controls controls_;
    codec::CodecFactory& codecs_;
    platform::MessageBox& messageBox_;
    platform::Process& process_;
    Version version_;

    std::unique_ptr<codec::AudioFile> audioRead_;
    std::unique_ptr<codec::AudioFile> audioWrite_;

    FileListPart* fileList_ = nullptr;
    OutputFolderPart* outputFolder_ = nullptr;
    QueuePart* queue_ = nullptr;
};

} // namespace kestrova::window
