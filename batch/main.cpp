// arvelle-batch: converts files from a terminal or a script, with no display and no GUI
// library. This file wires the batch runner to the settings store, the codec and the terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/codec/Mp3Settings.h"
#include "adapters/posix/TerminalMessageBox.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "batch/BatchOptions.h"
#include "batch/BatchRunner.h"
#include "batch/TerminalReport.h"
#include "converter/startup/modGeneral.h"
#include "registry/CustomRegistry.h"

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

// A first Ctrl-C stops cleanly at the next block; a second one ends the program at once.
void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

class TerminalQuestion final : public kestrova::batch::ReplaceQuestion {
public:
    bool mayReplace(const std::string& output) override {
        std::fprintf(stderr, "%s exists. Replace it? [y/N] ", output.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer))
            return false;
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }
};

} // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    catchInterrupt();
    registry::SqliteRegistryStore store(registry::SqliteRegistryStore::defaultLocation());
    posix::TerminalMessageBox messages;
    registry::CustomRegistry registry(store, messages, "arvelle-batch");
    const startup::Settings stored = startup::readSettings(registry, startup::settingsKeyPath());

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto parsed = batch::parseCommandLine(argc, argv, stored, ::isatty(STDIN_FILENO), cores);
    if (parsed.outcome == batch::ParseOutcome::Exit) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const batch::BatchOptions& options = parsed.options;
    if (options.settings.mp3PresetType > 0 &&
        !codec::mp3::findPreset(options.settings.mp3PresetType)) {
        std::fprintf(
            stderr, "arvelle-batch: there is no preset %d\nRun with --help for more information.\n",
            options.settings.mp3PresetType);
        return 2;
    }

    codec::LibraryCodecFactory codecs;
    batch::TerminalReport report(stderr, ::isatty(STDERR_FILENO), options.quiet,
                                 options.files.size());
    TerminalQuestion question;
    batch::BatchRunner runner(options, codecs, report, question, interrupted);
    const batch::Summary summary = runner.run();
    report.summary(summary);
    return summary.exitCode();
}
