#include "batch/TerminalReport.h"

#include <algorithm>
#include <cmath>

#include "common/Paths.h"
#include "common/TextConversions.h"

namespace kestrova::batch {
namespace {

// "1:05", "1:02:03".
std::string clock(double seconds) {
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string speed(double audioSeconds, double seconds) {
    if (seconds <= 0 || audioSeconds <= 0)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.1fx real time", audioSeconds / seconds);
    return text;
}

} // namespace

std::string printable(const std::string& name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += name[i++];
            continue;
        }
        // C1 controls (U+0080 to U+009F) are escaped too: some terminals act on them.
        const bool c1 =
            c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        if (const std::size_t length = c >= 0x80 && !c1 ? text::utf8SequenceLength(name, i) : 0) {
            text.append(name, i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        }
        }
        ++i;
    }
    return text;
}

std::string describe(const FileResult& result) {
    const std::string input = printable(result.input), output = printable(result.output),
                      why = printable(result.description);
    switch (result.outcome) {
    case Outcome::Converted: {
        const std::string pace = speed(result.audioSeconds, result.seconds);
        return "converted " + input + " -> " + output + (pace.empty() ? "" : " (" + pace + ")");
    }
    case Outcome::Skipped:
        return "skipped " + input + ": " + why + " (" + output + ")";
    case Outcome::Failed:
        return "failed " + input + ": error " + std::to_string(result.number) + ": " + why +
               (result.partial.empty()
                    ? ""
                    : " (what was written is kept, closed: " + printable(result.partial) + ")");
    case Outcome::Interrupted:
        return "interrupted " + input +
               (result.description.empty()
                    ? " (what was written is kept, closed: " +
                          (result.partial.empty() ? output : printable(result.partial)) + ")"
                    : ": " + why);
    }
    return {};
}

std::vector<std::string> warningLines(const FileResult& result) {
    std::vector<std::string> lines;
    for (const std::string& warning : result.warnings)
        lines.push_back("warning " + printable(result.input) + ": " + printable(warning));
    return lines;
}

TerminalReport::TerminalReport(std::FILE* out, bool terminal, bool quiet, std::size_t files)
    : out_(out), terminal_(terminal && !quiet), quiet_(quiet), files_(files) {}

void TerminalReport::clearStatus() {
    if (terminal_)
        std::fputs("\r\033[K", out_);
}

void TerminalReport::line(const std::string& text) {
    clearStatus();
    std::fprintf(out_, "%s\n", text.c_str());
    drawStatus();
}

void TerminalReport::drawStatus() {
    if (!terminal_ || running_.empty())
        return;
    double overall = static_cast<double>(done_);
    std::string current;
    for (const auto& [index, file] : running_) {
        overall += file.second / 100.0;
        if (!current.empty())
            current += ", ";
        current += printable(std::string(paths::fileName(file.first))) + " " +
                   std::to_string(file.second) + "%";
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string pace = speed(audioDone_, elapsed);
    const std::size_t files = std::max<std::size_t>(files_, 1);
    char head[96];
    std::snprintf(head, sizeof head, "[%zu/%zu%s] %3.0f%%  ", done_, files_, allFound_ ? "" : "+",
                  std::floor(overall * 100.0 / static_cast<double>(files)));
    // The time left, once the count is known and enough is done to go by.
    std::string time = "  " + clock(elapsed);
    if (allFound_ && overall >= 0.5 && elapsed >= 2)
        time += ", about " + clock(elapsed * (static_cast<double>(files) - overall) / overall) +
                " left";
    std::string status = head + current + time + (pace.empty() ? "" : "  " + pace);
    if (status.size() > 160)
        status.resize(160);
    std::fprintf(out_, "\r\033[K%s", status.c_str());
    std::fflush(out_);
}

void TerminalReport::started(std::size_t index, const std::string& input) {
    running_[index] = {input, 0};
    drawStatus();
}

void TerminalReport::found(std::size_t inputs, bool complete) {
    files_ = inputs;
    allFound_ = complete;
}

void TerminalReport::copied(const std::string& from, const std::string& to) {
    if (!quiet_)
        line("copied " + printable(from) + " -> " + printable(to));
}

void TerminalReport::progress(std::size_t index, int percent) {
    running_[index].second = percent;
    // A status line ten times a second is plenty.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    drawStatus();
}

void TerminalReport::finished(std::size_t index, const FileResult& result) {
    running_.erase(index);
    ++done_;
    if (result.outcome == Outcome::Converted)
        audioDone_ += result.audioSeconds;
    if (!quiet_ || result.outcome == Outcome::Failed)
        line(describe(result));
    if (!quiet_)
        for (const std::string& warning : warningLines(result))
            line(warning);
}

void TerminalReport::summary(const Summary& summary) {
    clearStatus();
    std::size_t converted = 0, skipped = 0, failed = 0, interrupted = 0;
    double audio = 0;
    for (const auto& result : summary.results) {
        switch (result.outcome) {
        case Outcome::Converted:
            ++converted;
            audio += result.audioSeconds;
            break;
        case Outcome::Skipped:
            ++skipped;
            break;
        case Outcome::Failed:
            ++failed;
            break;
        case Outcome::Interrupted:
            ++interrupted;
            break;
        }
    }
    if (quiet_)
        return;
    std::fprintf(out_, "%zu converted, %zu skipped, %zu failed", converted, skipped, failed);
    if (interrupted)
        std::fprintf(out_, ", %zu interrupted", interrupted);
    if (summary.otherFiles)
        std::fprintf(out_, ", %zu other file%s left alone", summary.otherFiles,
                     summary.otherFiles == 1 ? "" : "s");
    const std::string pace = speed(audio, summary.seconds);
    std::fprintf(out_, " in %.1f s%s%s\n", summary.seconds, pace.empty() ? "" : ", ", pace.c_str());
    if (summary.interrupted) {
        std::fprintf(out_, "Interrupted: partial outputs are closed and playable under their "
                           "hidden names; run again with --skip to finish:\n");
        for (const auto& result : summary.results) {
            if (!result.partial.empty())
                std::fprintf(out_, "  %s\n", printable(result.partial).c_str());
        }
    }
    if (failed) {
        std::fprintf(out_, "Failed:\n");
        for (const auto& result : summary.results) {
            if (result.outcome == Outcome::Failed)
                std::fprintf(out_, "  %s: error %ld: %s\n", printable(result.input).c_str(),
                             result.number, printable(result.description).c_str());
        }
    }
}

} // namespace kestrova::batch
