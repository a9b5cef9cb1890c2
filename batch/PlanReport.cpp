/*
 * Prints a dry run's plan through the Reporter callbacks: finished and copied each format one
 * line, and write sends it to the stream while keeping only the first error, which finish returns
 * after flushing.
 */
#include "batch/PlanReport.h"

#include <cerrno>

#include "batch/TerminalReport.h"

namespace kestrova::batch {

std::string planLine(const FileResult& result) {
    const std::string input = printable(result.input), output = printable(result.output),
                      why = printable(result.description);
    switch (result.outcome) {
    case Outcome::Planned:
    case Outcome::Converted:
        // Planned and Converted print alike; the parenthesised note appears only when the
        // description has something to say.
        return input + " -> " + output + (why.empty() ? "" : " (" + why + ")");
    case Outcome::Skipped:
        return input + ": skipped, " + why + (output.empty() ? "" : " (" + output + ")");
    case Outcome::Failed:
        return input + ": would fail, error " + std::to_string(result.number) + ": " + why;
    case Outcome::Interrupted:
        return input + ": interrupted, " + (why.empty() ? "not started" : why);
    }
    // Reached only for an outcome value outside the listed ones, which prints the input alone.
    return input;
}

void PlanReport::finished(std::size_t, const FileResult& result) {
    write(planLine(result));
}

void PlanReport::copied(const std::string& from, const std::string& to) {
    write(printable(from) + " -> " + printable(to) + " (album image)");
}

void PlanReport::write(const std::string& line) {
    // Only the first error is kept; where fprintf fails without setting errno, EIO is recorded
    // instead.
    if (std::fprintf(out_, "%s\n", line.c_str()) < 0 && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}

int PlanReport::finish() {
    // Lines still buffered can fail only at the flush, so the error returned covers them too.
    if (std::fflush(out_) != 0 && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    return error_;
}

} // namespace kestrova::batch
