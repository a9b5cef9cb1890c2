#include "batch/TerminalReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <type_traits>
#include <unistd.h>
#include <wchar.h>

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

// ---- How wide a terminal draws a name ----------------------------------------------------

struct LocaleFree {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The program never calls setlocale, so the widths come from a UTF-8 locale of their own.
locale_t utf8Locale() {
    static const Locale locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t found = newlocale(LC_CTYPE_MASK, name, locale_t{}))
                return Locale(found);
        return Locale();
    }();
    return locale.get();
}

bool isRegionalIndicator(char32_t code) {
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

int columnsOf(char32_t code) {
    // Half a flag, which some terminals draw two columns wide.
    if (isRegionalIndicator(code))
        return 2;
    if (const locale_t utf8 = utf8Locale()) {
        const locale_t previous = uselocale(utf8);
        const int width = wcwidth(static_cast<wchar_t>(code));
        uselocale(previous);
        // Unknown to the library: perhaps a character newer than its tables, often a wide one.
        return width < 0 ? 2 : width;
    }
    // Without a UTF-8 locale: marks that join the character before them take no column, and
    // anything else beyond ASCII is taken as wide, which at worst leaves room unused.
    static constexpr std::pair<char32_t, char32_t> joining[] = {
        {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
        {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
    for (const auto& [first, last] : joining)
        if (code >= first && code <= last)
            return 0;
    return code < 0x80 ? 1 : 2;
}

char32_t decode(std::string_view bytes) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() == 1)
        return byte(0);
    char32_t code = byte(0) & (0x7F >> bytes.size());
    for (std::size_t k = 1; k < bytes.size(); ++k)
        code = (code << 6) | (byte(k) & 0x3F);
    return code;
}

// What a terminal draws as one: a character with the marks and joined characters that follow
// it, or the escape of a control character or of a byte that is not UTF-8. A cut between cells
// never splits a character from its accent, an emoji sequence, or an escape.
struct Cell {
    std::string text;
    int width = 0;
    bool escape = false;
};

constexpr std::string_view zeroWidthJoiner = "\u200D";
constexpr char32_t emojiPresentation = 0xFE0F;
constexpr std::string_view ellipsis = "\u2026";

std::vector<Cell> cellsOf(std::string_view name) {
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            cells.push_back({std::string(1, name[i++]), 1, false});
            continue;
        }
        // C1 controls (U+0080 to U+009F) are escaped too: some terminals act on them.
        const bool c1 =
            c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        if (const std::size_t length = c >= 0x80 && !c1 ? text::utf8SequenceLength(name, i) : 0) {
            const std::string_view bytes = name.substr(i, length);
            i += length;
            const char32_t code = decode(bytes);
            const int width = columnsOf(code);
            Cell* last = cells.empty() || cells.back().escape ? nullptr : &cells.back();
            // Two regional indicators make a flag.
            const bool flag = last && isRegionalIndicator(code) && last->text.size() == 4 &&
                              text::utf8SequenceLength(last->text, 0) == 4 &&
                              isRegionalIndicator(decode(last->text));
            const bool joined = last && (last->text.ends_with(zeroWidthJoiner) || flag);
            if (last && (width == 0 || joined)) {
                last->text += bytes;
                last->width += width;
                // A character asked to be drawn as an emoji takes two columns.
                if (code == emojiPresentation)
                    last->width = std::max(last->width, 2);
            } else {
                cells.push_back({std::string(bytes), width, false});
            }
            continue;
        }
        std::string escape;
        switch (c) {
        case '\n':
            escape = "\\n";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\r':
            escape = "\\r";
            break;
        default: {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02x", c);
            escape = text;
        }
        }
        const int width = static_cast<int>(escape.size());
        cells.push_back({std::move(escape), width, true});
        ++i;
    }
    return cells;
}

int widthOf(const std::vector<Cell>& cells) {
    int width = 0;
    for (const Cell& cell : cells)
        width += cell.width;
    return width;
}

std::string textOf(const std::vector<Cell>& cells, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i)
        text += cells[i].text;
    return text;
}

// A name in at most `width` columns, cut in the middle: it keeps its start (a track number,
// the first words of a title) and, shorter, its end (the last words, the extension).
std::string shortened(const std::vector<Cell>& cells, int width) {
    if (widthOf(cells) <= width)
        return textOf(cells, 0, cells.size());
    if (width <= 0)
        return {};
    const int room = width - 1; // the ellipsis
    std::size_t front = 0;
    int used = 0;
    while (front < cells.size() && used + cells[front].width <= room - room / 3)
        used += cells[front++].width;
    std::size_t back = cells.size();
    while (back > front && used + cells[back - 1].width <= room)
        used += cells[--back].width;
    return textOf(cells, 0, front) + std::string(ellipsis) + textOf(cells, back, cells.size());
}

// Columns shared out among names: each gets its own width or an equal share of what is
// left, whichever is less, so short names stay whole and long ones are cut alike.
std::vector<int> shares(const std::vector<int>& widths, int room) {
    std::vector<std::size_t> order(widths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return widths[a] < widths[b]; });
    std::vector<int> given(widths.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int share = room / static_cast<int>(order.size() - k);
        given[order[k]] = std::min(widths[order[k]], share);
        room -= given[order[k]];
    }
    return given;
}

// ---- The status line ---------------------------------------------------------------------

// What the status line tells besides the running files. All of it is ASCII: its width is its
// length.
struct StatusParts {
    std::string head;  // the counts and the percent done: "[3/12+]  25%"
    std::string taken; // the time taken
    std::string left;  // the time left, once it can be told
    std::string pace;  // the speed, once there is one
};

StatusParts statusParts(const StatusFacts& facts) {
    double overall = static_cast<double>(facts.done);
    for (const auto& [name, percent] : facts.running)
        overall += percent / 100.0;
    const double files = static_cast<double>(std::max<std::size_t>(facts.files, 1));
    char count[96];
    std::snprintf(count, sizeof count, "[%zu/%zu%s] %3.0f%%", facts.done, facts.files,
                  facts.allFound ? "" : "+", std::floor(overall * 100.0 / files));
    StatusParts parts{count, clock(facts.elapsed), {}, speed(facts.audioDone, facts.elapsed)};
    // The time left, once the count is known and enough is done to go by.
    if (facts.allFound && overall >= 0.5 && facts.elapsed >= 2)
        parts.left = "about " + clock(facts.elapsed * (files - overall) / overall) + " left";
    return parts;
}

// What follows the names: the time taken, the time left, the speed, as many as are asked for.
std::string ending(const StatusParts& parts, bool withPace, bool withTaken) {
    std::string text = withTaken || parts.left.empty() ? parts.taken : "";
    if (!parts.left.empty())
        text += (text.empty() ? "" : ", ") + parts.left;
    if (withPace && !parts.pace.empty())
        text += "  " + parts.pace;
    return text;
}

// A worker's file as the status line shows it.
struct RunningFile {
    std::vector<Cell> name;
    int width = 0;       // the whole name's
    std::string percent; // " 42%"
};

std::vector<RunningFile> runningFiles(const StatusFacts& facts) {
    std::vector<RunningFile> running;
    for (const auto& [name, percent] : facts.running) {
        std::vector<Cell> cells = cellsOf(name);
        const int width = widthOf(cells);
        running.push_back({std::move(cells), width, " " + std::to_string(percent) + "%"});
    }
    return running;
}

// The line in `room` columns with the first `shown` running files, each name cut to no less than
// a few columns; none when it does not fit so.
std::optional<std::string> fitted(const std::string& head, const std::vector<RunningFile>& running,
                                  std::size_t shown, const std::string& end, int room) {
    constexpr int fewest = 16; // fewer columns of a name tell little
    if (shown == 0) {
        std::string line = head + "  " + end;
        return static_cast<int>(line.size()) <= room ? std::optional(line) : std::nullopt;
    }
    const std::string more =
        shown < running.size() ? ", +" + std::to_string(running.size() - shown) + " more" : "";
    int fixed = static_cast<int>(head.size() + 2 + 2 + end.size() + more.size());
    int least = 0;
    std::vector<int> widths;
    for (std::size_t i = 0; i < shown; ++i) {
        // Room for " 100%" whatever the percent: names are not cut anew as it grows.
        fixed += static_cast<int>(std::string_view(" 100%").size()) + (i ? 2 : 0);
        least += std::min(running[i].width, fewest);
        widths.push_back(running[i].width);
    }
    if (room - fixed < least)
        return std::nullopt;
    const std::vector<int> given = shares(widths, room - fixed);
    std::string line = head + "  ";
    for (std::size_t i = 0; i < shown; ++i)
        line += (i ? ", " : "") + shortened(running[i].name, given[i]) + running[i].percent;
    return line + more + "  " + end;
}

// ---- The terminal's width ----------------------------------------------------------------

std::atomic<unsigned> resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "set from a signal handler");

void onResize(int) {
    resizes.fetch_add(1, std::memory_order_relaxed);
}

// Once per process; the handler only counts, and interrupted system calls go on.
void watchResizes() {
    static const bool watching = [] {
        struct sigaction action {};
        action.sa_handler = onResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)watching;
}

} // namespace

int terminalColumns(std::FILE* out) {
    winsize size{};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value <= 100000)
            return static_cast<int>(value);
    }
    return 80;
}

std::string statusLine(const StatusFacts& facts, int columns) {
    const int room = columns - 1; // the cursor's column
    if (room <= 0)
        return {};
    const StatusParts parts = statusParts(facts);
    const std::vector<RunningFile> running = runningFiles(facts);
    // Names are shortened first; then the speed goes, then the time taken, then names.
    for (const std::string& end :
         {ending(parts, true, true), ending(parts, false, true), ending(parts, false, false)})
        if (auto line = fitted(parts.head, running, running.size(), end, room))
            return *line;
    for (std::size_t shown = running.size(); shown-- > 0;)
        if (auto line = fitted(parts.head, running, shown, ending(parts, false, false), room))
            return *line;
    // Narrower than the counts and the time left: cut the time, then the counts.
    const auto width = static_cast<std::size_t>(room);
    if (width >= parts.head.size() && width < parts.head.size() + 3)
        return parts.head;
    return (parts.head + "  " + ending(parts, false, false)).substr(0, width - 1) +
           std::string(ellipsis);
}

std::string readingTagsLine(std::size_t done, std::size_t inputs, int columns) {
    const std::string line =
        "Reading tags: " + std::to_string(done) + "/" + std::to_string(inputs) + " files";
    const auto room = static_cast<std::size_t>(std::max(columns - 1, 0));
    if (line.size() <= room)
        return line;
    return room == 0 ? std::string() : line.substr(0, room - 1) + std::string(ellipsis);
}

std::string printable(const std::string& name) {
    std::string text;
    text.reserve(name.size());
    for (const Cell& cell : cellsOf(name))
        text += cell.text;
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
    case Outcome::Planned:
        return "planned " + input + " -> " + output + (why.empty() ? "" : " (" + why + ")");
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

namespace {

// ---- The summary -------------------------------------------------------------------------

// How the files of a run went.
struct Tally {
    std::size_t converted = 0, skipped = 0, failed = 0, interrupted = 0, planned = 0;
    double audio = 0; // seconds of audio converted
    // Each setting the outputs were written with, in the order first met, and how many.
    std::vector<std::pair<std::string, std::size_t>> written;
};

void countWrittenWith(Tally& tally, const std::string& settings) {
    if (settings.empty())
        return;
    const auto same = std::find_if(tally.written.begin(), tally.written.end(),
                                   [&](const auto& w) { return w.first == settings; });
    if (same == tally.written.end())
        tally.written.emplace_back(settings, 1);
    else
        ++same->second;
}

Tally tallyOf(const std::vector<FileResult>& results) {
    Tally tally;
    for (const auto& result : results) {
        switch (result.outcome) {
        case Outcome::Converted:
            ++tally.converted;
            tally.audio += result.audioSeconds;
            countWrittenWith(tally, result.writtenWith);
            break;
        case Outcome::Skipped:
            ++tally.skipped;
            break;
        case Outcome::Failed:
            ++tally.failed;
            break;
        case Outcome::Interrupted:
            ++tally.interrupted;
            break;
        case Outcome::Planned:
            ++tally.planned;
            break;
        }
    }
    return tally;
}

// "3 converted, 1 skipped, 0 failed", or a dry run's "3 planned, 1 skipped, 0 would fail".
std::string outcomes(const Tally& tally, bool dryRun) {
    const auto count = [](std::size_t n, const char* what) { return std::to_string(n) + what; };
    std::string text =
        dryRun ? count(tally.planned, " planned") : count(tally.converted, " converted");
    text += ", " + count(tally.skipped, " skipped") + ", " +
            count(tally.failed, dryRun ? " would fail" : " failed");
    if (tally.interrupted)
        text += ", " + count(tally.interrupted, " interrupted");
    return text;
}

// What the run left alone, and copied: the files --to leaves as they are, the album images,
// the other files of the walk, the inputs of other shares.
std::string besides(const Summary& summary) {
    const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
    std::string text;
    if (summary.alreadyThere)
        text += ", " + std::to_string(summary.alreadyThere) + " left as " +
                (summary.alreadyThere == 1 ? "it was" : "they were");
    if (summary.copiedImages)
        text += ", " + std::to_string(summary.copiedImages) + " album image" +
                plural(summary.copiedImages) + (summary.dryRun ? " to copy" : " copied");
    if (summary.otherFiles)
        text += ", " + std::to_string(summary.otherFiles) + " other file" +
                plural(summary.otherFiles) + " left alone";
    if (summary.otherShares)
        text += ", " + std::to_string(summary.otherShares) + " left to other shares";
    return text;
}

// The counts, the time the run took and its speed; then the settings the outputs were written
// with.
void printCounts(std::FILE* out, const Tally& tally, const Summary& summary) {
    const std::string pace = speed(tally.audio, summary.seconds);
    std::fprintf(out, "%s%s in %.1f s%s%s%s\n", outcomes(tally, summary.dryRun).c_str(),
                 besides(summary).c_str(), summary.seconds, pace.empty() ? "" : ", ", pace.c_str(),
                 summary.dryRun ? "; nothing converted (a dry run)" : "");
    for (const auto& [settings, files] : tally.written)
        std::fprintf(out, "written as %s: %zu file%s\n", printable(settings).c_str(), files,
                     files == 1 ? "" : "s");
}

// An interrupted run tells how to finish it, and where what was written so far is kept.
void printPartials(std::FILE* out, const std::vector<FileResult>& results) {
    std::vector<std::string> partials;
    for (const auto& result : results)
        if (!result.partial.empty())
            partials.push_back(printable(result.partial));
    if (partials.empty())
        std::fprintf(out, "Interrupted: run again with --skip to finish\n");
    else
        std::fprintf(out, "Interrupted: partial outputs are closed and playable under their "
                          "hidden names; run again with --skip to finish:\n");
    for (const std::string& partial : partials)
        std::fprintf(out, "  %s\n", partial.c_str());
}

// The failures once more, together at the end where they are not lost among the other lines.
void printFailures(std::FILE* out, const Summary& summary) {
    std::fprintf(out, summary.dryRun ? "Would fail:\n" : "Failed:\n");
    for (const auto& result : summary.results) {
        if (result.outcome == Outcome::Failed)
            std::fprintf(out, "  %s: error %ld: %s\n", printable(result.input).c_str(),
                         result.number, printable(result.description).c_str());
    }
}

} // namespace

TerminalReport::TerminalReport(std::FILE* out, bool terminal, bool quiet, std::size_t files,
                               int columns)
    : out_(out), terminal_(terminal && !quiet), quiet_(quiet), files_(files) {
    setColumns(columns);
}

void TerminalReport::setColumns(int columns) {
    fixedColumns_ = std::max(columns, 0);
    if (fixedColumns_) {
        columns_ = fixedColumns_;
    } else if (terminal_) {
        watchResizes();
        // Taken before measuring, so that a resize meanwhile is measured again.
        resizesSeen_ = resizes.load();
        columns_ = terminalColumns(out_);
    }
}

// The terminal measured again when it was resized since.
void TerminalReport::measureColumns() {
    if (fixedColumns_)
        return;
    const unsigned seen = resizes.load();
    if (seen != resizesSeen_) {
        resizesSeen_ = seen;
        columns_ = terminalColumns(out_);
    }
}

void TerminalReport::clearStatus() {
    if (terminal_)
        std::fputs("\r\033[K", out_);
}

void TerminalReport::asking(bool open) {
    asking_ = open;
    if (open) {
        clearStatus();
        std::fflush(out_);
        return;
    }
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    for (const std::string& text : held)
        line(text);
    drawStatus();
}

void TerminalReport::line(const std::string& text) {
    if (asking_) {
        held_.push_back(text);
        return;
    }
    clearStatus();
    std::fprintf(out_, "%s\n", text.c_str());
    drawStatus();
}

void TerminalReport::drawStatus() {
    if (!terminal_ || running_.empty() || asking_)
        return;
    measureColumns();
    StatusFacts facts;
    facts.done = done_;
    facts.files = files_;
    facts.allFound = allFound_;
    for (const auto& [index, file] : running_)
        facts.running.emplace_back(std::string(paths::fileName(file.first)), file.second);
    facts.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    facts.audioDone = audioDone_;
    std::fprintf(out_, "\r\033[K%s", statusLine(facts, columns_).c_str());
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

void TerminalReport::readingTags(std::size_t done, std::size_t inputs) {
    if (quiet_)
        return;
    if (!terminal_) {
        if (done == 0)
            line("Reading tags: " + std::to_string(inputs) + " files");
        return;
    }
    measureColumns();
    std::fprintf(out_, "\r\033[K%s", readingTagsLine(done, inputs, columns_).c_str());
    std::fflush(out_);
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
    // Quiet hides only what went well.
    const bool wentWell =
        result.outcome == Outcome::Converted || result.outcome == Outcome::Skipped;
    if (!quiet_ || !wentWell)
        line(describe(result));
    for (const std::string& warning : warningLines(result))
        line(warning);
}

void TerminalReport::albumFinished(const AlbumResult& album) {
    const std::string name = album.name.empty() ? "the files named" : album.name;
    for (const std::string& warning : album.warnings)
        line("Warning: album " + name + ": " + warning);
    if (album.gain.albumGain)
        albums_.push_back(album);
}

namespace {

// Each album's loudness and the gain its tags got, in the order they were done.
void printAlbums(std::FILE* out, const std::vector<AlbumResult>& albums) {
    for (const AlbumResult& album : albums) {
        char figures[96];
        std::snprintf(figures, sizeof figures, "%.1f LUFS, range %.1f LU, gain %s",
                      *album.loudness->integrated, album.loudness->range.value_or(0.0),
                      gain::gainText(*album.gain.albumGain).c_str());
        std::fprintf(out, "Album %s: %s\n",
                     album.name.empty() ? "of the files named" : album.name.c_str(), figures);
    }
}

} // namespace

void TerminalReport::summary(const Summary& summary) {
    clearStatus();
    if (!quiet_)
        printAlbums(out_, albums_);
    const Tally tally = tallyOf(summary.results);
    // Quiet leaves the counts out only when all went well.
    if (!quiet_ || tally.failed || tally.interrupted || summary.interrupted)
        printCounts(out_, tally, summary);
    if (summary.interrupted)
        printPartials(out_, summary.results);
    if (tally.failed)
        printFailures(out_, summary);
    std::fflush(out_);
}

} // namespace kestrova::batch
