// settings_writer STORE: writes the settings as the converter does at quit, the new set and
// the old set in turn, until it is killed. One line on standard output says it has begun.
#include <cstdio>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"
#include "shared/settings/Settings.h"
#include "tests/startup/TwoSettings.h"
#include "tests/support/ScriptedMessageBox.h"

int main(int argc, char** argv) {
    using namespace kestrova;
    if (argc != 2)
        return 2;
    registry::SqliteRegistryStore store(argv[1]);
    test::ScriptedMessageBox messages;
    registry::CustomRegistry registry(store, messages, "settings_writer");
    const settings::Settings sets[] = {test::newSettings(), test::oldSettings()};
    std::puts("writing");
    std::fflush(stdout);
    for (unsigned round = 0;; ++round)
        settings::writeSettings(registry, settings::settingsKeyPath(), sets[round % 2]);
}
