// settings_writer STORE: writes the ten settings as the converter does at quit, the new set and
// the old set in turn, until it is killed. One line on standard output says it has begun.
#include <cstdio>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/startup/Settings.h"
#include "converter/startup/modGeneral.h"
#include "registry/CustomRegistry.h"
#include "tests/startup/TwoSettings.h"
#include "tests/support/ScriptedMessageBox.h"

int main(int argc, char** argv) {
    using namespace kestrova;
    if (argc != 2)
        return 2;
    registry::SqliteRegistryStore store(argv[1]);
    test::ScriptedMessageBox messages;
    registry::CustomRegistry registry(store, messages, "settings_writer");
    const startup::Settings sets[] = {test::newSettings(), test::oldSettings()};
    std::puts("writing");
    std::fflush(stdout);
    for (unsigned round = 0;; ++round)
        startup::writeSettings(registry, startup::settingsKeyPath(), sets[round % 2]);
}
