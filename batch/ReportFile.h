#pragma once

#include <optional>
#include <string>

#include "batch/BatchOptions.h"

namespace kestrova::batch {

// The file the report for scripts goes to, open for appending: the lines of every run stay,
// each run's after the last. Standard output ("-") is written but never closed here.
class ReportFile {
public:
    ReportFile(int fd, std::string name, bool owned)
        : fd_(fd), name_(std::move(name)), owned_(owned) {}
    ReportFile(ReportFile&& other) noexcept;
    ReportFile& operator=(ReportFile&& other) noexcept;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile();

    int fd() const { return fd_; }
    // As given on the command line ("-" for standard output).
    const std::string& name() const { return name_; }
    // Closes the file: 0, or the system's error number (a network file system may tell of a
    // failed write only here).
    int close();

private:
    int fd_ = -1;
    std::string name_;
    bool owned_ = false;
};

struct ReportOpening {
    std::optional<ReportFile> file;
    // Without a file: the line for standard error that says why ("arvelle-batch: ..."); the
    // run ends with exit status 2 before anything is converted.
    std::string refusal;
};

// Opens options.report for appending, never truncating it. Refused: a report that is one of the
// run's inputs (the same file, the same path once resolved, or with -r a name the walk of a
// folder named would take to convert) or the output of a file named; an existing file that is
// not a report (a regular file whose first line is not a JSON object), unless it is empty; a
// folder, a disk device, a link that leads nowhere; and whatever the system refuses. A pipe, a
// terminal or a device such as /dev/null is written as it is. A report whose last line was cut
// short (a run killed midway) gets the end of that line first, so that the next line stands
// alone.
ReportOpening openReport(const BatchOptions& options);

} // namespace kestrova::batch
