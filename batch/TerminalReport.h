#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/BatchRunner.h"

namespace kestrova::batch {

// The width of the terminal `out` is on, else $COLUMNS, else 80.
int terminalColumns(std::FILE* out);

// Reports a batch on standard error: a live status line on a terminal (files done of those
// found, the current file of each worker, the time taken and an estimate of the time left),
// one line per finished file otherwise; then the summary. Quiet hides the status line and what
// went well; failures, warnings and interruptions are always told.
class TerminalReport final : public Reporter {
public:
    // `columns` fixes the terminal's width; 0 measures it on `out`, at start and again after
    // the terminal is resized, falling back to $COLUMNS and then to 80.
    TerminalReport(std::FILE* out, bool terminal, bool quiet, std::size_t files, int columns = 0);

    void started(std::size_t index, const std::string& input) override;
    void progress(std::size_t index, int percent) override;
    void finished(std::size_t index, const FileResult& result) override;
    void found(std::size_t inputs, bool complete) override;
    // On a terminal the status line counts the tags read; otherwise a line says it once.
    void readingTags(std::size_t done, std::size_t inputs) override;
    void copied(const std::string& from, const std::string& to) override;
    // While a question is open nothing is drawn: lines wait, and come with the answer.
    void asking(bool open) override;
    // Kept for the summary, which tells each album's loudness; a warning is told at once.
    void albumFinished(const AlbumResult& album) override;

    void summary(const Summary& summary);

    // The width the next status line is fitted to; 0 measures it again as at start.
    void setColumns(int columns);

private:
    void drawStatus();
    void measureColumns();
    void clearStatus();
    void line(const std::string& text);

    std::FILE* out_;
    bool terminal_;
    bool asking_ = false;
    std::vector<std::string> held_; // lines that came while a question was open
    bool quiet_;
    std::size_t files_;
    int fixedColumns_ = 0;
    int columns_ = 80;
    unsigned resizesSeen_ = 0;
    bool allFound_ = true;
    std::size_t done_ = 0;
    double audioDone_ = 0;
    std::map<std::size_t, std::pair<std::string, int>> running_; // index -> name, percent
    std::vector<AlbumResult> albums_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
};

// What the status line tells.
struct StatusFacts {
    std::size_t done = 0;
    std::size_t files = 0;
    bool allFound = true;                             // else more may be found: "[3/12+]"
    std::vector<std::pair<std::string, int>> running; // each worker's file name and percent
    double elapsed = 0;                               // seconds since the start
    double audioDone = 0;                             // seconds of audio converted so far
};

// The status line cut to leave at least one of `columns` columns free, so that the cursor
// never wraps. The counts, the percent and the time left stay longest; file names are
// shortened first, with an ellipsis where cut, then the speed, the time taken and names give
// way.
std::string statusLine(const StatusFacts& facts, int columns);

// The status line while the tags that name the outputs are read ("Reading tags: 3/12 files"),
// cut as statusLine cuts, leaving a column free.
std::string readingTagsLine(std::size_t done, std::size_t inputs, int columns);

// A file name as a terminal may show it: control characters (a newline, an escape sequence) and
// bytes that are not UTF-8 become escapes such as \n and \x1b; everything else is kept.
std::string printable(const std::string& name);

// The text of one finished file, as the report prints it.
std::string describe(const FileResult& result);
// The report's lines for a file's warnings, one each, after the file's own line.
std::vector<std::string> warningLines(const FileResult& result);

} // namespace kestrova::batch
