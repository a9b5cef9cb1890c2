#include "batch/BatchRunner.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "common/Failure.h"
#include "shared/conversion/ConversionErrors.h"
#include "shared/conversion/FileConversion.h"
#include "shared/encoding/EncoderOptions.h"

namespace kestrova::batch {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One name per file, whatever path leads to it: symbolic links and ".." resolved as far as
// the path exists.
std::string identity(const std::string& path) {
    std::error_code ec;
    const auto canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : canonical.string();
}

// Table errors cannot happen here (the command line admits only table values); should one
// come, it is printed rather than lost.
class StderrMessages final : public platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string&, Buttons, Icon) override {
        std::fprintf(stderr, "arvelle-batch: %s\n", text.c_str());
        return Answer::Ok;
    }
};

class Progress final : public conversion::CopyObserver {
public:
    Progress(Reporter& reporter, std::mutex& lock, std::size_t index,
             const std::atomic<bool>& interrupt)
        : reporter_(reporter), lock_(lock), index_(index), interrupt_(interrupt) {}
    void blockWritten(int percent) override {
        std::lock_guard guard(lock_);
        reporter_.progress(index_, percent);
    }
    bool stopRequested() override { return interrupt_.load(); }

private:
    Reporter& reporter_;
    std::mutex& lock_;
    std::size_t index_;
    const std::atomic<bool>& interrupt_;
};

} // namespace

struct BatchRunner::Job {
    std::size_t index;
    conversion::JobKind kind;
    bool run = false;
};

int Summary::exitCode() const {
    if (interrupted)
        return 130;
    for (const auto& result : results) {
        if (result.outcome == Outcome::Failed)
            return 1;
    }
    return 0;
}

BatchRunner::BatchRunner(const BatchOptions& options, codec::CodecFactory& codecs,
                         Reporter& reporter, ReplaceQuestion& question,
                         const std::atomic<bool>& interrupt, codec::TagCarrier* tags)
    : options_(options), codecs_(codecs), reporter_(reporter), question_(question),
      interrupt_(interrupt), tags_(options.tags ? tags : nullptr) {}

void BatchRunner::plan(std::vector<Job>& jobs, Summary& summary) {
    const conversion::OutputPlace place{!options_.outputFolder.has_value(),
                                        options_.outputFolder.value_or("")};
    // The inputs as files, whatever names lead to them (links, hard links, "..").
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (const auto& file : options_.files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            inputFiles.insert({st.st_dev, st.st_ino});
    }
    std::map<std::string, std::string> outputs; // identity -> the input that writes it

    for (std::size_t i = 0; i < options_.files.size(); ++i) {
        // A name relative to the working folder keeps meaning it: the output goes next to it,
        // never into the root.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(options_.files[i], ec);
        const std::string input = ec ? options_.files[i] : absolute.lexically_normal().string();
        FileResult& result = summary.results[i];
        result.input = input;
        const auto kind = conversion::jobKindFor(input);
        result.output = conversion::makeOutputPath(input, conversion::outputExtension(kind), place);
        jobs.push_back({i, kind});

        const std::string out = identity(result.output);
        auto fail = [&](long number, std::string description) {
            result.outcome = Outcome::Failed;
            result.number = number;
            result.description = std::move(description);
        };
        // Whether the file is converted; a file refused here is reported at once.
        const auto decide = [&]() -> bool {
            try {
                if (!conversion::inputIsThere(input)) {
                    const auto missing = conversion::errors::osFailure(
                        std::make_error_code(std::errc::no_such_file_or_directory), "Cannot open",
                        input);
                    fail(missing.number(), missing.description());
                    return false;
                }
                struct stat st {};
                const bool outputIsAnInput = ::stat(result.output.c_str(), &st) == 0 &&
                                             inputFiles.count({st.st_dev, st.st_ino}) > 0;
                if (outputIsAnInput) {
                    fail(conversion::errors::outputIsInput,
                         "The output " + conversion::errors::quoted(result.output) +
                             " is an input of this run; it is not replaced");
                    return false;
                }
                if (const auto earlier = outputs.find(out); earlier != outputs.end()) {
                    fail(conversion::errors::unexpected,
                         "The output " + conversion::errors::quoted(result.output) +
                             " is written already for " +
                             conversion::errors::quoted(earlier->second));
                    return false;
                }
                outputs.emplace(out, input);
                if (conversion::outputIsThere(input, result.output)) {
                    const bool replace = options_.existing == ExistingOutput::Overwrite ||
                                         (options_.existing == ExistingOutput::Ask &&
                                          question_.mayReplace(result.output));
                    if (!replace) {
                        result.outcome = Outcome::Skipped;
                        result.description = "the output exists";
                        return false;
                    }
                }
            } catch (const std::exception& caught) {
                const Failure failure = conversion::errors::failureOf(caught);
                fail(failure.number(), failure.description());
                return false;
            }
            return true;
        };
        jobs.back().run = decide();
        if (!jobs.back().run)
            reporter_.finished(i, result);
    }
}

void BatchRunner::work(std::vector<Job>& jobs, Summary& summary) {
    std::mutex lock; // guards the reporter and the next job
    std::size_t next = 0;
    auto worker = [&] {
        // Each worker has its own reader, writer and encoder settings.
        settings::Settings settings = options_.settings;
        codec::EncoderSettings encoder;
        StderrMessages messages;
        std::unique_ptr<codec::AudioFile> reader = codecs_.createAudioFile();
        std::unique_ptr<codec::AudioFile> writer = codecs_.createAudioFile();
        encoding::EncoderOptions(settings, encoder, messages).applyEncoderOptions(*writer);
        const codec::WavOptions wav{settings.wavDecodeToCD, settings.wavNormalize,
                                    settings.wavNormalizeValue};
        while (true) {
            Job* job = nullptr;
            {
                std::lock_guard guard(lock);
                while (next < jobs.size() && !jobs[next].run)
                    ++next;
                if (next == jobs.size() || interrupt_.load())
                    return;
                job = &jobs[next++];
                reporter_.started(job->index, summary.results[job->index].input);
            }
            FileResult& result = summary.results[job->index];
            const auto start = Clock::now();
            Progress progress(reporter_, lock, job->index, interrupt_);
            try {
                conversion::FileConversion conversion(*reader, *writer, job->kind, tags_);
                conversion.prepareWriter();
                conversion.open(result.input, result.output, wav);
                result.warnings = conversion.tagWarnings();
                if (conversion.sampleRate() > 0)
                    result.audioSeconds =
                        static_cast<double>(conversion.frames()) / conversion.sampleRate();
                const auto end = conversion.copy(progress);
                conversion.close();
                result.outcome = end == conversion::CopyEnd::Finished ? Outcome::Converted
                                                                      : Outcome::Interrupted;
            } catch (const std::exception& caught) {
                // What was written stays on disk, closed and valid.
                try {
                    reader->close();
                    writer->close();
                } catch (const std::exception&) {
                }
                const Failure failure = conversion::errors::failureOf(caught);
                result.warnings.clear(); // the failure is what the file's line tells
                result.outcome = Outcome::Failed;
                result.number = failure.number();
                result.description = failure.description();
            }
            result.seconds = secondsSince(start);
            std::lock_guard guard(lock);
            reporter_.finished(job->index, result);
        }
    };

    // No more threads than files: a short list starts no idle workers.
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(options_.jobs, jobs.size()));
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < count; ++i)
        workers.emplace_back(worker);
    worker();
    for (auto& thread : workers)
        thread.join();
}

Summary BatchRunner::run() {
    const auto start = Clock::now();
    Summary summary;
    summary.results.resize(options_.files.size());
    std::vector<Job> jobs;
    plan(jobs, summary);
    if (!interrupt_.load())
        work(jobs, summary);
    // Files the interruption kept from starting.
    for (const Job& job : jobs) {
        FileResult& result = summary.results[job.index];
        if (job.run && result.outcome == Outcome::Skipped && result.description.empty() &&
            interrupt_.load()) {
            result.outcome = Outcome::Interrupted;
            result.description = "not started";
            reporter_.finished(job.index, result);
        }
    }
    summary.interrupted = interrupt_.load();
    summary.seconds = secondsSince(start);
    return summary;
}

} // namespace kestrova::batch
