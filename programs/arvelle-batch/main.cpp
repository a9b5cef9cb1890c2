// arvelle-batch: converts files from a terminal or a script, with no display and no GUI
// library. This file wires the batch runner to the settings store, the codec and the terminal.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "adapters/codec/LibraryCodecFactory.h"
#include "adapters/codec/Mp3Settings.h"
#include "adapters/loudness/Bs1770Meters.h"
#include "adapters/posix/TerminalMessageBox.h"
#include "adapters/sqlite/SqliteRegistryStore.h"
#include "adapters/tags/TagLibCarrier.h"
#include "batch/BatchOptions.h"
#include "batch/BatchRunner.h"
#include "batch/JsonReport.h"
#include "batch/PlanReport.h"
#include "batch/ReplacePrompt.h"
#include "batch/TerminalReport.h"
#include "shared/product/Product.h"
#include "shared/settings/Settings.h"

#include "registry/CustomRegistry.h"

namespace {

using namespace kestrova;

std::atomic<bool> interrupted{false};

// SIGINT and SIGTERM are taken by one thread of their own, so that no conversion thread is
// interrupted inside a library. The first asks the run to stop at the next block, which leaves
// the partial outputs closed and playable. A run that has not ended two seconds later (a
// question nobody answers, a write that does not return) or a second signal ends the program
// at once: a stop must never wait on anything.
class SignalWatch {
public:
    SignalWatch() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // Before any other thread exists, so that every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatch() {
        done_.store(true);
        // Wakes the watch at once; it sees done_ and ignores what woke it.
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // 128 + the signal's number once one came, else 0.
    int exitCode() const { return received_.load() ? 128 + received_.load() : 0; }

private:
    int waitFor(std::chrono::milliseconds time) {
        const timespec wait{
            0,
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count())};
        return sigtimedwait(&signals_, nullptr, &wait);
    }

    void watch() {
        using namespace std::chrono;
        int signal = -1;
        while (!done_.load() && (signal = waitFor(milliseconds(500))) <= 0) {
        }
        if (done_.load())
            return;
        received_.store(signal);
        interrupted.store(true);
        const auto deadline = steady_clock::now() + seconds(2);
        while (!done_.load() && steady_clock::now() < deadline) {
            if (waitFor(milliseconds(50)) > 0)
                break;
        }
        if (done_.load())
            return;
        std::fputs("\narvelle-batch: stopped at once; the outputs being written are left as "
                   "far as they got\n",
                   stderr);
        std::_Exit(128 + signal);
    }

    sigset_t signals_{};
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> received_{0};
};

// The settings chosen in the window, or the defaults when the store cannot be read.
settings::Settings storedSettings(registry::CustomRegistry& registry) {
    const settings::StoredSettings read =
        settings::readStoredSettings(registry, settings::settingsKeyPath());
    if (!read.unread.empty())
        std::fputs("arvelle-batch: the stored settings could not be read (the settings store is "
                   "busy or unreadable); this run starts from the default settings\n",
                   stderr);
    return read.values;
}

// False when the run's MP3 preset does not exist and was asked for on the command line; a
// stored one that does not exist gives way to the custom settings, with a warning.
bool presetUsable(batch::ParseResult& parsed) {
    const std::int16_t preset = parsed.options.settings.mp3PresetType;
    if (preset <= 0 || codec::mp3::findPreset(preset))
        return true;
    if (parsed.presetGiven) {
        std::fprintf(stderr,
                     "arvelle-batch: there is no preset %d (presets are 1 to %zu; 0 for the "
                     "custom settings)\nRun with --help for more information.\n",
                     preset, codec::mp3::presets().size());
        return false;
    }
    parsed.options.settings.mp3PresetType = 0;
    parsed.warnings.push_back("arvelle-batch: the stored MP3 preset " + std::to_string(preset) +
                              " does not exist; this run uses the custom settings "
                              "(--preset chooses one)");
    return true;
}

// A missing output folder is made (with the user's umask), and the user told once; false when
// it cannot be made. A dry run makes nothing and says that the run would.
bool outputFolderMade(const batch::BatchOptions& options) {
    if (!options.outputFolder)
        return true;
    std::error_code ec;
    if (std::filesystem::exists(*options.outputFolder, ec))
        return true;
    if (options.dryRun) {
        if (!options.quiet)
            std::fprintf(stderr,
                         "arvelle-batch: the output folder '%s' does not exist; the run "
                         "makes it\n",
                         batch::printable(*options.outputFolder).c_str());
        return true;
    }
    std::filesystem::create_directories(*options.outputFolder, ec);
    if (ec) {
        std::fprintf(stderr, "arvelle-batch: cannot make the output folder '%s': %s\n",
                     batch::printable(*options.outputFolder).c_str(), ec.message().c_str());
        return false;
    }
    if (!options.quiet)
        std::fprintf(stderr, "arvelle-batch: made the output folder '%s'\n",
                     batch::printable(*options.outputFolder).c_str());
    return true;
}

// A plan that could not be written whole (a full disk) is said: a script must not take it for
// the whole plan.
bool planFinished(batch::PlanReport& plan) {
    const int error = plan.finish();
    if (error == 0)
        return true;
    std::fprintf(stderr,
                 "arvelle-batch: the plan could not be written to standard output: %s; "
                 "it lacks lines and the run ends with exit status 1\n",
                 std::strerror(error));
    return false;
}

// The codec libraries as a batch uses them.
codec::LibraryCodecFactory batchCodecs(const batch::BatchOptions& options, unsigned cores) {
    // One long file gets every core; several at a time share them.
    codec::DecodeOptions decoding;
    decoding.threads = codec::decodeThreadsPerFile(cores, batch::BatchRunner::filesAtOnce(options));
    // Every output is synced before it takes its name: long ones are synced as they grow.
    codec::WriteOptions writing;
    writing.syncEvery = std::int64_t(8) << 20;
    return codec::LibraryCodecFactory(decoding, writing);
}

// The run, told on the terminal and, with --report, in the report for scripts; a dry run's
// plan goes to standard output unless the report takes it, and the terminal only sums it up.
// Its exit status.
int convert(const batch::BatchOptions& options, unsigned cores,
            std::optional<batch::ReportFile> reportFile, const std::vector<std::string>& arguments,
            const SignalWatch& signals) {
    codec::LibraryCodecFactory codecs = batchCodecs(options, cores);
    tags::TagLibCarrier tagCarrier;
    loudness::Bs1770Meters meters;
    batch::TerminalReport report(stderr, ::isatty(STDERR_FILENO), options.quiet,
                                 options.files.size());
    std::optional<batch::JsonReport> json;
    std::optional<batch::PlanReport> plan;
    std::vector<batch::Reporter*> reporters;
    if (!options.dryRun)
        reporters.push_back(&report);
    else if (!reportFile || reportFile->name() != "-")
        reporters.push_back(&plan.emplace(stdout));
    if (reportFile) {
        json.emplace(std::move(*reportFile), stderr, ::isatty(STDERR_FILENO) != 0);
        json->runStarted(arguments, options.settings,
                         {options.dryRun, options.share,
                          options.name ? std::optional(options.nameText) : std::nullopt,
                          options.numberClashes});
        reporters.push_back(&*json);
    }
    batch::Reporters reporting(reporters);
    batch::ReplacePrompt question(std::cin, stderr);
    batch::BatchRunner runner(options, codecs, reporting, question, interrupted, &tagCarrier,
                              &meters);
    const batch::Summary summary = runner.run();
    const bool planWritten = !plan || planFinished(*plan);
    report.summary(summary);
    if (json)
        json->finish();
    const int status =
        summary.interrupted && signals.exitCode() ? signals.exitCode() : summary.exitCode();
    // The conversions stand, but a script must not take a report with lines missing for whole.
    return status == 0 && ((json && json->failed()) || !planWritten) ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    // With a file-size limit (ulimit -f) a write past it fails with EFBIG and the file is
    // reported like one on a full disk, instead of the program being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    SignalWatch signals;
    registry::SqliteRegistryStore store(registry::SqliteRegistryStore::defaultLocation());
    posix::TerminalMessageBox messages;
    registry::CustomRegistry registry(store, messages, "arvelle-batch");
    const settings::Settings stored = storedSettings(registry);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto parsed = batch::parseCommandLine(argc, argv, stored, ::isatty(STDIN_FILENO), cores,
                                          batch::terminalColumns(stdout));
    if (parsed.outcome == batch::ParseOutcome::Exit) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    if (!presetUsable(parsed))
        return 2;
    // Never quiet: the settings a run writes with are not what the user chose.
    for (const std::string& warning : parsed.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    const batch::BatchOptions& options = parsed.options;
    if (!outputFolderMade(options))
        return 1;

    std::optional<batch::ReportFile> reportFile;
    if (options.report) {
        // A reader of the report that went away (a pipe closed early) must not end the run:
        // the write fails with EPIPE instead, and the report tells of it.
        std::signal(SIGPIPE, SIG_IGN);
        batch::ReportOpening opening = batch::openReport(options);
        if (!opening.file) {
            std::fprintf(stderr, "%s\n", opening.refusal.c_str());
            return 2;
        }
        reportFile = std::move(opening.file);
    }
    return convert(options, cores, std::move(reportFile),
                   std::vector<std::string>(argv + 1, argv + argc), signals);
}
