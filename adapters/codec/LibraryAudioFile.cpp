/*
 * Joins one Decoder for input and one Encoder for output behind a single object. openInput picks a
 * decoder for the path. readBlock hands out interleaved 16-bit samples, never beyond the decoder's
 * announced length, and counts what it has delivered. The setters store output format, MP3 plan,
 * quality, WAV options and tags. createOutput builds the encoder from them, so they must be set
 * before it. close drops the decoder and finishes the encoder, keeping what it wrote in
 * lastOutput_.
 */
#include "adapters/codec/LibraryAudioFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>

#include "adapters/codec/Errors.h"
#include "common/Paths.h"

namespace kestrova::codec {

LibraryAudioFile::~LibraryAudioFile() {
    try {
        close();
    } catch (const Failure&) {
        // Nobody is left to tell; the handles are released all the same.
    }
}

// The two int arguments are unused. Opening an input first calls close, which also finishes any
// output still open.
void LibraryAudioFile::openInput(const std::string& path, int, int) {
    close();
    decoder_ = openDecoder(path, decoding_);
    inputPath_ = path;
    delivered_ = 0;
}

Decoder& LibraryAudioFile::input() {
    if (!decoder_)
        throw Failure(errors::notOpen, "No input file is open");
    return *decoder_;
}

std::int64_t LibraryAudioFile::getLength() {
    return input().length();
}
int LibraryAudioFile::getChannels() {
    return input().channels();
}
int LibraryAudioFile::getSampleRate() {
    return input().sampleRate();
}
std::vector<std::string> LibraryAudioFile::inputWarnings() {
    return input().warnings();
}

std::span<const std::int16_t> LibraryAudioFile::readBlock(std::size_t maxSamples) {
    Decoder& decoder = input();
    const std::size_t channels = std::size_t(decoder.channels());
    // With 2 channels, maxSamples 1 is refused, and maxSamples 5 yields 2 frames, that is 4
    // samples.
    if (maxSamples < channels)
        throw Failure(errors::invalidValue, "Invalid block size " + std::to_string(maxSamples) +
                                                ": a block holds at least one frame of " +
                                                std::to_string(channels) + " samples");
    // Never past the announced length: the caller stops at that count.
    const std::size_t frames = std::size_t(
        std::min<std::int64_t>(std::int64_t(maxSamples / channels), decoder.length() - delivered_));
    // With length 1000, delivered 990 and maxSamples 4096 in stereo, frames is min(2048, 10) = 10,
    // so 20 samples. Once the length is reached, frames is 0 and an empty span is returned. The
    // buffer only grows.
    if (block_.size() < frames * channels)
        block_.resize(frames * channels);
    std::size_t filled = 0;
    // A decoder may return fewer frames than asked for, so reading loops. A zero return before the
    // count is met means the file holds less than it declared.
    while (filled < frames) {
        const std::size_t got = decoder.read(block_.data() + filled * channels, frames - filled);
        if (got == 0)
            throw Failure(errors::truncated,
                          "The file " + errors::quoted(inputPath_) + " ends early: " +
                              std::to_string(delivered_ + std::int64_t(filled)) + " of " +
                              std::to_string(decoder.length()) + " sample frames could be read");
        filled += got;
    }
    delivered_ += std::int64_t(filled);
    // The span points into block_ and stays valid only until the next readBlock.
    return {block_.data(), filled * channels};
}

void LibraryAudioFile::createOutput(const std::string& path, int) {
    // Taken first: whatever happens, they belong to this output only.
    OutputTags tags = std::exchange(tags_, {});
    // Also drops the input and finishes any earlier output.
    close();
    const std::string kind = paths::lowerAscii(paths::extension(path));
    if (kind != "mp3" && kind != "wav")
        throw Failure(errors::unsupportedOutput,
                      "Cannot create " + errors::quoted(path) +
                          ": the converter writes only .mp3 and .wav files");
    // Everything that can refuse the format happens before the file is opened: a refusal
    // leaves an existing file of that name as it was and creates none.
    std::unique_ptr<Encoder> encoder =
        kind == "wav"
            ? makeWavEncoder(path, outRate_, outChannels_, wavOptions_, std::move(tags))
            : makeMp3Encoder(path, outRate_, outChannels_, mp3::planFor(settings_, fallback_),
                             mp3::lameQualityFor(encoderQuality_), std::move(tags.id3v2));
    // The file is truncated only after the encoder exists. The process umask narrows 0666.
    handles::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd)
        throw errors::osFailure(errno, "Cannot create " + errors::quoted(path));
    // The encoder owns the descriptor from here on.
    encoder->attach(std::move(fd), writing_);
    encoder_ = std::move(encoder);
}

// Bounds are checked before anything changes. If the open encoder throws on the new format, the
// stored rate and channels keep their previous values.
void LibraryAudioFile::setOutputFormat(int sampleRate, int channels) {
    if (sampleRate < 1 || sampleRate > 768000)
        throw Failure(errors::invalidValue,
                      "Invalid sampling rate " + std::to_string(sampleRate) + " Hz");
    if (channels != 1 && channels != 2)
        throw Failure(errors::invalidValue, "Invalid channel count " + std::to_string(channels) +
                                                ": output has 1 or 2 channels");
    if (encoder_)
        encoder_->setInputFormat(sampleRate, channels);
    outRate_ = sampleRate;
    outChannels_ = channels;
}

void LibraryAudioFile::setMp3Format(int sampleRate, int kbps, int channels) {
    if (sampleRate < 1 || kbps < 1 || (channels != 1 && channels != 2))
        throw Failure(errors::invalidValue, "Invalid MP3 format " + std::to_string(sampleRate) +
                                                " Hz, " + std::to_string(kbps) + " kbit/s, " +
                                                std::to_string(channels) + " channels");
    // Used by planFor at the next createOutput and by getSettingsText.
    fallback_ = {sampleRate, kbps, channels};
}

void LibraryAudioFile::writeBlock(std::span<const std::int16_t> samples) {
    if (!encoder_)
        throw Failure(errors::notOpen, "No output file is open");
    encoder_->write(samples);
}

void LibraryAudioFile::setEncoderSettings(const EncoderSettings& settings) {
    // A preset of 0 or below passes unchecked; a positive number must name an existing preset.
    if (settings.preset() > 0 && !mp3::findPreset(settings.preset()))
        throw Failure(errors::invalidValue, "Invalid property value: there is no encoder preset " +
                                                std::to_string(settings.preset()) +
                                                " (presets are 1 to " +
                                                std::to_string(mp3::presets().size()) + ")");
    settings_ = settings;
}

std::string LibraryAudioFile::getSettingsText() {
    return mp3::describe(mp3::planFor(settings_, fallback_));
}

void LibraryAudioFile::setEncoderQuality(int quality) {
    encoderQuality_ = quality;
}

void LibraryAudioFile::setWavOptions(const WavOptions& options) {
    // The level is checked only when normalisation is on.
    if (options.normalize && (options.normalizeLevel < 1 || options.normalizeLevel > 100))
        throw Failure(errors::invalidValue, "Invalid normalisation level " +
                                                std::to_string(options.normalizeLevel) +
                                                " %: it lies between 1 and 100");
    wavOptions_ = options;
}

void LibraryAudioFile::setOutputTags(OutputTags tags) {
    tags_ = std::move(tags);
}

void LibraryAudioFile::close() {
    decoder_.reset();
    inputPath_.clear();
    delivered_ = 0;
    if (encoder_) {
        // Released whatever finish() says, so a failed close leaves nothing half open.
        std::unique_ptr<Encoder> encoder = std::move(encoder_);
        // Emptied before finish, so if finish throws, lastOutput_ holds nothing rather than an
        // earlier output's result.
        lastOutput_ = {};
        encoder->finish();
        lastOutput_ = encoder->written();
    }
}

} // namespace kestrova::codec
