#pragma once

#include <filesystem>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/startup/modGeneral.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"
#include "tests/support/RecordingProcess.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

namespace kestrova::test {

// The converter's start-up objects on a settings store and a program folder of their own:
// message boxes answer from a script and ending the process throws. The fixture puts what the
// program folder needs into `programFolder` before `general.main`.
struct StartupHarness {
    TempDir dir;
    std::filesystem::path programFolder = dir / "program";
    registry::SqliteRegistryStore store{dir / "registry.db"};
    ScriptedMessageBox messages;
    RecordingProcess process;
    registry::CustomRegistry reg{store, messages, programTitle};
    startup::modGeneral general{reg, messages, process, programFolder.string()};
};

} // namespace kestrova::test
