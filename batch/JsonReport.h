#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/BatchRunner.h"
#include "batch/ReportFile.h"
#include "shared/settings/Settings.h"

namespace kestrova::batch {

// What a run's line tells beside its arguments and settings: a dry run ("dry_run": true, its
// files "planned" and its album images "planned_copy"), the share taken ("share": "2/4"), the
// name template ("name", with "name_bytes" where it is not UTF-8) and numbered clashes
// ("number_clashes": true), each only when so.
struct RunKind {
    bool dryRun = false;
    std::optional<Share> share;
    std::optional<std::string> name;
    bool numberClashes = false;
};

// The report for scripts: one JSON object per line for every input as it finishes, written
// whole at once, so that a run killed midway leaves the lines of what finished. Paths are
// strings; a path that is not UTF-8 shows its bad bytes as U+FFFD there, and its exact bytes in
// "input_bytes" / "output_bytes" (base64), present only then. Each run starts with a line of
// its own, "status": "run", before the lines of its files.
//
// A write that fails (a full disk, a reader of a pipe that went away) is told once on
// `warnings` with the system's reason; no line is written after it, and failed() says so.
class JsonReport final : public Reporter {
public:
    // `warningsOnTerminal` clears the terminal report's status line before the warning.
    explicit JsonReport(ReportFile file, std::FILE* warnings = stderr,
                        bool warningsOnTerminal = false)
        : file_(std::move(file)), warnings_(warnings), warningsOnTerminal_(warningsOnTerminal) {}

    // The run's line: when it started (UTC), its arguments as given (bytes that are not UTF-8
    // kept as for paths, in "arguments_bytes"), the MP3 and WAV settings it uses, the version.
    void runStarted(const std::vector<std::string>& arguments, const settings::Settings& settings,
                    const RunKind& kind = {});

    void started(std::size_t, const std::string&) override {}
    void progress(std::size_t, int) override {}
    void finished(std::size_t index, const FileResult& result) override;
    void albumFinished(const AlbumResult& album) override;
    void ignored(const std::string& path, const std::string& why) override;
    void copied(const std::string& from, const std::string& to) override;

    // Closes the report; a failure to close counts as a failed write.
    void finish();
    // True once a line could not be written whole: the report lacks lines.
    bool failed() const { return failed_; }

private:
    void write(std::string line); // one object as text, without its newline
    void fail(int error);

    ReportFile file_;
    std::FILE* warnings_;
    bool warningsOnTerminal_;
    bool dryRun_ = false;
    bool failed_ = false;
};

// Passes every call on to each of its reporters in turn.
class Reporters final : public Reporter {
public:
    explicit Reporters(std::vector<Reporter*> reporters) : reporters_(std::move(reporters)) {}

    void started(std::size_t index, const std::string& input) override;
    void progress(std::size_t index, int percent) override;
    void finished(std::size_t index, const FileResult& result) override;
    void found(std::size_t inputs, bool complete) override;
    void readingTags(std::size_t done, std::size_t inputs) override;
    void ignored(const std::string& path, const std::string& why) override;
    void copied(const std::string& from, const std::string& to) override;
    void asking(bool open) override;
    void albumFinished(const AlbumResult& album) override;

private:
    std::vector<Reporter*> reporters_;
};

// Standard base64 with padding.
std::string base64(const std::string& bytes);

} // namespace kestrova::batch
