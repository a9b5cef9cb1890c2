#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "converter/conversion/codec/AudioFile.h"
#include "converter/conversion/codec/TagCarrier.h"

namespace kestrova::batch {

enum class Outcome { Converted, Skipped, Failed, Interrupted };

struct FileResult {
    std::string input;
    std::string output;
    Outcome outcome = Outcome::Skipped;
    long number = 0;         // for Failed: the failure's number
    std::string description; // for Failed and Skipped: why
    double audioSeconds = 0; // how much audio the input holds
    double seconds = 0;      // how long its conversion took
    // For Converted and Interrupted: what of the input's tags could not be carried, one line
    // each; the audio is converted all the same.
    std::vector<std::string> warnings;
};

// What the runner tells its front end. Calls may come from several worker threads at once;
// the runner serialises them.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void started(std::size_t index, const std::string& input) = 0;
    virtual void progress(std::size_t index, int percent) = 0;
    virtual void finished(std::size_t index, const FileResult& result) = 0;
};

// Answers whether an existing output may be replaced; asked on the runner's own thread, one
// question at a time, before any conversion starts.
class ReplaceQuestion {
public:
    virtual ~ReplaceQuestion() = default;
    virtual bool mayReplace(const std::string& output) = 0;
};

struct Summary {
    std::vector<FileResult> results; // in the order of the command line
    bool interrupted = false;
    double seconds = 0;
    int exitCode() const; // 0 all converted or skipped as asked, 1 any failed, 130
};

// Converts the files of a batch with several workers, each with its own reader and writer.
// Outputs are named as the converter names them. A run never replaces what it reads: an output
// that would be one of this run's inputs, or the output of an earlier file of the run, is
// refused. With a tag carrier (and unless the options say no) each input's tags go to its
// output; the carrier is shared by the workers.
class BatchRunner {
public:
    BatchRunner(const BatchOptions& options, codec::CodecFactory& codecs, Reporter& reporter,
                ReplaceQuestion& question, const std::atomic<bool>& interrupt,
                codec::TagCarrier* tags = nullptr);

    Summary run();

private:
    struct Job;
    void plan(std::vector<Job>& jobs, Summary& summary);
    void work(std::vector<Job>& jobs, Summary& summary);

    const BatchOptions& options_;
    codec::CodecFactory& codecs_;
    Reporter& reporter_;
    ReplaceQuestion& question_;
    const std::atomic<bool>& interrupt_;
    codec::TagCarrier* tags_;
};

} // namespace kestrova::batch
