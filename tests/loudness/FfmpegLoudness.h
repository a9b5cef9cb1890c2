// Loudness as FFmpeg's ebur128 filter measures a file: the independent reading the tests hold
// the program's own against.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/codec/CodecTestSupport.h"

namespace kestrova::loudness::test {

using codec::test::run;
using codec::test::shellQuote;

// The summary FFmpeg's ebur128 filter prints at the end of a file.
struct FfmpegSummary {
    double integrated = NAN; // LUFS
    double range = NAN;      // LU
    double truePeakDb = NAN; // dBTP
};

inline double valueAfter(const std::string& text, std::size_t from, const std::string& label) {
    const auto at = text.find(label, from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << label << " in FFmpeg's summary:\n" << text.substr(from);
        return NAN;
    }
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

inline FfmpegSummary summaryOf(const std::string& log) {
    const auto summary = log.rfind("Summary:");
    if (summary == std::string::npos) {
        ADD_FAILURE() << "FFmpeg printed no summary:\n" << log;
        return {};
    }
    return {valueAfter(log, summary, "I:"), valueAfter(log, summary, "LRA:"),
            valueAfter(log, summary, "Peak:")};
}

inline FfmpegSummary measureWithFfmpeg(const std::string& path) {
    return summaryOf(run(std::string(KESTROVA_FFMPEG) + " -nostdin -hide_banner -i " +
                         shellQuote(path) + " -af ebur128=peak=true -f null - 2>&1"));
}

// The files played one after the other, as an album's listener hears them.
inline FfmpegSummary measureJoinedWithFfmpeg(const std::vector<std::string>& paths) {
    std::string inputs, pads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        inputs += " -i " + shellQuote(paths[i]);
        pads += "[" + std::to_string(i) + ":a]";
    }
    return summaryOf(run(std::string(KESTROVA_FFMPEG) + " -nostdin -hide_banner" + inputs +
                         " -filter_complex " +
                         shellQuote(pads + "concat=n=" + std::to_string(paths.size()) +
                                    ":v=0:a=1,ebur128=peak=true") +
                         " -f null - 2>&1"));
}

// Makes `path` (its folder too) with FFmpeg from a lavfi source and output options.
inline std::string makeWithFfmpeg(const std::filesystem::path& path, const std::string& source,
                                  const std::string& options) {
    std::filesystem::create_directories(path.parent_path());
    run(std::string(KESTROVA_FFMPEG) + " -nostdin -v error -y -f lavfi -i " + shellQuote(source) +
        " " + options + " " + shellQuote(path.string()));
    return path.string();
}

// One tag of a file's container as ffprobe reads it; "" when it has none.
inline std::string tagOf(const std::string& path, const std::string& name) {
    std::string value =
        run(std::string(KESTROVA_FFPROBE) + " -v error -show_entries format_tags=" + name +
            " -of default=nw=1:nk=1 " + shellQuote(path));
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

} // namespace kestrova::loudness::test
