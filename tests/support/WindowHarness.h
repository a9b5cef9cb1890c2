#pragma once

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/qt/QtMainWindow.h"
#include "converter/window/frmMain.h"
#include "tests/support/StartupHarness.h"

namespace kestrova::test {

// The converter's real window, wired as the program wires it, over the start-up harness. A
// fixture derives from it and puts its movie into `programFolder` before `general.main`.
struct WindowHarness : StartupHarness {
    codec::LibraryCodecFactory codecs;
    qt::QtMainWindow window{QString::fromStdString((dir / "runtime").string())};
    window::frmMain form{
        general, {window, window.flash(), window.Pro(), window.ProAll(), window.lstFiles()},
        codecs,  messages,
        process, {1, 0, 0}};
};

} // namespace kestrova::test
