#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "batch/BatchRunner.h"

namespace kestrova::batch {

// The report for scripts: one JSON object per line for every input as it finishes, flushed at
// once, so that a run killed midway leaves the lines of what finished. Paths are strings;
// a path that is not UTF-8 shows its bad bytes as U+FFFD there, and its exact bytes in
// "input_bytes" / "output_bytes" (base64), present only then.
class JsonReport final : public Reporter {
public:
    explicit JsonReport(std::FILE* out) : out_(out) {}

    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    void finished(std::size_t index, const FileResult& result) override;
    void ignored(const std::string& path, const std::string& why) override;
    void copied(const std::string& from, const std::string& to) override;

private:
    std::FILE* out_;
};

// Passes every call on to each of its reporters in turn.
class Reporters final : public Reporter {
public:
    explicit Reporters(std::vector<Reporter*> reporters) : reporters_(std::move(reporters)) {}

    void started(std::size_t index, const std::string& input) override;
    void progress(std::size_t index, int percent) override;
    void finished(std::size_t index, const FileResult& result) override;
    void found(std::size_t inputs, bool complete) override;
    void ignored(const std::string& path, const std::string& why) override;
    void copied(const std::string& from, const std::string& to) override;

private:
    std::vector<Reporter*> reporters_;
};

// Standard base64 with padding.
std::string base64(const std::string& bytes);

} // namespace kestrova::batch
