/*
 * Builds the command line of the batch converter with CLI11 and turns it into a ParseResult. The
 * option groups bind some values straight into BatchOptions and the rest into a Given, so that
 * parseCommandLine can tell what was typed from what was stored. After parsing, the checks run in
 * a fixed order: an empty -o, then the share, the name template, apply (Given laid over the stored
 * settings), the MPEG bit rate check and the loudness options. Each refusal ends the parse with
 * exit status 2 and a message. Help and version end it with status 0, and the help text is fitted
 * to the terminal by FittedHelp.
 */
#include "batch/BatchOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <variant>

#include <sys/stat.h>

#include "batch/TerminalReport.h"
#include "codec/Mp3Tables.h"
#include "shared/product/Product.h"

namespace kestrova::batch {
namespace {

// The MP3 option tables, named here by their values as users know them.
using codec::mp3::bitrates;
// A reference to the codec's table, so the option checks, the help and the stored indexes all read
// the same array.
constexpr const auto& sampleRates = codec::mp3::samplingFrequencies;

// Maps the names users type to the numbers stored in the settings. The option's transform and the
// help's default both read this map, and "default" maps to 100.
const std::map<std::string, int> channelModes{
    {"mono", 0}, {"stereo", 1}, {"joint", 2}, {"dual", 3}, {"default", 100}};

// Joins the values with ", ", for example {32000, 44100} gives "32000, 44100". An empty array
// gives "".
template <typename T, std::size_t N> std::string listOf(const std::array<T, N>& values) {
    std::string text;
    for (const T value : values)
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    return text;
}

// A value's position in the table, which is what the settings store. It gives nothing when the
// value is absent, so apply can dereference it only because CLI::IsMember has limited the option
// to table values.
template <typename T, std::size_t N>
std::optional<int> indexOf(const std::array<T, N>& table, int value) {
    const auto found = std::find(table.begin(), table.end(), value);
    if (found == table.end())
        return std::nullopt;
    return static_cast<int>(found - table.begin());
}

// The slider's negative positions count like positive ones.
int tablePosition(int index) {
    return index < 0 ? -index : index;
}

// A stored index that lies past the table's end shows as text in the help, so the table is never
// read past its end.
template <typename T, std::size_t N>
std::string tableValue(const std::array<T, N>& table, int index) {
    index = tablePosition(index);
    if (index >= static_cast<int>(N))
        return "invalid index " + std::to_string(index);
    return std::to_string(table[static_cast<std::size_t>(index)]);
}

// A stored number that no name carries shows as "default".
std::string channelModeName(int mode) {
    for (const auto& [name, number] : channelModes) {
        if (number == mode)
            return name;
    }
    return "default";
}

// The first argument that starts with "-" but names no option, most likely a file whose name
// starts with "-"; the values of options that take one are not looked at.
std::optional<std::string> strayOption(const CLI::App& app, int argc, const char* const* argv) {
    // Each option that takes a value skips the argument that follows it, so "--report -x.json" is
    // not reported. Everything after "--" is a file name and is not looked at.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        std::string name = arg.substr(0, arg.find('='));
        // Only the first two characters name a short option, so "-qj2" is looked up as "-q". The
        // "j2" that follows is never checked.
        if (name.rfind("--", 0) != 0)
            name.resize(2); // short flags may be bundled: -qj2
        const CLI::Option* option = app.get_option_no_throw(name);
        if (!option)
            return arg;
        // Only a bare option name takes the next argument as its value. "-j4" and "--jobs=4"
        // already hold theirs, so for them name differs from arg or an "=" is present.
        if (option->get_items_expected_min() > 0 && arg.find('=') == std::string::npos &&
            name == arg)
            ++i;
    }
    return std::nullopt;
}

// Edit distance, for the nearest option to one mistyped.
std::size_t distance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in one row. diagonal keeps the previous row's value at j-1 before
    // it is overwritten. For example, "rport" against "report" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The long option nearest to a mistyped one, when it is near enough to be what was meant:
// a prefix of it, or a few letters off.
std::optional<std::string> nearestOption(const CLI::App& app, const std::string& typed) {
    // Only long options with at least two letters after "--" are matched, since a shorter word
    // would be near too many names.
    if (typed.rfind("--", 0) != 0 || typed.size() < 4)
        return std::nullopt;
    const std::string word = typed.substr(2);
    std::optional<std::string> best;
    // A name must come closer than this. For "recusive" (8 letters) the bound is max(1, 2) + 1 =
    // 3, so distances of 0 to 2 are accepted. For a 3-letter word the bound is 2, so only distance
    // 1 passes.
    std::size_t bestDistance = std::max<std::size_t>(1, word.size() / 4) + 1;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            // A word that begins a long name counts as distance 0, so "--recur" finds
            // "--recursive". The comparison is strict, so the first name found at the best
            // distance is kept.
            const std::size_t d = name.rfind(word, 0) == 0 ? 0 : distance(word, name);
            if (d < bestDistance) {
                bestDistance = d;
                best = "--" + name;
            }
        }
    }
    return best;
}

// An argument that names an existing file, or looks like the name of an audio file, is more
// likely a file whose name starts with "-" than a mistyped option.
bool looksLikeAFile(const std::string& arg) {
    struct stat st {};
    // lstat, so a dangling symbolic link still counts as an existing file.
    if (::lstat(arg.c_str(), &st) == 0)
        return true;
    // Otherwise the argument must look like a name with an extension: a dot past the second
    // character with something after it, and no "=" or "/". "-live.mp3" passes, while "-.x" and
    // "--out=a.mp3" do not.
    const auto dot = arg.rfind('.');
    return dot != std::string::npos && arg.find('=') == std::string::npos &&
           arg.find('/') == std::string::npos && dot + 1 < arg.size() && dot > 1;
}

// `text` in lines of at most `width` columns, broken between words: the first line starts after
// `first` (already written by the caller), the others with `indent` spaces. A word longer than a
// line stands alone on its line.
std::string wrapped(const std::string& text, std::size_t width, std::size_t first,
                    std::size_t indent) {
    // Runs of spaces between words collapse to one. Columns are counted as bytes, so a line
    // holding multibyte UTF-8 text wraps earlier than its display width needs.
    std::string out;
    std::size_t column = first;
    bool lineStarted = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        // A line breaks only before a word that follows another word on it. So the first word
        // after `first`, or any word longer than the width, stays on its line even when it
        // overflows.
        if (lineStarted && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStarted = false;
        }
        if (lineStarted) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStarted = true;
        at = end;
    }
    return out;
}

// Each line of `text` is a paragraph, wrapped to `width`.
std::string paragraphs(const std::string& text, std::size_t width) {
    // Each line of `text` is wrapped from column 0. An empty line gives a blank line, and a final
    // "\n" adds no empty paragraph, because the loop stops at the end of the text.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += wrapped(text.substr(at, end - at), width, 0, 0) + "\n";
        at = end + 1;
    }
    return out;
}

// The help fitted to the terminal it is read on: the options' descriptions beside their names
// where there is room, below them on a narrow terminal, every line within the width.
class FittedHelp final : public CLI::Formatter {
public:
    // Widths below 40 or above 100 are clamped, so a very narrow terminal still gets 40 columns.
    explicit FittedHelp(int columns)
        : width_(static_cast<std::size_t>(std::clamp(columns, 40, 100))) {}

    std::string make_description(const CLI::App* app) const override {
        // The extra "\n" leaves a blank line between the description and the options.
        return paragraphs(app->get_description(), width_) + "\n";
    }
    std::string make_footer(const CLI::App* app) const override {
        return paragraphs(app->get_footer(), width_);
    }
    std::string make_option(const CLI::Option* option, bool positional) const override {
        const std::string name =
            "  " + make_option_name(option, positional) + make_option_opts(option);
        const std::string description = make_option_desc(option);
        // On terminals at least 72 wide, descriptions start at CLI11's column width. Narrower ones
        // start them at column 6, which puts most descriptions below their names.
        const std::size_t column = width_ >= 72 ? get_column_width() : 6;
        // A name shorter than the column is padded so its description sits beside it; a longer
        // name puts the description on the next line.
        if (name.size() < column)
            return name + std::string(column - name.size(), ' ') +
                   wrapped(description, width_, column, column) + "\n";
        return name + "\n" + std::string(column, ' ') +
               wrapped(description, width_, column, column) + "\n";
    }

private:
    std::size_t width_;
};

std::string versionText() {
    return "arvelle-batch (" + std::string(programTitle) + ") " +
           std::to_string(programVersion.major) + "." + std::to_string(programVersion.minor) + "." +
           std::to_string(programVersion.revision);
}

} // namespace

namespace {

// What the command line gives beside the options it sets directly, before it is checked and
// laid over the stored settings.
struct Given {
    // The CLI::Option pointers are kept so that count() can tell whether an option was given at
    // all. "-o ''" is a case where the value alone cannot tell.
    Target to = Target::ByExtension;
    std::string outputFolder;
    CLI::Option* outputOption = nullptr;
    std::string report;
    std::string share;
    CLI::Option* shareOption = nullptr;
    std::string name;
    CLI::Option* nameOption = nullptr;
    bool overwrite = false, skip = false, noTags = false;
    std::string replayGain;
    std::optional<double> loudness;
    // The ceiling used when --true-peak is not given; it matches the "default -1" the help states.
    double truePeak = -1.0;
    CLI::Option* truePeakOption = nullptr;
    // Set to the core count in addRunOptions before the option is bound, so a run without -j keeps
    // it.
    unsigned jobs = 1;
    // Optional, so that apply changes a stored setting only when its option was given.
    std::optional<int> preset, rate, bitrate, channelMode, quality, normalize;
    bool cdFormat = false, originalFormat = false, noNormalize = false;
};

// The program's description and its exit statuses, fitted to the terminal.
void describe(CLI::App& app, int helpColumns) {
    // One paragraph a line; the help's formatter fits them to the terminal.
    app.description(
        "Converts WAV files to MP3, and every other file (MP3, MP2, MP1, MPEG) to WAV; "
        "with --to, makes one kind of every input that is not that kind already.\n"
        "Each output has its input's base name and goes next to the input, or into the "
        "folder given with -o. With -r a folder converts every .wav, .mp3, .mp2, .mp1 and "
        ".mpg file it holds, in its subfolders too; with -o the outputs keep their paths "
        "below the folder named here (Music/Artist/01.wav -> OUT/Artist/01.mp3).\n"
        "Outputs are written under a hidden name (.partial.NAME) and get their own name when "
        "complete, so a run stopped in any way is finished by running it again with --skip.\n"
        "An output that exists already is asked about when standard input is a terminal "
        "([y]es, [n]o, [a]ll, [N]one: all or none for the rest of the run) and left alone "
        "otherwise, unless --overwrite or --skip says what to do.\n"
        "The MP3 and WAV options start from the converter's stored settings (shown after "
        "\"=\"); options given here apply to this run only.\n");
    // The formatter is given the terminal width to wrap the description, the footer and every
    // option to.
    app.formatter(std::make_shared<FittedHelp>(helpColumns));
    app.footer(
        "Exit status: 0 when every file was converted or skipped as asked, 1 when any "
        "failed (an unreadable folder or a folder given without -r counts as failed) or the "
        "report could not be written in full, 2 for bad usage, 130 when interrupted (Ctrl-C), "
        "143 when stopped by SIGTERM.");
    // No default is captured from the bound variables. The help shows only the defaults set with
    // default_str, which are the stored settings.
    app.option_defaults()->always_capture_default(false);
}

// The files, where their outputs go, what becomes of existing ones and how the run is told.
void addRunOptions(CLI::App& app, BatchOptions& options, Given& given) {
    app.set_version_flag("--version", versionText(), "Print the version and exit");
    app.add_option("files", options.files, "Files (and with -r folders) to convert")
        ->required()
        ->type_name("PATH...");
    // The value is case-insensitive ("MP3" is accepted), and the empty description keeps the
    // transformer's own text out of the help.
    app.add_option("--to", given.to,
                   "Make an MP3 (mp3) or a WAV (wav) of every input that is not one already; "
                   "with mp3, WAV, FLAC, AIFF, Ogg, Opus, M4A... become MP3s and MPEG audio is "
                   "left alone; with -r the walk takes those kinds too")
        ->type_name("mp3|wav")
        ->transform(CLI::CheckedTransformer(
                        std::map<std::string, Target>{{"mp3", Target::Mp3}, {"wav", Target::Wav}},
                        CLI::ignore_case)
                        .description(""));
    // A path that does not exist passes, because the folder is made later. An existing path that
    // is not a folder is refused. stat follows links, so a link to a folder passes.
    given.outputOption =
        app.add_option(
               "-o,--output-dir", given.outputFolder,
               "Write the outputs into DIR (made when missing); with -r each keeps its path "
               "below the folder it was found in")
            ->type_name("DIR")
            ->check(CLI::Validator(
                [](const std::string& path) -> std::string {
                    struct stat st {};
                    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                        return "'" + printable(path) + "' is not a folder";
                    return {};
                },
                ""));
    app.add_flag("-r,--recursive", options.recursive,
                 "Convert the files of the folders given, and of their subfolders; links to "
                 "folders are not followed");
    app.add_flag("--copy-art", options.copyArt,
                 "Copy each folder's album images (folder.jpg, cover.jpg, front.png...) to "
                 "where its outputs go, never over an existing file");
    app.add_option("--report", given.report,
                   "Append one JSON line per input to FILE as each finishes, after a line for "
                   "the run (\"status\": \"run\"); \"-\": standard output. Never one of the "
                   "inputs, nor an existing file that is not a report")
        ->type_name("FILE");

    auto* overwriteFlag =
        app.add_flag("--overwrite", given.overwrite, "Replace outputs that exist already");
    auto* skipFlag = app.add_flag(
        "--skip", given.skip,
        "Leave outputs that exist already alone (the default when standard input is not a "
        "terminal; on a terminal each is asked: [y]es, [n]o, [a]ll, [N]one)");
    // Giving both --overwrite and --skip is a parse error.
    overwriteFlag->excludes(skipFlag);

    // Seeded with the core count so that the default shown and the value kept without -j agree;
    // apply copies it back.
    given.jobs = options.jobs;
    // Only 1 to 256 jobs are accepted.
    app.add_option("-j,--jobs", given.jobs, "Convert N files at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u).description(""))
        ->default_str(std::to_string(options.jobs));
    app.add_flag("-q,--quiet", options.quiet,
                 "Hide progress and the files that went well; failures, warnings and "
                 "interruptions are always printed");
    app.add_flag("--no-tags", given.noTags,
                 "Do not carry the inputs' tags (title, artist, album, track, pictures...) to "
                 "the outputs");
}

// A run that only tells what it would do, and a run that takes one share of the inputs.
void addPlanOptions(CLI::App& app, BatchOptions& options, Given& given) {
    app.add_flag("--dry-run", options.dryRun,
                 "Print what a run would do with each input, one line each (INPUT -> OUTPUT, "
                 "or why the run would skip it or fail), and convert nothing: no file or "
                 "folder is made, nothing is asked; exit status 1 when the run would fail a "
                 "file");
    // Kept as text here and checked in shareRefused after the parse.
    given.shareOption =
        app.add_option("--share", given.share,
                       "Convert only the K-th of N shares of the inputs (1/4 to 4/4 on four "
                       "hosts); an input's share follows from its path below the folder named, "
                       "without its extension, the same on every host and every run")
            ->type_name("K/N");
}

// Outputs named from the inputs' tags, and outputs that meet numbered.
void addNameOptions(CLI::App& app, BatchOptions& options, Given& given) {
    // Kept as text here and parsed in nameRefused after the parse.
    given.nameOption =
        app.add_option("--name", given.name,
                       "Name each output from its input's tags: TEMPLATE is its path below the "
                       "output folder (or the input's folder), with the fields {artist}, "
                       "{albumartist}, {album}, {title}, {track}, {disc}, {year}, {genre}, "
                       "{name} and {folder}; {track:02} pads a number, {albumartist|artist} "
                       "takes the first with a value, {{ writes a brace. Outputs that meet are "
                       "numbered: X, X (2), X (3)")
            ->type_name("TEMPLATE");
    app.add_flag("--number-clashes", options.numberClashes,
                 "Number outputs that meet (a.mp3 and a.mp2 both give a.wav): the first keeps "
                 "its name, the next become a (2).wav, a (3).wav, in the walk's order; "
                 "without it the later ones are refused");
}

// Loudness measured while the outputs are written.
void addLoudnessOptions(CLI::App& app, Given& given) {
    // Only the exact words "track" and "album" are accepted.
    app.add_option("--replaygain", given.replayGain,
                   "Measure each output's loudness as it is written (EBU R128) and write its "
                   "ReplayGain 2.0 values (REPLAYGAIN_TRACK_GAIN and _PEAK, reference -18 LUFS) "
                   "into its tags, in place of any it carried from its input; album adds "
                   "REPLAYGAIN_ALBUM_GAIN and _PEAK, each folder's inputs (or all the files "
                   "named) measured as one album once its last track is done")
        ->type_name("track|album")
        ->check(CLI::IsMember({"track", "album"}));
    // Only targets from -70 to 0 LUFS are accepted.
    app.add_option("--loudness", given.loudness,
                   "Bring each output to LUFS (-16 for podcasts, -23 for broadcast) by a plain "
                   "gain, measured on its input before it is converted (with --replaygain album, "
                   "each album as a whole, its tracks keeping their levels); a gain that would "
                   "take the true peak above --true-peak is held back, and the report says by "
                   "how much. Replaces the WAV normaliser")
        ->type_name("LUFS")
        ->check(CLI::Range(-70.0, 0.0).description(""));
    // The pointer tells loudnessRefused whether --true-peak was typed, since its bound value
    // always holds at least the default.
    given.truePeakOption =
        app.add_option("--true-peak", given.truePeak,
                       "The ceiling of --loudness: no output's true peak above DBTP (default -1)")
            ->type_name("DBTP")
            ->check(CLI::Range(-20.0, 0.0).description(""));
}

// The loudness options taken into the options; the usage error's text when they cannot be
// honoured as given.
std::optional<std::string> loudnessRefused(const Given& given, BatchOptions& options) {
    // Without --replaygain, the replayGain already in the options stays as it is.
    if (!given.replayGain.empty())
        options.replayGain = given.replayGain == "album" ? ReplayGain::Album : ReplayGain::Track;
    // options.share is filled in by shareRefused, which parseCommandLine runs before this
    // function.
    if (options.replayGain == ReplayGain::Album && options.share)
        return std::string("--replaygain album measures each album on one host, and --share "
                           "spreads an album's tracks over several; give one of them");
    if (given.truePeakOption->count() > 0 && !given.loudness)
        return std::string("--true-peak is the ceiling of --loudness; give --loudness too");
    if (!given.loudness)
        return std::nullopt;
    // Only an explicit --normalize is refused. A stored normaliser is switched off at 811 instead.
    if (given.normalize)
        return std::string("--loudness replaces the WAV normaliser; leave out --normalize");
    options.loudness = given.loudness;
    options.truePeak = given.truePeak;
    // This runs after apply, so it overrides both the stored choice and --no-normalize.
    options.settings.wavNormalize = false;
    return std::nullopt;
}

// The template asked for is taken into the options; the usage error's text when it cannot be
// used.
std::optional<std::string> nameRefused(const Given& given, BatchOptions& options) {
    if (given.nameOption->count() == 0)
        return std::nullopt;
    // The parse yields either a NameTemplate or a TemplateRefusal, and the refusal's message goes
    // into the usage error.
    auto parsed = naming::NameTemplate::parse(given.name);
    if (const auto* refusal = std::get_if<naming::TemplateRefusal>(&parsed))
        return "--name: " + printable(refusal->message);
    options.name = std::get<naming::NameTemplate>(std::move(parsed));
    options.nameText = given.name;
    return std::nullopt;
}

// "K/N" with 1 <= K <= N; nothing for anything else.
std::optional<Share> parsedShare(const std::string& text) {
    // The whole part must be decimal digits. from_chars rejects signs and spaces, and a value too
    // large for unsigned gives an error, so the part yields nothing.
    const auto number = [](std::string_view digits) -> std::optional<unsigned> {
        unsigned value = 0;
        const char* end = digits.data() + digits.size();
        const auto read = std::from_chars(digits.data(), end, value);
        if (digits.empty() || read.ec != std::errc{} || read.ptr != end)
            return std::nullopt;
        return value;
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto index = number(std::string_view(text).substr(0, slash));
    const auto count = number(std::string_view(text).substr(slash + 1));
    // For example, "2/4" gives {2, 4}. "0/4", "5/4", "2/", "/4" and "1/4/" give nothing, since the
    // last leaves "4/" as the count.
    if (!index || !count || *index < 1 || *index > *count)
        return std::nullopt;
    return Share{*index, *count};
}

// The share asked for is taken into the options; the usage error's text when it is no share.
std::optional<std::string> shareRefused(const Given& given, BatchOptions& options) {
    if (given.shareOption->count() == 0)
        return std::nullopt;
    // A bad value leaves options.share empty as well as being refused.
    options.share = parsedShare(given.share);
    if (options.share)
        return std::nullopt;
    return "--share takes K/N, the K-th of N shares with 1 <= K <= N (1/4, 2/4, 3/4 and 4/4 "
           "for four hosts), not '" +
           printable(given.share) + "'";
}

// The MP3 and WAV options, with the stored settings as their defaults.
void addFormatOptions(CLI::App& app, Given& given, const settings::Settings& stored) {
    // Each option's default_str shows the stored setting in the help. The preset range stops at
    // 32767 because apply stores the preset as std::int16_t.
    app.add_option("--preset", given.preset,
                   "MP3 preset: 1 Medium, 2 Standard, 3 Extreme, 4 Insane, 5 ABR 128, 6 ABR 192; "
                   "0 for the custom settings below")
        ->type_name("N")
        ->check(CLI::Range(0, 32767).description(""))
        ->default_str(std::to_string(stored.mp3PresetType));
    // Only the table's frequencies are accepted; apply stores the chosen one's index, not the Hz.
    app.add_option("--rate", given.rate, "MP3 sampling frequency in Hz: " + listOf(sampleRates))
        ->type_name("HZ")
        ->check(
            CLI::IsMember(std::vector<int>(sampleRates.begin(), sampleRates.end())).description(""))
        ->default_str(tableValue(sampleRates, stored.mp3SamplingFreq));
    app.add_option("--bitrate", given.bitrate, "MP3 bit rate in kbit/s: " + listOf(bitrates))
        ->type_name("KBPS")
        ->check(CLI::IsMember(std::vector<int>(bitrates.begin(), bitrates.end())).description(""))
        ->default_str(tableValue(bitrates, stored.mp3BitRateQuality));
    // The transform turns the name, in any case, into its stored number before it reaches
    // given.channelMode.
    app.add_option("--channel-mode", given.channelMode,
                   "MP3 channel mode: mono, stereo, joint, dual, default")
        ->type_name("MODE")
        ->transform(CLI::CheckedTransformer(channelModes, CLI::ignore_case).description(""))
        ->default_str(channelModeName(stored.mp3ChannelMode));
    app.add_option("--quality", given.quality, "MP3 encoder quality, 0 (fastest) to 9 (best)")
        ->type_name("Q")
        ->check(CLI::Range(0, 9).description(""))
        ->default_str(std::to_string(stored.mp3Encoderquality));

    // The help marks whichever of the two WAV format flags matches the stored choice, and giving
    // both is a parse error.
    auto* cdFlag = app.add_flag("--cd-format", given.cdFormat,
                                std::string("WAV output at 44100 Hz, 16-bit, stereo") +
                                    (stored.wavDecodeToCD ? " (stored choice)" : ""));
    auto* originalFlag = app.add_flag("--original-format", given.originalFormat,
                                      std::string("WAV output at the input's rate and channels") +
                                          (stored.wavDecodeToCD ? "" : " (stored choice)"));
    cdFlag->excludes(originalFlag);
    // With normalising stored as off, the help shows "off" as the default instead of the stored
    // percentage.
    auto* normalizeOption =
        app.add_option("--normalize", given.normalize,
                       "Normalise WAV output: the loudest sample reaches PERCENT of full scale")
            ->type_name("PERCENT")
            ->check(CLI::Range(1, 100).description(""))
            ->default_str(stored.wavNormalize ? std::to_string(stored.wavNormalizeValue) : "off");
    auto* noNormalizeFlag =
        app.add_flag("--no-normalize", given.noNormalize, "Do not normalise WAV output");
    // --normalize and --no-normalize together are a parse error.
    normalizeOption->excludes(noNormalizeFlag);
}

// What to say of a command line that does not parse: an unknown option with the nearest known
// one, a file name that looks like an option, or CLI11's own word.
// No file named: said plainly, with what the shell may have done. A pattern that matched no
// file reaches the program as it is ("--report *.wav" in a folder without WAV files), and the
// option before it takes it as its value.
std::string noFilesNamed(int argc, const char* const* argv) {
    std::string message = "arvelle-batch: no files to convert were named";
    // Only the first option followed by a value holding a glob character ("*", "?" or "[") is
    // named in the message.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view option = argv[i], value = argv[i + 1];
        if (option.rfind("-", 0) == 0 && option != "--" &&
            value.find_first_of("*?[") != std::string_view::npos) {
            message += "; " + std::string(option) + " took '" + printable(std::string(value)) +
                       "' as its value, a pattern the shell found no file for";
            break;
        }
    }
    return message + "\nRun with --help for more information.\n";
}

std::string parseFailure(const CLI::App& app, const CLI::ParseError& error, int argc,
                         const char* const* argv) {
    // A RequiredError with no files and no stray option means none were named. A stray option,
    // when there is one, is the likelier cause, so it is reported instead.
    const auto stray = strayOption(app, argc, argv);
    if (!stray && dynamic_cast<const CLI::RequiredError*>(&error) &&
        app.get_option("files")->empty())
        return noFilesNamed(argc, argv);
    // An unknown option that does not look like a file is reported with the nearest long option,
    // if one is near enough. The "=value" part is cut off first.
    if (stray && !looksLikeAFile(*stray)) {
        const std::string typed = stray->substr(0, stray->find('='));
        const auto nearest = nearestOption(app, typed);
        return "arvelle-batch: unknown option '" + printable(typed) + "'" +
               (nearest ? "; did you mean '" + *nearest + "'?" : "") +
               "\nRun with --help for the options.\n";
    } else if (stray) {
        // An argument that does look like a file gets the two ways to pass a name beginning with
        // "-".
        const std::string name = printable(*stray);
        return "arvelle-batch: '" + name +
               "' looks like an option, but there is no such option. To convert a "
               "file whose name starts with '-', put '--' before the file names "
               "(arvelle-batch -- " +
               name + ") or write ./" + name + "\nRun with --help for more information.\n";
    } else {
        // Any other parse error is reported in CLI11's own words.
        return std::string("arvelle-batch: ") + error.what() +
               "\nRun with --help for more information.\n";
    }
}

// Lays what was given over the options and the stored settings.
void apply(const Given& given, bool stdinIsTerminal, BatchOptions& options) {
    // An empty folder or report leaves the option's existing value. An empty -o never reaches
    // here, because parseCommandLine refuses it first.
    if (!given.outputFolder.empty())
        options.outputFolder = given.outputFolder;
    options.to = given.to;
    if (!given.report.empty())
        options.report = given.report;
    options.jobs = given.jobs;
    options.tags = !given.noTags;
    // Checked in order: --overwrite, then --skip. Without either, the run asks when standard input
    // is a terminal and skips otherwise.
    options.existing = given.overwrite   ? ExistingOutput::Overwrite
                       : given.skip      ? ExistingOutput::Skip
                       : stdinIsTerminal ? ExistingOutput::Ask
                                         : ExistingOutput::Skip;

    settings::Settings& s = options.settings;
    if (given.preset)
        s.mp3PresetType = static_cast<std::int16_t>(*given.preset);
    // The lookup always succeeds, because CLI::IsMember let only table values through.
    if (given.rate)
        s.mp3SamplingFreq = static_cast<std::int16_t>(*indexOf(sampleRates, *given.rate));
    if (given.bitrate)
        s.mp3BitRateQuality = static_cast<std::int16_t>(*indexOf(bitrates, *given.bitrate));
    if (given.channelMode)
        s.mp3ChannelMode = static_cast<std::int16_t>(*given.channelMode);
    if (given.quality)
        s.mp3Encoderquality = static_cast<std::int16_t>(*given.quality);
    if (given.cdFormat)
        s.wavDecodeToCD = true;
    if (given.originalFormat)
        s.wavDecodeToCD = false;
    if (given.normalize) {
        s.wavNormalize = true;
        s.wavNormalizeValue = static_cast<std::int16_t>(*given.normalize);
    }
    // Handled after --normalize, but the two cannot both be given.
    if (given.noNormalize)
        s.wavNormalize = false;
    // Custom settings asked for on the command line take effect over a stored preset.
    if (!given.preset && (given.rate || given.bitrate || given.channelMode))
        s.mp3PresetType = 0;
}

// A choice the MPEG format cannot honour: one given here is refused (the usage error's text),
// a stored one is brought to the nearest that is allowed, with a line in `warnings`.
std::optional<std::string> settingsRefused(const Given& given, settings::Settings& s,
                                           std::vector<std::string>& warnings) {
    // A preset chooses its own rate, bit rate and channel mode: what was given with it would be
    // dropped without a word.
    if (given.preset && *given.preset > 0 && (given.rate || given.bitrate || given.channelMode)) {
        // Builds the list of what was given beside the preset, for example "--rate, --bitrate".
        // "--preset 0" with those options is not refused.
        std::string named;
        for (const auto& [name, asked] : {std::pair{"--rate", given.rate.has_value()},
                                          {"--bitrate", given.bitrate.has_value()},
                                          {"--channel-mode", given.channelMode.has_value()}})
            if (asked)
                named += (named.empty() ? "" : ", ") + std::string(name);
        return std::string("--preset " + std::to_string(*given.preset) +
                           " chooses its own sampling frequency, bit rate and channel mode, so " +
                           named + " would not be used; leave out " + named +
                           ", or give --preset 0 for custom settings");
    }
    // A bit rate that MPEG audio has no room for at the rate: one given here is
    // refused, a stored one is brought to the nearest that is allowed, and said so.
    const int rateIndex = tablePosition(s.mp3SamplingFreq),
              bitrateIndex = tablePosition(s.mp3BitRateQuality);
    // The check covers only custom settings (preset 0 or below) whose stored indexes lie inside
    // the tables. It runs after apply, so s holds the stored settings with the command line laid
    // over them.
    if (s.mp3PresetType <= 0 && rateIndex < static_cast<int>(sampleRates.size()) &&
        bitrateIndex < static_cast<int>(bitrates.size())) {
        const int hz = sampleRates[static_cast<std::size_t>(rateIndex)];
        const int kbps = bitrates[static_cast<std::size_t>(bitrateIndex)];
        // allowedBitrates gives the lowest and highest bit rate MPEG audio allows at hz, and
        // holds() tests a value against them.
        const auto allowed = codec::mp3::allowedBitrates(hz);
        if (!allowed.holds(kbps)) {
            const std::string range = "at " + std::to_string(hz) + " Hz MPEG audio allows " +
                                      std::to_string(allowed.lowest) + " to " +
                                      std::to_string(allowed.highest) + " kbit/s";
            // A --bitrate that was typed is refused even when the rate came from the stored
            // settings, and the message then points at --rate.
            if (given.bitrate)
                return std::string(
                    "--bitrate " + std::to_string(kbps) + " cannot be written: " + range +
                    (given.rate ? ""
                                : " (the sampling frequency is the stored one; --rate "
                                  "changes it)"));
            // A stored bit rate below the range is raised to its lowest; one above is lowered to
            // its highest.
            const int nearest = kbps < allowed.lowest ? allowed.lowest : allowed.highest;
            s.mp3BitRateQuality = static_cast<std::int16_t>(*indexOf(bitrates, nearest));
            warnings.push_back("arvelle-batch: the stored bit rate of " + std::to_string(kbps) +
                               " kbit/s cannot be written: " + range + "; this run writes " +
                               std::to_string(nearest) + " kbit/s (--bitrate chooses another)");
        }
    }
    return std::nullopt;
}

} // namespace

ParseResult parseCommandLine(int argc, const char* const* argv, const settings::Settings& stored,
                             bool stdinIsTerminal, unsigned cores, int helpColumns) {
    ParseResult result;
    BatchOptions& options = result.options;
    options.settings = stored;
    // A core count of 0 still gives one job.
    options.jobs = std::max(1u, cores);

    CLI::App app{"", "arvelle-batch"};
    describe(app, helpColumns);
    Given given;
    addRunOptions(app, options, given);
    addPlanOptions(app, options, given);
    addNameOptions(app, options, given);
    addLoudnessOptions(app, given);
    addFormatOptions(app, given, stored);

    // Returns a copy of the result marked Exit, so each refusal can be a single return.
    auto exit = [&](int code, std::string message) {
        result.outcome = ParseOutcome::Exit;
        result.exitCode = code;
        result.message = std::move(message);
        return result;
    };
    // Help and version reach the program as exceptions from parse, before any check runs.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion&) {
        return exit(0, versionText() + "\n");
    } catch (const CLI::CallForHelp&) {
        return exit(0, app.help());
    } catch (const CLI::ParseError& error) {
        return exit(2, parseFailure(app, error, argc, argv));
    }
    // "-o ''" sets the option with an empty value. Refusing it here keeps apply from falling back
    // silently to writing beside the inputs.
    if (given.outputOption->count() > 0 && given.outputFolder.empty())
        return exit(2, "arvelle-batch: the output folder (-o) is empty; name a folder, or leave "
                       "-o out to write each output next to its input\nRun with --help for more "
                       "information.\n");
    // The share must be parsed before loudnessRefused, which reads options.share.
    if (const auto refused = shareRefused(given, options))
        return exit(2, "arvelle-batch: " + *refused + "\nRun with --help for more information.\n");
    if (const auto refused = nameRefused(given, options))
        return exit(2, "arvelle-batch: " + *refused + "\nRun with --help for more information.\n");
    // apply must come before settingsRefused, which checks the merged settings. loudnessRefused
    // runs last so that turning off wavNormalize overrides what apply set.
    apply(given, stdinIsTerminal, options);
    result.presetGiven = given.preset.has_value();
    // Warnings about stored settings go into the result even when the parse succeeds.
    if (const auto refused = settingsRefused(given, options.settings, result.warnings))
        return exit(2, "arvelle-batch: " + *refused + "\nRun with --help for more information.\n");
    if (const auto refused = loudnessRefused(given, options))
        return exit(2, "arvelle-batch: " + *refused + "\nRun with --help for more information.\n");
    return result;
}

} // namespace kestrova::batch
