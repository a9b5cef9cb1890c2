#pragma once

#include <filesystem>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/window/frmMain.h"
#include "registry/CustomRegistry.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

namespace kestrova::test {

// The converter's real window, wired as the program wires it, on a settings store and a program
// folder of its own: message boxes answer from a script and ending the process throws. A
// fixture derives from it and puts its movie into `programFolder` before `general.main`.
struct WindowHarness {
    TempDir dir;
    std::filesystem::path programFolder = dir / "program";
    registry::SqliteRegistryStore store{dir / "registry.db"};
    ScriptedMessageBox messages;
    RecordingProcess process;
    registry::CustomRegistry reg{store, messages, startup::programTitle};
    startup::modGeneral general{reg, messages, process, programFolder.string()};
    codec::LibraryCodecFactory codecs;
    qt::QtMainWindow window{QString::fromStdString((dir / "runtime").string())};
    window::frmMain form{
        general, {window, window.flash(), window.Pro(), window.ProAll(), window.lstFiles()},
        codecs,  messages,
        process, {1, 0, 0}};
};

} // namespace kestrova::test
