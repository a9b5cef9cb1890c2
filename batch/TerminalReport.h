#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "batch/BatchRunner.h"

namespace kestrova::batch {

// Reports a batch on standard error: a live status line on a terminal (files done of those
// found, the current file of each worker, the time taken and an estimate of the time left),
// one line per finished file otherwise, nothing but failures when quiet; then the summary.
class TerminalReport final : public Reporter {
public:
    TerminalReport(std::FILE* out, bool terminal, bool quiet, std::size_t files);

    void started(std::size_t index, const std::string& input) override;
    void progress(std::size_t index, int percent) override;
    void finished(std::size_t index, const FileResult& result) override;
    void found(std::size_t inputs, bool complete) override;
    void copied(const std::string& from, const std::string& to) override;

    void summary(const Summary& summary);

private:
    void drawStatus();
    void clearStatus();
    void line(const std::string& text);

    std::FILE* out_;
    bool terminal_;
    bool quiet_;
    std::size_t files_;
    bool allFound_ = true;
    std::size_t done_ = 0;
    double audioDone_ = 0;
    std::map<std::size_t, std::pair<std::string, int>> running_; // index -> name, percent
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
};

// A file name as a terminal may show it: control characters (a newline, an escape sequence) and
// bytes that are not UTF-8 become escapes such as \n and \x1b; everything else is kept.
std::string printable(const std::string& name);

// The text of one finished file, as the report prints it.
std::string describe(const FileResult& result);
// The report's lines for a file's warnings, one each, after the file's own line.
std::vector<std::string> warningLines(const FileResult& result);

} // namespace kestrova::batch
