#pragma once

#include <cstdio>
#include <string>

#include "batch/BatchRunner.h"

namespace kestrova::batch {

// A dry run's plan, one line per input in the walk's order, for a person and for a script
// alike (a script that wants every field reads the JSON report instead):
//   INPUT -> OUTPUT                      converted by the run
//   INPUT -> OUTPUT (NOTE)               and an existing output replaced, or asked about
//   INPUT: skipped, REASON (OUTPUT)
//   INPUT: would fail, error N: TEXT     refused by the run, which ends with exit status 1
//   IMAGE -> COPY (album image)          copied beside the outputs (--copy-art)
// Paths are printed as the terminal report prints them (printable): a name's control
// characters and bytes that are not UTF-8 are escapes, so every entry stays on its line.
class PlanReport final : public Reporter {
public:
    explicit PlanReport(std::FILE* out) : out_(out) {}

    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    void finished(std::size_t index, const FileResult& result) override;
    void copied(const std::string& from, const std::string& to) override;

    // Flushes the plan; the system's error when any of it could not be written (a full disk),
    // else 0.
    int finish();

private:
    void write(const std::string& line);

    std::FILE* out_;
    int error_ = 0;
};

// The plan's line for one input, without its newline.
std::string planLine(const FileResult& result);

} // namespace kestrova::batch
