/*
 * Turns the batch runner's events into newline-delimited JSON: one object each for a run's start,
 * a finished file, a finished album, an ignored input and a copied image. Each object is built as
 * a json value, dumped on one line by text() and handed to write(), which loops until every byte
 * is out. The first write or close that fails sets failed_, prints one warning and silences every
 * later line. runStarted stores dryRun_, which copied() reads later. Reporters fans each event out
 * to a list of reporters.
 */
#include "batch/JsonReport.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "batch/TerminalReport.h"
#include "codec/Mp3Tables.h"
#include "common/TextConversions.h"
#include "shared/product/Product.h"

namespace kestrova::batch {
namespace {

using nlohmann::json;

// An Outcome value outside the listed enumerators falls through the switch and is reported as
// "failed".
const char* statusOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Converted:
        return "converted";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Failed:
        return "failed";
    case Outcome::Interrupted:
        return "interrupted";
    case Outcome::Planned:
        return "planned";
    }
    return "failed";
}

// The path as text, and where it is not UTF-8 its bytes as well, so that nothing is lost.
void putPath(json& line, const char* key, const std::string& path) {
    line[key] = path;
    if (!text::isUtf8(path))
        line[std::string(key) + "_bytes"] = base64(path);
}

// Indent -1 dumps the object on a single line, so each object stays one line of the report.
// Passing false for ensure_ascii leaves valid UTF-8 as it is rather than escaping it.
std::string text(const json& line) {
    // Invalid bytes are replaced in the text fields; the *_bytes fields keep them.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A value of one of the MP3 tables by its index, as the writer takes it; null where the stored
// index lies outside the table.
template <typename T, std::size_t N> json tableValue(const std::array<T, N>& table, int index) {
    if (index < 0)
        index = -index; // the slider's negative positions count like positive ones
    // With a three-entry table, index 3 or more gives null, and index -1 reads entry 1.
    if (index >= static_cast<int>(N))
        return nullptr;
    return table[static_cast<std::size_t>(index)];
}

// Codes 0 to 3 and 100 get a name; any other code is written as the bare number, so no value is
// dropped.
json channelMode(int mode) {
    switch (mode) {
    case 0:
        return "mono";
    case 1:
        return "stereo";
    case 2:
        return "joint";
    case 3:
        return "dual";
    case 100:
        return "default";
    }
    return mode;
}

// gmtime_r fills a caller-owned tm. The 32-byte buffer holds the 20 characters of
// "YYYY-MM-DDTHH:MM:SSZ" plus the terminator for four-digit years.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// The output's loudness as measured (integrated LUFS, range LU, true peak dBTP; null where the
// audio has none) and the ReplayGain values its tags got.
// `tags`: the ReplayGain values written, which a run that writes none leaves out.
void putLoudness(json& line, const codec::Loudness& loudness,
                 const std::optional<gain::GainTags>& tags) {
    // Maps a missing measurement to JSON null rather than omitting the key, so "loudness" always
    // carries all three keys.
    const auto value = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
    line["loudness"] = {{"integrated", value(loudness.integrated)},
                        {"range", value(loudness.range)},
                        {"true_peak", loudness.truePeak > 0
                                          ? json(gain::decibelsOf(loudness.truePeak))
                                          : json(nullptr)}};
    // Without tags there is no "replaygain" key at all. With tags whose four fields are all empty,
    // an empty object is written.
    if (!tags)
        return;
    json replayGain = json::object();
    if (tags->trackGain)
        replayGain["track_gain"] = *tags->trackGain;
    if (tags->trackPeak)
        replayGain["track_peak"] = *tags->trackPeak;
    if (tags->albumGain)
        replayGain["album_gain"] = *tags->albumGain;
    if (tags->albumPeak)
        replayGain["album_peak"] = *tags->albumPeak;
    line["replaygain"] = std::move(replayGain);
}

} // namespace

// Each group of three bytes becomes four digits. For the two bytes "ab", the group is 0x616200,
// giving digits 24, 22 and 8 ("YWI") plus one '='. Empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4+2)/3 = 2 groups, so 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast through uint8_t stops a byte above 0x7F in a signed char from sign-extending
        // into the upper bits of the group.
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left > 1)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (left > 2)
            group |= std::uint8_t(bytes[i + 2]);
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += left > 1 ? digits[(group >> 6) & 63] : '=';
        text += left > 2 ? digits[group & 63] : '=';
    }
    return text;
}

void JsonReport::runStarted(const std::vector<std::string>& arguments,
                            const settings::Settings& settings, const RunKind& kind) {
    // Kept for copied(), which reports "planned_copy" instead of "copied" only after a dry run was
    // announced here.
    dryRun_ = kind.dryRun;
    json line;
    line["status"] = "run";
    if (kind.dryRun)
        line["dry_run"] = true;
    if (kind.share)
        line["share"] = std::to_string(kind.share->index) + "/" + std::to_string(kind.share->count);
    if (kind.name)
        putPath(line, "name", *kind.name);
    if (kind.numberClashes)
        line["number_clashes"] = true;
    line["started"] = utcNow();
    line["arguments"] = arguments;
    // Once any argument is not UTF-8, every argument is encoded, so "arguments_bytes" lines up
    // index for index with "arguments".
    if (!std::all_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return text::isUtf8(argument); })) {
        json bytes = json::array();
        for (const std::string& argument : arguments)
            bytes.push_back(base64(argument));
        line["arguments_bytes"] = bytes;
    }
    // "rate" and "bitrate" are null when the stored index lies outside its table. "normalize" is
    // false, or the normalize value when normalizing is on.
    line["settings"] = {
        {"preset", settings.mp3PresetType},
        {"rate", tableValue(codec::mp3::samplingFrequencies, settings.mp3SamplingFreq)},
        {"bitrate", tableValue(codec::mp3::bitrates, settings.mp3BitRateQuality)},
        {"channel_mode", channelMode(settings.mp3ChannelMode)},
        {"quality", settings.mp3Encoderquality},
        {"cd_format", settings.wavDecodeToCD},
        {"normalize", settings.wavNormalize ? json(settings.wavNormalizeValue) : json(false)}};
    line["version"] = std::to_string(programVersion.major) + "." +
                      std::to_string(programVersion.minor) + "." +
                      std::to_string(programVersion.revision);
    write(text(line));
}

// The index is not used; a line is identified by its input path.
void JsonReport::finished(std::size_t, const FileResult& result) {
    json line;
    putPath(line, "input", result.input);
    if (!result.output.empty())
        putPath(line, "output", result.output);
    line["status"] = statusOf(result.outcome);
    // A failure carries its error number and text. Any other outcome puts a non-empty description
    // under "reason".
    if (result.outcome == Outcome::Failed) {
        line["error"] = result.number;
        line["error_text"] = result.description;
    } else if (!result.description.empty()) {
        line["reason"] = result.description;
    }
    if (!result.partial.empty())
        putPath(line, "partial", result.partial);
    // A rate of zero or less leaves out both the frame count and the rate, so a consumer sees
    // either both keys or neither.
    if (result.inputRate > 0) {
        line["input_frames"] = result.inputFrames;
        line["input_rate"] = result.inputRate;
    }
    if (result.outputRate > 0) {
        line["output_frames"] = result.outputFrames;
        line["output_rate"] = result.outputRate;
    }
    if (!result.writtenWith.empty())
        line["written_with"] = result.writtenWith;
    if (result.outcome != Outcome::Planned) // nothing was done, in no time
        line["seconds"] = result.seconds;
    // The gain tags are passed only when tagsGain is set; otherwise the loudness appears without a
    // "replaygain" key.
    if (result.loudness)
        putLoudness(line, *result.loudness,
                    result.tagsGain ? std::optional(result.gain) : std::nullopt);
    if (result.targetGain)
        line["gain"] = {{"applied", result.targetGain->gain},
                        {"short_by", result.targetGain->shortBy}};
    if (!result.warnings.empty())
        line["warnings"] = result.warnings;
    write(text(line));
}

// Builds one line per finished album, after the lines of its tracks have been written by
// finished().
void JsonReport::albumFinished(const AlbumResult& album) {
    json line;
    line["status"] = "album";
    if (album.name.empty())
        line["album"] = nullptr; // the files named
    else
        putPath(line, "album", album.name);
    line["tracks"] = album.tracks;
    // An album always passes its gain as tags, so an album with a measured loudness always gets a
    // "replaygain" object.
    if (album.loudness)
        putLoudness(line, *album.loudness, std::optional(album.gain));
    if (album.targetGain)
        line["gain"] = {{"applied", album.targetGain->gain},
                        {"short_by", album.targetGain->shortBy}};
    if (!album.warnings.empty())
        line["warnings"] = album.warnings;
    write(text(line));
}

void JsonReport::ignored(const std::string& path, const std::string& why) {
    json line;
    putPath(line, "input", path);
    line["status"] = "ignored";
    line["reason"] = why;
    write(text(line));
}

void JsonReport::copied(const std::string& from, const std::string& to) {
    json line;
    putPath(line, "input", from);
    putPath(line, "output", to);
    line["status"] = dryRun_ ? "planned_copy" : "copied";
    write(text(line));
}

void JsonReport::write(std::string line) {
    if (failed_)
        return; // a report with a gap would mislead more than one that stops
    // The newline is appended here so that it goes out in the same write as the object.
    line += '\n';
    // One write for the whole line where the system allows, so that runs appending to one
    // report side by side never mix their lines.
    std::size_t done = 0;
    // A short write advances done and writes the rest. EINTR retries at once. EAGAIN waits in poll
    // without a timeout. Anything else fails, including a return of 0, which has no errno and is
    // reported as EIO.
    while (done < line.size()) {
        const ssize_t wrote = ::write(file_.fd(), line.data() + done, line.size() - done);
        if (wrote > 0) {
            done += std::size_t(wrote);
        } else if (wrote < 0 && errno == EINTR) {
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output may come non-blocking from whoever started the program.
            pollfd ready{file_.fd(), POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else {
            fail(wrote < 0 ? errno : EIO);
            return;
        }
    }
}

void JsonReport::fail(int error) {
    // std::exchange sets failed_ before warnings_ is checked, so even with no warnings stream the
    // report stops. Only the first failure prints.
    if (std::exchange(failed_, true) || !warnings_)
        return;
    // A file name of "-" stands for standard output.
    const std::string report = file_.name() == "-" ? "the report on standard output"
                                                   : "the report '" + printable(file_.name()) + "'";
    // When the terminal report is on the same stream, "\r\033[K" moves to the line start and
    // erases its status line first.
    std::fprintf(warnings_,
                 "%sarvelle-batch: %s could not be written: %s; it lacks the lines from here on "
                 "and the run ends with exit status 1\n",
                 warningsOnTerminal_ ? "\r\033[K" : "", report.c_str(), std::strerror(error));
    std::fflush(warnings_);
}

void JsonReport::finish() {
    // close() returns a nonzero error number on failure. After an earlier failure, fail() adds no
    // second warning.
    if (const int error = file_.close())
        fail(error);
}

// Each forwarding method calls the reporters in the order the vector was given, so earlier
// reporters see each event first.
void Reporters::started(std::size_t index, const std::string& input) {
    for (Reporter* reporter : reporters_)
        reporter->started(index, input);
}
void Reporters::progress(std::size_t index, int percent) {
    for (Reporter* reporter : reporters_)
        reporter->progress(index, percent);
}
void Reporters::finished(std::size_t index, const FileResult& result) {
    for (Reporter* reporter : reporters_)
        reporter->finished(index, result);
}
void Reporters::found(std::size_t inputs, bool complete) {
    for (Reporter* reporter : reporters_)
        reporter->found(inputs, complete);
}
void Reporters::readingTags(std::size_t done, std::size_t inputs) {
    for (Reporter* reporter : reporters_)
        reporter->readingTags(done, inputs);
}
void Reporters::ignored(const std::string& path, const std::string& why) {
    for (Reporter* reporter : reporters_)
        reporter->ignored(path, why);
}
void Reporters::copied(const std::string& from, const std::string& to) {
    for (Reporter* reporter : reporters_)
        reporter->copied(from, to);
}
void Reporters::asking(bool open) {
    for (Reporter* reporter : reporters_)
        reporter->asking(open);
}
void Reporters::albumFinished(const AlbumResult& album) {
    for (Reporter* reporter : reporters_)
        reporter->albumFinished(album);
}

} // namespace kestrova::batch
