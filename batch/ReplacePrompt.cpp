/*
 * Asks about each existing output until an answer of all or None, or the end of the input, settles
 * rest_ for the rest of the run.
 */
#include "batch/ReplacePrompt.h"

#include "batch/TerminalReport.h"

namespace kestrova::batch {

bool ReplacePrompt::mayReplace(const std::string& output) {
    if (rest_ != Rest::Ask)
        return rest_ == Rest::All;
    std::fprintf(
        out_, "%s exists. Replace it? [y]es / [n]o / [a]ll / [N]one: ", printable(output).c_str());
    std::fflush(out_);
    std::string answer;
    // At the end of the input the cursor moves to a new line, and every later output is refused
    // without asking.
    if (!std::getline(in_, answer)) {
        std::fputc('\n', out_);
        rest_ = Rest::None;
        return false;
    }
    // Leading spaces and tabs are skipped and only the first character counts, so " yes" is yes
    // and "nah" is no; an empty line gives '\0', which is no.
    const auto start = answer.find_first_not_of(" \t");
    const char first = start == std::string::npos ? '\0' : answer[start];
    switch (first) {
    case 'y':
    case 'Y':
        return true;
    case 'a':
    case 'A':
        rest_ = Rest::All;
        return true;
    // Only capital N refuses the rest; lower-case n refuses this output alone.
    case 'N':
        rest_ = Rest::None;
        return false;
    default:
        return false;
    }
}

} // namespace kestrova::batch
