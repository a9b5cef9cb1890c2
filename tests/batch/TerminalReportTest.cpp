// The terminal report: a status line that never wraps whatever the names hold, quiet runs that
// still tell what went wrong, and the settings the outputs were written with.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <wchar.h>

#include "batch/TerminalReport.h"

using namespace kestrova;

namespace {

// Deleter for File, so the stream is closed when its owner leaves scope; closing a stream from
// std::tmpfile also removes the file.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Owns one descriptor and closes it on destruction. A negative value, which a failed open returns,
// is never closed, and copying is deleted so no descriptor is closed twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Deleter for Locale, so a locale made by newlocale is given back with freelocale.
struct FreeLocale {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

// The columns a terminal gives the text, by the C library's tables; a failure for text that
// is not UTF-8 or holds what a terminal cannot show.
int columnsOf(const std::string& text) {
    // Made once and kept for every later call; when the system has no C.UTF-8 locale the pointer
    // is null and each measurement is a failure.
    static const Locale utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}));
    if (!utf8) {
        ADD_FAILURE() << "no UTF-8 locale to measure with";
        return 0;
    }
    // uselocale switches only this thread, so mbrtowc and wcwidth decode UTF-8 here while the
    // process's global locale is untouched; the previous locale is put back before returning.
    const locale_t previous = uselocale(utf8.get());
    int columns = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t character = 0;
        const std::size_t length =
            std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        // mbrtowc returns 0 for a null character and (size_t)-1 or -2 for a bad or unfinished
        // sequence; the last two exceed the bytes left, so this one test catches all three.
        if (length == 0 || length > text.size() - at) {
            ADD_FAILURE() << "not UTF-8 at byte " << at << " of " << text;
            break;
        }
        // wcwidth gives 0 for a combining accent or a zero-width joiner, 2 for a wide character
        // such as 交 and -1 for a control, so "e" followed by U+0301 counts as one column.
        const int width = wcwidth(character);
        if (width < 0)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(character)
                          << " cannot be shown, in " << text;
        // A negative width was already reported; it adds nothing, so the rest of the text is still
        // counted.
        columns += std::max(width, 0);
        at += length;
    }
    uselocale(previous);
    return columns;
}

// True when the character right after each ellipsis takes a column: a cut never leaves an
// accent or a joined character without the character it belongs to.
bool cutsKeepCharactersWhole(const std::string& text) {
    const std::string ellipsis = "\u2026";
    // at is moved past the ellipsis before the next find, so the search always advances and ends.
    for (auto at = text.find(ellipsis); at != std::string::npos; at = text.find(ellipsis, at)) {
        at += ellipsis.size();
        if (at == text.size())
            break;
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The UTF-8 lead byte gives the sequence length: below 0x80 one byte, 0xC0 to 0xDF two,
        // 0xE0 to 0xEF three, above that four. For "…" followed by U+0301 (bytes CC 81), the two
        // bytes measure 0 columns and the check fails.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (columnsOf(text.substr(at, length)) == 0)
            return false;
    }
    return true;
}

// Flushes what the report wrote, rewinds, and reads to the end, so each call returns everything
// written so far rather than only what is new.
std::string contentOf(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    return text;
}

// The status lines of a report's output: what follows each clearing of the line, up to the
// next, that ends in no newline (a file's own line does).
std::vector<std::string> statusLinesOf(const std::string& output) {
    // A carriage return and the ANSI erase-to-end-of-line sequence, the prefix put before each
    // redraw of the status line.
    const std::string clear = "\r\033[K";
    std::vector<std::string> lines;
    for (auto at = output.find(clear); at != std::string::npos;) {
        at += clear.size();
        const auto next = output.find(clear, at);
        // With no later clearing, npos as the length takes the rest of the output.
        const std::string piece = output.substr(at, next == std::string::npos ? next : next - at);
        // Example: "\r\033[K[1/4] a\r\033[Kconverted b\n" yields only "[1/4] a". A piece with a
        // newline is a file's own line, and an empty piece comes from two clearings in a row.
        if (!piece.empty() && piece.find('\n') == std::string::npos)
            lines.push_back(piece);
        at = next;
    }
    return lines;
}

// Names a terminal draws otherwise than one column a byte.
const std::vector<std::string> cjk{"交響曲第九番ニ短調作品百二十五第四楽章「歓喜の歌」合唱付き.wav",
                                   "東京事変 - 群青日和 (ライブ録音二〇〇四年十二月二十五日).mp3"};
// Decomposed accents: each mark such as U+0301 takes no column of its own, so bytes and columns
// differ a lot.
const std::vector<std::string> combining{
    "Cafe\u0301 de\u0301ja\u0300 vu\u0308 - Ame\u0301lie et Noe\u0308l a\u0300 l'ope\u0301ra "
    "(version longue).wav",
    "Se\u0301bastien - Re\u0301ve\u0301e d'e\u0301te\u0301 n\u0303 a\u0327 o\u0302.mp3"};
// Wide emoji, a variation selector, characters joined by U+200D and a pair of regional indicators.
const std::vector<std::string> emoji{
    "\U0001F3B5\U0001F3B6 Party mix \U0001F600\U0001F600 \u2764\uFE0F \U0001F468\u200D"
    "\U0001F469\u200D\U0001F467 family \U0001F1EF\U0001F1F5 night \U0001F389\U0001F389.wav",
    "\U0001F30A\U0001F30A\U0001F30A ocean waves \U0001F30A\U0001F30A for sleep (8 hours).mp3"};
// A newline, an escape sequence, the invalid bytes FF FE, a tab, a carriage return and the C1
// control U+0085. None of these may reach the status line as they are.
const std::vector<std::string> controls{
    "line\nbreak \x1b[31mred\x1b[0m and \xff\xfe bytes - a long name that goes on and on.wav",
    "tab\there\r and a C1 control \xc2\x85 in a long long long long name.mp3"};
// Plain ASCII names of differing length, one per worker of a four-worker run.
const std::vector<std::string> fourWorkers{
    "01 - The First Track Of The Album With A Long Title.wav",
    "02 - The Second Track Of The Album With A Long Title.wav", "03 - Short.wav",
    "04 - The Fourth Track Of The Album With An Even Longer Title (Remastered 2011).wav"};

// Fixed counts: 3 of 12 files done, and 26 seconds of audio in 13 seconds elapsed. The tests
// expect these to read as "[3/12]", "0:13" and "2.0x real time".
batch::StatusFacts factsFor(const std::vector<std::string>& names) {
    batch::StatusFacts facts;
    facts.done = 3;
    facts.files = 12;
    facts.elapsed = 13;
    facts.audioDone = 26;
    // percent -= 10 is evaluated before each pair is built, so the running files get 30, 20, 10
    // and 0 percent in that order.
    int percent = 40;
    for (const std::string& name : names)
        facts.running.emplace_back(name, percent -= 10);
    return facts;
}

// One parameter row: the names running, the width the line must fit, and a label for the test
// name.
struct NamesAndWidth {
    std::string label;
    std::vector<std::string> names;
    int columns;
};
// Prints only the label and width, since the names hold control bytes and escape sequences that
// would garble gtest's output.
void PrintTo(const NamesAndWidth& row, std::ostream* os) {
    *os << row.label << "At" << row.columns;
}

class StatusLineWidth : public ::testing::TestWithParam<NamesAndWidth> {};

TEST_P(StatusLineWidth, FitsLeavingAColumnFreeAndKeepsTheCountsAndTimeLeft) {
    const NamesAndWidth& row = GetParam();
    const std::string line = batch::statusLine(factsFor(row.names), row.columns);
    // Strictly less than the width: the last column stays free, so a terminal that wraps when its
    // last column is written never wraps.
    EXPECT_LT(columnsOf(line), row.columns) << line;
    EXPECT_TRUE(cutsKeepCharactersWhole(line)) << line;
    if (row.columns >= 12) {
        EXPECT_EQ(line.rfind("[3/12]  ", 0), 0u) << line;
        // "[3/12]  " is eight bytes, so '%' at byte 10 means a two-digit percent right after the
        // counts.
        EXPECT_EQ(line[10], '%') << line;
    }
    if (row.columns >= 30) {
        EXPECT_NE(line.find("about 0:"), std::string::npos) << line;
        EXPECT_NE(line.find(" left"), std::string::npos) << line;
    }
    // What gives way comes in order: the names are cut before the speed goes, and the
    // speed and the time taken go before any name does.
    const bool pace = line.find("2.0x real time") != std::string::npos;
    const bool taken = line.find("0:13, ") != std::string::npos;
    // " more" appears only when some running names are left out of the line.
    const bool fewer = line.find(" more") != std::string::npos;
    if (pace) {
        EXPECT_TRUE(taken && !fewer) << line;
        // Wherever the speed shows, every running file's percent is there too, so no worker was
        // dropped.
        for (const auto& [name, percent] : factsFor(row.names).running)
            EXPECT_NE(line.find(" " + std::to_string(percent) + "%"), std::string::npos) << line;
    }
    if (fewer) {
        EXPECT_FALSE(pace || taken) << line;
    }
}

// Six sets of names at nine widths give 54 rows. They range from 2 columns, too narrow for
// anything, up to 160.
std::vector<NamesAndWidth> widthRows() {
    std::vector<NamesAndWidth> rows;
    const std::pair<std::string, std::vector<std::string>> sets[] = {
        {"Cjk", cjk},           {"Combining", combining},     {"Emoji", emoji},
        {"Controls", controls}, {"FourWorkers", fourWorkers}, {"OneCjk", {cjk[0]}}};
    for (const auto& [label, names] : sets)
        for (int columns : {2, 12, 20, 30, 40, 60, 80, 120, 160})
            rows.push_back({label, names, columns});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Names, StatusLineWidth, ::testing::ValuesIn(widthRows()),
                         [](const auto& row) {
                             // The label and width form the test name, for example CjkAt80; gtest
                             // accepts only letters, digits and underscores there.
                             return row.param.label + "At" + std::to_string(row.param.columns);
                         });

TEST(StatusLine, ShowsEverythingWholeWhenThereIsRoom) {
    for (const auto& names : {cjk, combining, emoji, controls}) {
        // 400 columns is room for every set, so nothing may be cut.
        const std::string line = batch::statusLine(factsFor(names), 400);
        EXPECT_EQ(line.find("\u2026"), std::string::npos) << line;
        // Each name is looked for as batch::printable renders it, followed by the space before its
        // percent.
        for (const std::string& name : names)
            EXPECT_NE(line.find(batch::printable(name) + " "), std::string::npos) << line;
        EXPECT_NE(line.find("  0:13, about 0:"), std::string::npos) << line;
        EXPECT_NE(line.find(" left  2.0x real time"), std::string::npos) << line;
    }
}

TEST(StatusLine, ShortensALongNameInTheMiddleKeepingItsStartAndEnd) {
    const std::string line = batch::statusLine(factsFor({fourWorkers[3]}), 80);
    EXPECT_LT(columnsOf(line), 80) << line;
    // Fitting is not enough: the line must also fill at least 76 of the 80 columns.
    EXPECT_GE(columnsOf(line), 76) << "the room is used: " << line;
    EXPECT_NE(line.find("  04 - The Four"), std::string::npos) << line;
    EXPECT_NE(line.find("\u2026"), std::string::npos) << line;
    EXPECT_NE(line.find(").wav 30%"), std::string::npos) << line;
    EXPECT_NE(line.find("2.0x real time"), std::string::npos) << "cut names before the speed";
}

// A report on a file, as a terminal would get it, with long names of every kind.
void feedNames(batch::TerminalReport& report, std::size_t from) {
    // Indices continue from `from`. After each set, every file started so far gets 50%, so the
    // number of draws grows with each set.
    std::size_t index = from;
    for (const auto& names : {cjk, emoji, combining, controls}) {
        for (const std::string& name : names)
            report.started(index++, "/music/" + name);
        for (std::size_t i = from; i < index; ++i)
            report.progress(i, 50);
    }
}

TEST(TerminalReport, EveryStatusLineFitsAndANewWidthTakesEffectAtTheNextDraw) {
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    // In the order reportOf uses: the output, whether it is a terminal, whether quiet, the number
    // of files (20) and the width (70).
    batch::TerminalReport report(file.get(), true, false, 20, 70);
    feedNames(report, 0);
    batch::FileResult done;
    done.input = "/music/" + cjk[0];
    done.output = "/out/" + cjk[0];
    done.outcome = batch::Outcome::Converted;
    // One file finished, which is why the later line must start with "[1/20]".
    report.finished(0, done);
    const auto before = statusLinesOf(contentOf(file.get()));
    // At least one draw for each of the eight names started.
    ASSERT_GE(before.size(), 8u);
    int widest = 0;
    for (const std::string& line : before) {
        EXPECT_LT(columnsOf(line), 70) << line;
        widest = std::max(widest, columnsOf(line));
    }
    EXPECT_GE(widest, 60) << "the room is used";

    // Nothing is written by setColumns itself, so exactly one more status line, from the next
    // started, must appear, and it must fit 34 columns.
    report.setColumns(34);
    report.started(100, "/music/" + emoji[1]);
    const auto after = statusLinesOf(contentOf(file.get()));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_LT(columnsOf(after.back()), 34) << after.back();
    EXPECT_EQ(after.back().rfind("[1/20]  ", 0), 0u) << after.back();
}

// Where the width comes from when the report's file is no terminal: $COLUMNS, else 80.
struct WidthSource {
    std::string label;
    std::optional<std::string> columnsVariable;
    int columns;
};

class TerminalReportWidth : public ::testing::TestWithParam<WidthSource> {
protected:
    // Saves the variable before changing it, so TearDown can restore it and later tests see the
    // environment as it was.
    void SetUp() override {
        if (const char* value = std::getenv("COLUMNS"))
            saved_ = value;
        if (GetParam().columnsVariable)
            ::setenv("COLUMNS", GetParam().columnsVariable->c_str(), 1);
        else
            ::unsetenv("COLUMNS");
    }
    void TearDown() override {
        if (saved_)
            ::setenv("COLUMNS", saved_->c_str(), 1);
        else
            ::unsetenv("COLUMNS");
    }
    std::optional<std::string> saved_;
};

// The report is given no width here, and a temporary file is not a terminal, so the width must
// come from the environment.
TEST_P(TerminalReportWidth, UsesTheWidthTheEnvironmentGivesElseEighty) {
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    batch::TerminalReport report(file.get(), true, false, 4);
    for (std::size_t i = 0; i < fourWorkers.size(); ++i)
        report.started(i, fourWorkers[i]);
    const auto lines = statusLinesOf(contentOf(file.get()));
    // One status line for each started file.
    ASSERT_EQ(lines.size(), fourWorkers.size());
    for (const std::string& line : lines)
        EXPECT_LT(columnsOf(line), GetParam().columns) << line;
    // The last draw, with four workers, must come within six columns of the width.
    EXPECT_GE(columnsOf(lines.back()), GetParam().columns - 6) << "the room is used";
}

// "wide" is not a number and must be treated like an absent variable.
INSTANTIATE_TEST_SUITE_P(Sources, TerminalReportWidth,
                         ::testing::Values(WidthSource{"ColumnsVariable", "50", 50},
                                           WidthSource{"NoVariable", std::nullopt, 80},
                                           WidthSource{"VariableNotANumber", "wide", 80}),
                         [](const auto& row) { return row.param.label; });

// What the program's own terminal tells: a pseudo-terminal, its width set from the other side.
class PseudoTerminal {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal. On any
    // failure the constructor stops early and slave() stays null, which the test asserts against.
    PseudoTerminal() {
        if (master_.get() < 0 || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
            return;
        const int slave = ::open(::ptsname(master_.get()), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        // Raw mode turns off output processing, so "\n" is not turned into "\r\n" and the master
        // reads exactly the bytes the report wrote.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        slave_.reset(::fdopen(slave, "w"));
        // fdopen failed, so nothing owns the descriptor yet and it is closed here.
        if (!slave_)
            ::close(slave);
    }
    std::FILE* slave() const { return slave_.get(); }
    // TIOCSWINSZ on the master sets the size that a TIOCGWINSZ query on the slave reports.
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ::ioctl(master_.get(), TIOCSWINSZ, &size);
    }
    // What the terminal received, once it holds `draws` status lines or more.
    std::string read(std::size_t draws) {
        // Polls in steps of 100 ms for at most 20 seconds. On timeout it returns what arrived, and
        // the caller's count check then fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (statusLinesOf(received_).size() < draws &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(master_.get(), buffer, sizeof buffer);
            // received_ grows across calls, so `draws` counts every status line since the terminal
            // was made, not just new ones.
            if (got > 0)
                received_.append(buffer, static_cast<std::size_t>(got));
        }
        return received_;
    }

private:
    // Declared before slave_, so it is opened before the constructor body runs and closed after
    // the slave stream.
    Fd master_{::posix_openpt(O_RDWR | O_NOCTTY)};
    File slave_;
    std::string received_;
};

TEST(TerminalReportOnATerminal, MeasuresItsTerminalAndMeasuresAgainWhenResized) {
    PseudoTerminal terminal;
    ASSERT_NE(terminal.slave(), nullptr) << "no pseudo-terminal";
    // Set before the report exists, so the very first draws must already fit 50 columns.
    terminal.resize(50);
    batch::TerminalReport report(terminal.slave(), true, false, 8);
    report.started(0, "/music/" + cjk[0]);
    report.started(1, "/music/" + fourWorkers[3]);
    auto lines = statusLinesOf(terminal.read(2));
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_LT(columnsOf(line), 50) << line;
    // One wide name and one long one should fill at least 45 of the 50 columns.
    EXPECT_GE(columnsOf(lines.back()), 45) << lines.back();

    terminal.resize(30);
    // The kernel signals only the processes of the terminal's session; this is what they get.
    std::raise(SIGWINCH);
    report.started(2, "/music/" + emoji[0]);
    lines = statusLinesOf(terminal.read(3));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(columnsOf(lines.back()), 30) << lines.back();
    // No file has finished, so the counts must read [0/8].
    EXPECT_NE(lines.back().find("[0/8]"), std::string::npos) << lines.back();
}

// ---- What a quiet run still tells, and the settings the outputs were written with --------

batch::FileResult result(const std::string& name, batch::Outcome outcome,
                         const std::string& writtenWith = "") {
    // Builds one file's result with 10 seconds of audio converted in 1 second. Only the fields an
    // outcome uses are set: a failure gets a number, a description and a partial output; an
    // interruption gets a partial output; a skip gets a reason.
    batch::FileResult result;
    result.input = "/music/" + name + ".wav";
    result.output = "/out/" + name + ".mp3";
    result.outcome = outcome;
    result.writtenWith = writtenWith;
    result.audioSeconds = 10;
    result.seconds = 1;
    switch (outcome) {
    case batch::Outcome::Failed:
        result.number = 10028;
        result.description = "No space left on device";
        result.partial = "/out/.partial." + name + ".mp3";
        break;
    case batch::Outcome::Interrupted:
        result.partial = "/out/.partial." + name + ".mp3";
        break;
    case batch::Outcome::Skipped:
        result.description = "the output exists";
        break;
    case batch::Outcome::Converted:
    case batch::Outcome::Planned:
        break;
    }
    return result;
}

// Descriptions of output settings, set as writtenWith and expected verbatim in the summary's
// "written as" lines.
const std::string mp3 = "MP3, 44100 Hz, 128 kbit/s, joint stereo";
const std::string wav = "WAV, 44100 Hz, 16-bit, stereo";

// The report of a whole run, as the program makes it: each file's line, then the summary.
std::string reportOf(const batch::Summary& summary, bool quiet, bool terminal = false) {
    File file(std::tmpfile());
    // Returning this text leaves every expected part missing, so the test fails instead of using a
    // null stream.
    if (!file)
        return "no temporary file";
    // The width is fixed at 80 so the output depends neither on $COLUMNS nor on a terminal.
    batch::TerminalReport report(file.get(), terminal, quiet, summary.results.size(), 80);
    // Each file goes through started, half progress and finished in order before the summary, as
    // one run would.
    for (std::size_t i = 0; i < summary.results.size(); ++i) {
        report.started(i, summary.results[i].input);
        report.progress(i, 50);
        report.finished(i, summary.results[i]);
    }
    report.summary(summary);
    return contentOf(file.get());
}

// Each part in shown must appear in the report, and no part in hidden may.
struct QuietRun {
    std::string label;
    std::vector<batch::FileResult> results;
    bool interrupted;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
};
// Prints only the label rather than every result in the row.
void PrintTo(const QuietRun& row, std::ostream* os) {
    *os << row.label;
}

class QuietReport : public ::testing::TestWithParam<QuietRun> {};

TEST_P(QuietReport, HidesOnlyProgressAndWhatWentWell) {
    const QuietRun& row = GetParam();
    batch::Summary summary;
    summary.results = row.results;
    summary.interrupted = row.interrupted;
    summary.seconds = 2;
    // Checked both as a terminal and not: a quiet run must hide the status line either way.
    for (bool terminal : {false, true}) {
        const std::string text = reportOf(summary, true, terminal);
        for (const std::string& part : row.shown)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
        for (const std::string& part : row.hidden)
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in\n" << text;
        // No escape sequence at all, so not even a clearing of the line was written.
        EXPECT_EQ(text.find("\033["), std::string::npos) << "no status line: " << text;
    }
}

batch::FileResult withWarning(batch::FileResult result) {
    // The warning is added to the copy taken by value, and that copy is returned.
    result.warnings.push_back("the ID3v2 tag is damaged; the audio is converted without it");
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietReport,
    ::testing::Values(
        QuietRun{
            "AllWell",
            {result("a", batch::Outcome::Converted, mp3),
             withWarning(result("b", batch::Outcome::Converted, mp3)),
             result("c", batch::Outcome::Skipped)},
            false,
            {"warning /music/b.wav: the ID3v2 tag is damaged"},
            {"converted /music", "skipped", "converted,", "written as", "Failed:", "Interrupted"}},
        QuietRun{"OneFailed",
                 {result("a", batch::Outcome::Converted, mp3), result("b", batch::Outcome::Failed)},
                 false,
                 {"failed /music/b.wav: error 10028: No space left on device",
                  "1 converted, 0 skipped, 1 failed", "written as " + mp3 + ": 1 file\n",
                  "Failed:\n  /music/b.wav: error 10028: No space left on device"},
                 {"converted /music", "Interrupted"}},
        QuietRun{"Interrupted",
                 {result("a", batch::Outcome::Converted, wav),
                  withWarning(result("b", batch::Outcome::Interrupted))},
                 true,
                 {"interrupted /music/b.wav (what was written is kept, closed: "
                  "/out/.partial.b.mp3)",
                  "warning /music/b.wav: the ID3v2 tag is damaged",
                  "1 converted, 0 skipped, 0 failed, 1 interrupted",
                  "Interrupted: partial outputs are closed and playable under their hidden names; "
                  "run again with --skip to finish:\n  /out/.partial.b.mp3\n"},
                 {"converted /music", "Failed:"}},
        QuietRun{"InterruptedBeforeAnyStarted",
                 {[] {
                     // An interruption before the file was opened: no partial output, only the
                     // description.
                     auto r = result("a", batch::Outcome::Interrupted);
                     r.partial.clear();
                     r.description = "not started";
                     return r;
                 }()},
                 true,
                 {"interrupted /music/a.wav: not started",
                  "0 converted, 0 skipped, 0 failed, 1 interrupted",
                  "Interrupted: run again with --skip to finish\n"},
                 {"partial outputs", "Failed:"}}),
    [](const auto& row) { return row.param.label; });

TEST(Summary, TellsEachSettingTheOutputsWereWrittenWithAfterTheCounts) {
    batch::Summary summary;
    summary.results = {
        result("a", batch::Outcome::Converted, mp3), result("b", batch::Outcome::Converted, wav),
        result("c", batch::Outcome::Converted, mp3), result("d", batch::Outcome::Converted, ""),
        result("e", batch::Outcome::Skipped),        result("f", batch::Outcome::Converted, mp3)};
    // A setting on a skipped file, which wrote nothing, must not be counted or shown.
    summary.results[4].writtenWith = "WAV, 8000 Hz, 8-bit, mono"; // skipped: nothing written
    summary.otherFiles = 2;
    // The speed is 50 seconds of audio from the five converted files over 4 seconds, which is
    // 12.5x. Counting the skipped file's 10 seconds too would give 15.0x.
    summary.seconds = 4;
    const std::string text = reportOf(summary, false);
    // The MP3 setting covers a, c and f, and the WAV setting only b. d, with no setting, is left
    // out, and a count of one reads "1 file".
    const std::string expected = "5 converted, 1 skipped, 0 failed, 2 other files left alone in "
                                 "4.0 s, 12.5x real time\n"
                                 "written as " +
                                 mp3 + ": 3 files\nwritten as " + wav + ": 1 file\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // No further "written as" line may follow the expected block.
    EXPECT_EQ(text.find("written as", text.find(expected) + expected.size()), std::string::npos)
        << text;
    EXPECT_EQ(text.find("8000 Hz"), std::string::npos) << text;
}

// While the tags that name the outputs are read, the status line counts them, whole where there
// is room and never wrapping where there is not.
TEST(StatusLine, CountsTheTagsReadWithinTheWidth) {
    // At 60 columns the whole count fits unchanged.
    EXPECT_EQ(batch::readingTagsLine(1200, 100000, 60), "Reading tags: 1200/100000 files");
    // std::max keeps the bound at 1 for a one-column width, so that line must take no column at
    // all.
    for (int columns : {1, 2, 12, 20, 30, 40, 60})
        EXPECT_LT(columnsOf(batch::readingTagsLine(1200, 100000, columns)), std::max(columns, 1))
            << columns;
}

} // namespace
