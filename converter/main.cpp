// arvelle: the converter. This file wires the core to the platform's adapters.
#include <cstdio>

#include "adapters/posix/PosixProcess.h"
#include "adapters/posix/TerminalMessageBox.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "converter/startup/CommandLine.h"
#include "converter/startup/modGeneral.h"
#include "registry/CustomRegistry.h"

namespace {

// Stands in for the main window until the window is part of the build: start-up runs in full
// and then says plainly that there is nothing to show.
class NoWindow final : public kestrova::startup::MainForm {
public:
    explicit NoWindow(kestrova::platform::Process& process) : process_(process) {}
    void load() override {}
    void show() override {
        std::fprintf(stderr, "arvelle: settings read; this build has no main window yet.\n");
        process_.endNow(3);
    }
    void intilaizeForm(const std::vector<std::string>&) override {}
    void updateFlashList() override {}
    kestrova::codec::AudioFile* audioWrite() override { return nullptr; }
    void releaseCodecObjects() override {}

private:
    kestrova::platform::Process& process_;
};

} // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    posix::PosixProcess process;
    posix::TerminalMessageBox messageBox;
    registry::SqliteRegistryStore store(registry::SqliteRegistryStore::defaultLocation());
    registry::CustomRegistry registry(store, messageBox, startup::programTitle);
    startup::modGeneral general(registry, messageBox, process, posix::programFolder());
    NoWindow window(process);
    general.attachMainForm(window);
    general.main(startup::fileNamesFromArguments(argc, argv));
    return 0;
}
