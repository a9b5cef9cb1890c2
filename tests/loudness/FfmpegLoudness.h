// Loudness as FFmpeg's ebur128 filter measures a file: the independent reading the tests hold
// the program's own against.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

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

inline FfmpegSummary measureWithFfmpeg(const std::string& path) {
    const std::string log = run(std::string(KESTROVA_FFMPEG) + " -nostdin -hide_banner -i " +
                                shellQuote(path) + " -af ebur128=peak=true -f null - 2>&1");
    const auto summary = log.rfind("Summary:");
    if (summary == std::string::npos) {
        ADD_FAILURE() << "FFmpeg printed no summary:\n" << log;
        return {};
    }
    return {valueAfter(log, summary, "I:"), valueAfter(log, summary, "LRA:"),
            valueAfter(log, summary, "Peak:")};
}

} // namespace kestrova::loudness::test
