/*
 * Reads an open input to its end only to measure its loudness, making the same progress, stop and
 * between-block calls a conversion's copy makes. readInto builds a fresh meter and feeds it block
 * by block, and measureInput wraps it so that the reader is closed on every way out: finished,
 * stopped or thrown.
 */
#include "shared/conversion/Measuring.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrova::conversion {

namespace {

Measured readInto(codec::AudioFile& reader, codec::LoudnessMeters& meters, int channels,
                  CopyObserver& observer) {
    const int read = reader.getChannels();
    Measured measured{meters.make(channels, reader.getSampleRate())};
    const std::size_t size = blockSamples(reader.getSampleRate(), read);
    const std::int64_t total = reader.getLength() * read;
    std::int64_t done = 0;
    std::vector<std::int16_t> doubled;
    // The pass ends at the first empty block, not at the reported length, so an input that holds
    // fewer or more samples than it reports is still read to its real end.
    for (auto block = reader.readBlock(size); !block.empty(); block = reader.readBlock(size)) {
        done += static_cast<std::int64_t>(block.size());
        // Each sample goes to both channels, interleaved: a block {a, b} becomes {a, a, b, b}, as
        // the conversion writes a one-channel input.
        if (read == 1 && channels == 2) {
            doubled.resize(block.size() * 2);
            for (std::size_t i = 0; i < block.size(); ++i)
                doubled[2 * i] = doubled[2 * i + 1] = block[i];
            block = doubled;
        }
        measured.meter->add(block);
        // Clamping done keeps the percent at 100 when the input holds more than its reported
        // length.
        observer.blockWritten(percentOf(std::min(done, total), total));
        if (observer.stopRequested()) {
            measured.end = CopyEnd::Stopped;
            break;
        }
        observer.betweenBlocks();
    }
    return measured;
}

} // namespace

Measured measureInput(codec::AudioFile& reader, codec::LoudnessMeters& meters, int channels,
                      CopyObserver& observer) {
    try {
        Measured measured = readInto(reader, meters, channels, observer);
        reader.close();
        return measured;
    } catch (...) {
        reader.close();
        throw;
    }
}

} // namespace kestrova::conversion
