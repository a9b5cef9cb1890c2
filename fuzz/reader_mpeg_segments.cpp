// The MPEG audio reader that decodes one stream in segments on two threads, against the same
// reader on one thread: for any bytes, both deliver the same samples and end the same way.
// Segments are tiny here (8 frames), so a few kilobytes of input already cut into several.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "adapters/codec/Decoder.h"
#include "common/Failure.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ReaderCheck.h"

namespace {

using namespace kestrova;

struct Outcome {
    std::optional<std::int64_t> length; // empty: the open failed
    int channels = 0;
    std::vector<std::int16_t> samples;
    int failure = 0; // the number of the failure that ended the reading, if one did
};

Outcome readAll(const std::string& path, const codec::DecodeOptions& options) {
    Outcome outcome;
    std::unique_ptr<codec::Decoder> decoder;
    try {
        decoder = codec::openDecoder(path, options);
    } catch (const Failure& failure) {
        outcome.failure = failure.number();
        return outcome;
    }
    outcome.length = decoder->length();
    outcome.channels = decoder->channels();
    // Sizes that change from call to call, so blocks end anywhere in a segment.
    std::vector<std::int16_t> buffer(2 * 2000);
    try {
        for (std::size_t call = 0;; ++call) {
            const std::size_t want = 1 + (call * 397) % 2000;
            const std::size_t got = decoder->read(buffer.data(), want);
            if (got == 0)
                break;
            outcome.samples.insert(outcome.samples.end(), buffer.begin(),
                                   buffer.begin() + std::ptrdiff_t(got) * outcome.channels);
            // A decoder that never ends would hang the target instead of failing it.
            fuzz::require(std::int64_t(outcome.samples.size()) <=
                              *outcome.length * outcome.channels,
                          "the decoder delivers more frames than its length");
        }
    } catch (const Failure& failure) {
        outcome.failure = failure.number();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What libmpg123 reads: MPEG audio files and MPEG audio inside WAV files. The rest goes to
    // readers that decode on one thread.
    if (!kestrova::fuzz::startsAsMpegAudio(data, size) &&
        !kestrova::fuzz::startsAsRiffFamily(data, size))
        return -1;
    static const std::string path = kestrova::fuzz::scratchFolder() + "/input.mp3";
    kestrova::fuzz::writeWholeFile(path, kestrova::fuzz::textOf(data, size));

    const Outcome one = readAll(path, {});
    kestrova::codec::DecodeOptions parallel;
    parallel.threads = 2;
    parallel.segmentFrames = 8;
    parallel.minimumFrames = 48;
    const Outcome two = readAll(path, parallel);

    using kestrova::fuzz::require;
    require(one.length.has_value() == two.length.has_value(),
            "one reader opens the file, the other does not");
    if (!one.length)
        return 0;
    require(*one.length == *two.length,
            "the readers announce different lengths: " + std::to_string(*one.length) + " and " +
                std::to_string(*two.length));
    require(one.channels == two.channels, "the readers announce different channels");
    require(one.samples.size() == two.samples.size(),
            "one thread delivers " + std::to_string(one.samples.size()) + " samples, two " +
                std::to_string(two.samples.size()));
    if (!one.samples.empty()) {
        const auto [a, b] =
            std::mismatch(one.samples.begin(), one.samples.end(), two.samples.begin());
        require(a == one.samples.end(), "the samples differ from sample " +
                                            std::to_string(a - one.samples.begin()) + " on");
    }
    require(one.failure == two.failure, "the readers end differently: failure " +
                                            std::to_string(one.failure) + " and " +
                                            std::to_string(two.failure));
    return 0;
}
