#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/AudioFile.h"
#include "codec/LoudnessMeter.h"
#include "codec/TagCarrier.h"

// One file's conversion, written once for every front end: the window's queue adds its yields,
// its cancel test and its messages around it; a front end without questions calls convertFile.
// Nothing here talks to the user or to an event loop, and nothing is shared between objects, so
// several workers may convert at once, each with its own reader and writer.
namespace kestrova::conversion {

// WAV inputs become MP3 files; every other input (MP3, MP2, MP1, MPEG, anything else the
// reader recognises by content) becomes a WAV file.
enum class JobKind { WavToMp3, MpegToWav };

// By the input's extension, in any letter case.
JobKind jobKindFor(std::string_view inputPath);

// ".mp3" or ".wav".
std::string outputExtension(JobKind kind);

// Where outputs are written: next to their input, or in one folder (possibly empty, which
// gives a path in the root).
struct OutputPlace {
    bool sameFolder = true;
    std::string folder;
};

// The folder (the input's own, or the chosen one), the input's base name, the extension.
std::string makeOutputPath(std::string_view inputPath, std::string_view extension,
                           const OutputPlace& place);

// True when something is there to read at the input path; false when there is nothing of that
// name. A folder is a Failure that says so, and so is any other answer of the system (a folder
// on the way that may not be searched, say), naming the path and the system's reason.
bool inputIsThere(const std::string& path);

// True when anything is at the output path, a symbolic link that leads nowhere included: the
// front end asks, or applies its policy, before it is replaced. False when nothing is there.
// A Failure when what is there may never be replaced by an output: anything but a regular file
// (a folder, a named pipe, a device, a socket), or the input itself under another name (a hard
// link, or a link that leads to it). Outputs are written through links, so the file a link
// leads to is what is compared.
bool outputIsThere(const std::string& input, const std::string& output);

// Percent of `total` that `done` is, rounded to the nearest whole number with halves to the
// even neighbour; 100 for an empty total.
int percentOf(std::int64_t done, std::int64_t total);

// The samples a copy reads at a time: half a second of two channels or two seconds of one
// (rate × 2 / channels), and at least one frame.
std::size_t blockSamples(int rate, int channels);

// What a front end hears of a running copy, and how it stops it. The calls come in this order
// for every block: blockWritten, then (unless the input is complete) stopRequested, then (unless
// stopped) betweenBlocks.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // The block is written; percent of the input's samples are done.
    virtual void blockWritten(int percent) { (void)percent; }
    // True stops the copy before the next block; the output keeps what was written.
    virtual bool stopRequested() { return false; }
    // Before the next block is read.
    virtual void betweenBlocks() {}
};

enum class CopyEnd {
    Finished, // every sample of the input was written
    Stopped,  // the observer stopped it
};

// The steps of one file on a reader and a writer that the caller owns. Every failure is a
// kestrova::Failure: the codec's own, or one of the conversion's table (ConversionErrors.h).
//
// Counts are exact 64-bit sample counts, so inputs of any length convert completely. A
// one-channel input is written as two identical channels at the input's own rate. Memory stays
// at one block whatever the input's length: half a second of two-channel input, two seconds of
// one-channel input (written as four seconds' worth of samples).
//
// With a tag carrier the input's tags go to the output too. Tags never cost audio: what cannot
// be carried is left out and told in warnings(), and the conversion goes on.
class FileConversion {
public:
    FileConversion(codec::AudioFile& reader, codec::AudioFile& writer, JobKind kind,
                   codec::TagCarrier* tags = nullptr)
        : reader_(reader), writer_(writer), kind_(kind), tags_(tags) {}

    // Before the input is looked at: closes the writer and, for MP3 output, sets the fixed MP3
    // format (44100 Hz, 128 kbit/s, two channels) used while no encoder settings are attached.
    void prepareWriter();

    // Opens the input and checks what it reports, sets the output's format, checks the output
    // path again (outputIsThere) and only then creates the output, replacing a file of that name.
    // The WAV options reach the writer only for WAV output. Whatever is refused (an input that
    // cannot be read, a format the writer cannot write, an output that may not be replaced)
    // fails before the output is created, so an existing file stays as it was. The input's tags
    // are read here and reach the writer with the output; a normalised WAV output gets them
    // without the input's gain values. With `writeTo` the writer writes there instead (a
    // temporary that the caller gives the output's name when it is complete); the output path
    // is still the one checked.
    void open(const std::string& input, const std::string& output,
              const codec::WavOptions& wavOptions = {}, const std::string& writeTo = {});

    // The audio as it is written goes through `meter` too (none: not measured). Set after open,
    // with a meter made for writtenChannels() at sampleRate().
    void measureWith(codec::LoudnessMeter* meter) { meter_ = meter; }

    // Every sample is multiplied by `factor` before it is written (and measured), rounded to the
    // nearest and held within the 16-bit range. 1 leaves the audio as it is. Set before open: an
    // output of another level does not carry the gain values its input's tags held, which
    // describe the input's level.
    void applyGain(double factor) { gain_ = factor; }

    // Copies block by block until the input is complete or the observer stops it.
    CopyEnd copy(CopyObserver& observer);

    // Closes the reader, then the writer (finishing the output).
    void close();

    // What the open input reports, and how far the copy is.
    std::int64_t frames() const { return frames_; }
    int channels() const { return channels_; }
    int sampleRate() const { return rate_; }
    std::int64_t totalSamples() const { return total_; }
    std::int64_t writtenSamples() const { return written_; }
    std::size_t blockSize() const { return blockSize_; }
    // The channels the output gets: a one-channel input goes out on two unless it is a WAV in
    // the input's own format.
    int writtenChannels() const { return keepsMono_ ? 1 : 2; }
    // The same, before an input is opened: for an input of `channels` converted as `kind`.
    static int writtenChannelsFor(JobKind kind, int channels, const codec::WavOptions& wav);
    // What the file last opened lost on the way (tags the carrier could not carry, audio the
    // input promised but does not hold), one line each; the conversion went on.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    codec::OutputTags readTags(const std::string& input, const codec::WavOptions& wavOptions);

    codec::AudioFile& reader_;
    codec::AudioFile& writer_;
    JobKind kind_;
    codec::TagCarrier* tags_;
    codec::LoudnessMeter* meter_ = nullptr;
    double gain_ = 1.0;
    std::vector<std::int16_t> scaled_; // a block with the gain applied
    std::vector<std::string> warnings_;

    std::int64_t frames_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t total_ = 0;
    std::int64_t written_ = 0;
    std::size_t blockSize_ = 0;
    std::vector<std::int16_t> doubled_; // a one-channel block on both channels
    bool keepsMono_ = false;            // a one-channel input written as one channel
};

// A whole file for front ends that ask nothing: prepare, open, copy, close. On a failure both
// objects are closed (what was written stays on disk) and the failure is thrown on. Existence
// tests and the decision to replace an existing output are the caller's.
CopyEnd convertFile(codec::AudioFile& reader, codec::AudioFile& writer, JobKind kind,
                    const std::string& input, const std::string& output,
                    const codec::WavOptions& wavOptions, CopyObserver& observer);

} // namespace kestrova::conversion
