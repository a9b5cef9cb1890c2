/*
 * Checks the audio reading path on arbitrary bytes. The input is written to a scratch file, an
 * audio file object from the library factory opens it, and the channels, rate and length it
 * announces are checked. readBlock is then called with the conversion job's block size until it
 * returns an empty block, and the frames must add up to the length. Only after that full read is
 * the file opened a second time through openDecoder, to confirm that the decoder itself ends
 * exactly at that length. The two prefix tests let each target send an input on to the reader it
 * covers.
 */
#include "fuzz/ReaderCheck.h"

#include <cstring>
#include <memory>
#include <vector>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"
#include "adapters/codec/LibraryCodecFactory.h"
#include "common/Failure.h"
#include "fuzz/FuzzSupport.h"
#include "shared/conversion/FileConversion.h"

namespace kestrova::fuzz {

bool startsAsRiffFamily(const std::uint8_t* data, std::size_t size) {
    // Twelve bytes cover the tag at offset 0 and the form tag at offset 8 that both tests read.
    if (size < 12)
        return false;
    const auto is = [&](std::size_t at, const char* tag) {
        return std::memcmp(data + at, tag, 4) == 0;
    };
    const bool wave = is(8, "WAVE");
    // A WAVE form may sit under any of the four RIFF-family tags, while FORM counts only with AIFF
    // or AIFC, so "FORM....WAVE" is not taken.
    return ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64") || is(0, "BW64")) && wave) ||
           (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")));
}

bool startsAsMpegAudio(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && std::memcmp(data, "ID3", 3) == 0)
        return true;
    // The sync bits are all eight bits of the first byte and the top three of the second: FF FB
    // passes, FF 1F does not.
    return size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
}

namespace {

std::string context(const std::string& what, std::int64_t length, int channels, int rate) {
    return what + " (length " + std::to_string(length) + " frames, " + std::to_string(channels) +
           " channels, " + std::to_string(rate) + " Hz)";
}

// The decoder under the audio file object, read on past the point where readBlock stops: it must
// end exactly at its length. Read in sizes that change from call to call, unlike the job's.
void checkDecoderEnd(const std::string& path, std::int64_t length, int channels) {
    std::unique_ptr<codec::Decoder> decoder;
    try {
        decoder = codec::openDecoder(path);
    } catch (const Failure& failure) {
        fail("the file opened once but not twice: " + failure.description());
    }
    // fail never returns, so decoder is set from here on.
    require(decoder->length() == length, "a second open announces " +
                                             std::to_string(decoder->length()) +
                                             " frames, the first " + std::to_string(length));
    require(decoder->channels() == channels, "a second open announces other channels");
    // Room for 4096 frames of two channels, the largest `want` below at the channel counts
    // checkReading lets through.
    std::vector<std::int16_t> buffer(4096 * 2);
    std::int64_t total = 0;
    for (std::size_t call = 0;; ++call) {
        // Calls 0, 1 and 2 ask for 1, 614 and 1227 frames; 613 is odd and so shares no factor with
        // 4096, and over 4096 calls every size from 1 to 4096 comes up once.
        const std::size_t want = 1 + (call * 613) % 4096;
        std::size_t got = 0;
        try {
            got = decoder->read(buffer.data(), want);
        } catch (const Failure& failure) {
            // Past the promised frames a failure harms no one: the job has stopped reading.
            require(total >= length,
                    "the decoder fails after " + std::to_string(total) + " of " +
                        std::to_string(length) +
                        " frames when read in other sizes: " + failure.description());
            return;
        }
        require(got <= want, "the decoder delivers more frames than asked for");
        if (got == 0)
            break;
        total += std::int64_t(got);
        // Checked on every call, so a decoder that never returns 0 fails once it passes its length
        // instead of looping.
        require(total <= length, "the decoder delivers " + std::to_string(total) +
                                     " frames or more, past its length of " +
                                     std::to_string(length) + ": the job drops the rest");
    }
    require(total == length, "the decoder ends after " + std::to_string(total) + " of " +
                                 std::to_string(length) + " frames when read in other sizes");
}

} // namespace

void checkReading(const std::uint8_t* data, std::size_t size, const std::string& extension) {
    // Being static, the path takes the extension of the first call; every later input overwrites
    // the same file.
    static const std::string path = scratchFolder() + "/input." + extension;
    writeWholeFile(path, textOf(data, size));

    const std::unique_ptr<codec::AudioFile> reader = codec::LibraryCodecFactory().createAudioFile();
    std::int64_t length = 0;
    int channels = 0, rate = 0;
    try {
        reader->openInput(path, 0, 1);
        length = reader->getLength();
        channels = reader->getChannels();
        rate = reader->getSampleRate();
    } catch (const Failure&) {
        return; // refused: a valid answer for any bytes
    }
    require(channels == 1 || channels == 2,
            context("channel count out of range", length, channels, rate));
    require(rate > 0, context("no sampling rate", length, channels, rate));
    require(length >= 0, context("a negative length", length, channels, rate));

    const std::size_t asked = conversion::blockSamples(rate, channels); // the job's block
    // For example, 8820 samples over 2 channels give 4410 frames, and with a length of 10000
    // maxCalls is 4: three blocks of 4410, 4410 and 1180 frames, then the empty one.
    const std::int64_t framesPerBlock = std::int64_t(asked) / channels;
    // Every block but the last is full, so this many calls reach the end or something is wrong;
    // it also keeps a decoder that never ends from spinning.
    const std::int64_t maxCalls = framesPerBlock > 0 ? length / framesPerBlock + 2 : 1;
    std::int64_t frames = 0;
    try {
        for (std::int64_t calls = 0;; ++calls) {
            // Checked before each read, so the read at call number maxCalls never happens.
            require(calls < maxCalls,
                    context("readBlock goes on past the length", length, channels, rate));
            const std::span<const std::int16_t> block = reader->readBlock(asked);
            if (block.empty())
                break;
            require(block.size() <= asked,
                    context("a block larger than asked for", length, channels, rate));
            require(
                block.size() % std::size_t(channels) == 0,
                context("a block that is not a whole number of frames", length, channels, rate));
            frames += std::int64_t(block.size()) / channels;
        }
    } catch (const Failure& failure) {
        // Any other failure number ends the check quietly after the reader is closed.
        require(failure.number() != codec::errors::truncated,
                context("getLength promised frames the decoder does not deliver: " +
                            failure.description(),
                        length, channels, rate));
        require(failure.number() != codec::errors::invalidValue,
                context("the job's block size is refused: " + failure.description(), length,
                        channels, rate));
        reader->close();
        return;
    }
    require(frames == length,
            context("read " + std::to_string(frames) + " frames", length, channels, rate));
    reader->close();
    // Reached only after a read without failures whose frames match the length.
    checkDecoderEnd(path, length, channels);
}

} // namespace kestrova::fuzz
