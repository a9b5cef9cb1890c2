#pragma once

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtFileDialogs.h"
#include "adapters/qt/QtMainWindow.h"
#include "converter/conversion/RunState.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/window/frmMain.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StartupHarness.h"
#include "tests/support/UnusedParts.h"

namespace kestrova::test {

// The converter's real window over the start-up harness, with the run's state but without the
// window's controller: a fixture that needs parts of its own makes them, then its `form`.
struct WindowHarness : StartupHarness {
    codec::LibraryCodecFactory codecs;
    qt::QtMainWindow window{QString::fromStdString((dir / "runtime").string())};
    conversion::RunState run{codecs};
    window::frmMain::Controls mainControls{window, window.flash(), window.Pro(), window.ProAll(),
                                           window.lstFiles()};
};

// The window wired as the program wires it, but for the conversion run, which these tests play
// themselves through the movie's variables and the bars: the file list and the output folder
// with dialogs that answer from a script (cancelled unless a test says otherwise). A fixture
// derives from it and puts its movie into `programFolder` before `general.main`.
struct WiredWindowHarness : WindowHarness {
    ScriptedOpenDialog openDialog;
    filelist::FileList fileList{window.lstFiles(), window.flash(), openDialog, messages};
    ScriptedFolderDialog folderDialog;
    filelist::OutputFolder outputFolder{general.settings(), window.flash(), folderDialog,
                                        qt::QtFolderDialog::handleOf(&window)};
    UnusedQueue queue;
    window::frmMain form{general,  mainControls, run,      {fileList, outputFolder, queue},
                         messages, process,      {1, 0, 0}};

    WiredWindowHarness() {
        window.lstFiles().setDropHandler(
            [this](const std::vector<std::string>& files) { fileList.onFilesDropped(files); });
    }
};

} // namespace kestrova::test
