// install: registers the converter on the context menus of MPEG audio and WAV files ("-i")
// or removes that registration ("-u"). This file wires the installer to the platform.
#include <string>
#include <vector>

#include "adapters/posix/PosixProcess.h"
#include "adapters/qt/install/QtUsageGuide.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "install/DesktopMenus.h"
#include "install/Modinstall.h"
#include "registry/CustomRegistry.h"

int main(int argc, char** argv) {
    using namespace kestrova;
    // Taken before the window system sees the command line.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string folder = posix::programFolder();

    qt::OnDemandApplication application(argc, argv);
    qt::OnDemandMessageBox messageBox(application);
    registry::SqliteRegistryStore store(registry::SqliteRegistryStore::defaultLocation());
    registry::CustomRegistry registry(store, messageBox, installerTitle);
    install::DesktopMenus desktopMenus(install::DesktopMenus::dataHomeFromEnvironment(), folder);
    qt::QtUsageGuide usageGuide(application, QString::fromStdString(folder));
    install::Modinstall modinstall(registry, messageBox, desktopMenus, usageGuide);
    modinstall.Main(arguments);
    return 0;
}
