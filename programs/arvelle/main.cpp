// arvelle: the converter. This file wires the core to the platform's adapters.
#include <QApplication>
#include <QStandardPaths>
#include <csignal>
#include <thread>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/posix/PosixProcess.h"
#include "adapters/qt/ProgramIcon.h"
#include "adapters/qt/QtControls.h"
#include "adapters/qt/QtDesktopShell.h"
#include "adapters/qt/QtFileDialogs.h"
#include "adapters/qt/QtMainWindow.h"
#include "adapters/qt/QtMessageBox.h"
#include "adapters/qt/QtSignalWatch.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "adapters/tags/TagLibCarrier.h"
#include "converter/conversion/ConversionQueue.h"
#include "converter/filelist/FileList.h"
#include "converter/filelist/OutputFolder.h"
#include "converter/startup/CommandLine.h"
#include "converter/startup/modGeneral.h"
#include "converter/window/QueueWindow.h"
#include "converter/window/frmMain.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"

namespace {

using namespace kestrova;

// The window over Qt, the core's parts on it, and the run; answers when the window has closed.
int runWindow(startup::modGeneral& general, qt::QtMessageBox& messageBox,
              posix::PosixProcess& process, int argc, char** argv) {
    // The window converts one file at a time: its input may be decoded on every core.
    codec::DecodeOptions decoding;
    decoding.threads = codec::decodeThreadsPerFile(std::thread::hardware_concurrency(), 1);
    codec::LibraryCodecFactory codecs(decoding);
    tags::TagLibCarrier tagCarrier; // every output gets its input's tags
    loudness::Bs1770Meters meters;  // loudness targets and ReplayGain values
    qt::QtMainWindow mainWindow(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    messageBox.setParent(&mainWindow);

    // The file list and the output folder.
    qt::QtOpenFileDialog openDialog(&mainWindow);
    filelist::FileList fileList(mainWindow.lstFiles(), mainWindow.flash(), openDialog, messageBox);
    qt::QtFolderDialog folderDialog(&mainWindow);
    filelist::OutputFolder outputFolder(general.settings(), mainWindow.flash(), folderDialog,
                                        qt::QtFolderDialog::handleOf(&mainWindow));
    mainWindow.lstFiles().setDropHandler(
        [&fileList](const std::vector<std::string>& files) { fileList.onFilesDropped(files); });

    // The conversion run, yielding to Qt's event loop.
    conversion::RunState run(codecs);
    window::QueueWindow queueWindow(mainWindow.lstFiles(), mainWindow.flash(), mainWindow.Pro(),
                                    mainWindow.ProAll());
    qt::QtEventLoop events;
    conversion::ConversionQueue queue(run, queueWindow, messageBox, events, general.settings(),
                                      &tagCarrier, &meters);

    window::frmMain form(general,
                         {mainWindow, mainWindow.flash(), mainWindow.Pro(), mainWindow.ProAll(),
                          mainWindow.lstFiles()},
                         run, {fileList, outputFolder, queue}, messageBox, process, programVersion);
    form.setTagCarrier(&tagCarrier); // the names the Output page shows come from the same tags
    // The run's progress on the taskbar entry, and word when a long one ends out of sight.
    qt::QtDesktopShell desktop(&mainWindow, QString::fromLatin1(desktopEntryId),
                               QString::fromLatin1(programTitle),
                               QString::fromLatin1(desktopEntryId));
    window::RunAnnouncer announcer(desktop);
    queueWindow.setAnnouncer(&announcer);
    form.setRunAnnouncer(&announcer);
    general.attachMainForm(form);
    mainWindow.setCloseGuard([&form] { return form.mayClose(); });
    qt::SignalWatch signalWatch([&general](int signal) { general.endForSignal(signal); });

    // A later start hands its files to this window, which adds them as a drop adds them.
    mainWindow.setNamesReceiver([&fileList, &form](const std::vector<std::string>& names) {
        fileList.onFilesDropped(names);
        form.updateFlashList();
    });
    const std::vector<std::string> names = startup::fileNamesFromArguments(argc, argv);
    mainWindow.setStartNames(names);
    general.main(names);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and the item is reported
    // like one on a full disk, instead of the converter being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv); // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("arvelle"));
    // No display name: Qt would append it to every title the window system shows, so the
    // dialogs would not read exactly as they are named. Each window names itself.

    const std::string programFolder = posix::programFolder();
    QApplication::setWindowIcon(qt::programIcon(QString::fromStdString(programFolder)));

    posix::PosixProcess process;
    qt::QtMessageBox messageBox;
    registry::SqliteRegistryStore store(registry::SqliteRegistryStore::defaultLocation());
    registry::CustomRegistry registry(store, messageBox, programTitle);
    startup::modGeneral general(registry, messageBox, process, programFolder);
    return runWindow(general, messageBox, process, argc, argv);
}
