#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/EncoderSettings.h"

namespace kestrova::codec {

// Options of WAV output, set on the writer before createOutput.
struct WavOptions {
    bool cdFormat = false;    // 44100 Hz, 16-bit, two channels
    bool normalize = false;   // scale so that the peak reaches normalizeLevel percent
    int normalizeLevel = 100; // 1..100
};

// Tags for one output, rendered by the tag component (TagCarrier.h): the writer places the bytes
// as they are and never looks inside them.
struct OutputTags {
    // A whole ID3v2 tag: an MP3 file begins with it, a WAV file carries it as its "id3 " chunk.
    std::vector<std::uint8_t> id3v2;
    // The content of a WAV file's "LIST" chunk, from "INFO" on; MP3 output has no place for it.
    std::vector<std::uint8_t> riffInfo;
    bool empty() const { return id3v2.empty() && riffInfo.empty(); }
};

// What an output holds once it is closed, as its encoder wrote it: sample frames at the output's
// own rate, and the settings in a short text ("MP3, 44100 Hz, 128 kbit/s, joint stereo").
struct WrittenOutput {
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    std::string settings;
    // The factor every sample was scaled by once written (the WAV normaliser's); 1 when none.
    double scaled = 1.0;
};

// One audio file object: an input to read block by block, or an output to write. Every
// operation that fails throws kestrova::Failure with a number and a description; the
// implementation documents its numbers (the library's own code where there is one).
class AudioFile {
public:
    virtual ~AudioFile() = default;

    // Reading. Samples are 16-bit signed, channels interleaved; more than two channels are
    // mixed down to two.
    virtual void openInput(const std::string& path, int mode = 0, int access = 1) = 0;
    virtual std::int64_t getLength() = 0; // exact count of sample frames readBlock delivers
    virtual int getChannels() = 0;        // 1 or 2
    virtual int getSampleRate() = 0;      // Hz
    // At most maxSamples samples, a whole number of frames; empty only at the end. The view
    // stays valid until the next call on this object.
    virtual std::span<const std::int16_t> readBlock(std::size_t maxSamples) = 0;
    // What the open input promised and does not hold (a file that ends before its audio does),
    // one line each for the user: readBlock delivers what is there, and getLength counts it.
    virtual std::vector<std::string> inputWarnings() { return {}; }

    // Writing. The kind of output (MP3 or WAV, any letter case) follows the extension of the
    // path; an existing file of that name is replaced.
    virtual void createOutput(const std::string& path, int mode = 0) = 0;
    // The format of the samples written from now on; fixed once samples have been written.
    virtual void setOutputFormat(int sampleRate, int channels) = 0;
    // The MP3 format used while no encoder settings are attached; attached settings win.
    virtual void setMp3Format(int sampleRate, int kbps, int channels) = 0;
    // Interleaved samples. A block may end inside a frame: the rest of that frame is taken
    // from the next block (at close, silence completes it).
    virtual void writeBlock(std::span<const std::int16_t> samples) = 0;
    // Copies the settings; they apply to MP3 files created afterwards.
    virtual void setEncoderSettings(const EncoderSettings& settings) = 0;
    // A short text for display describing the MP3 settings in force.
    virtual std::string getSettingsText() = 0;
    virtual void setEncoderQuality(int quality) = 0; // the movie's 0..9, higher is better
    // Applies to WAV files created afterwards.
    virtual void setWavOptions(const WavOptions& options) = 0;
    // The tags of the next output: the next createOutput takes them, so they reach one file, and
    // an output created without them has none. Objects that write no files ignore them.
    virtual void setOutputTags(OutputTags tags) { (void)tags; }

    // Finishes and closes whatever is open; no effect when nothing is.
    virtual void close() = 0;
    // The output that the last close finished; empty when none was (or it is not known).
    virtual WrittenOutput lastOutput() const { return {}; }
};

// Makes audio file objects; the program's wiring chooses the implementation.
class CodecFactory {
public:
    virtual ~CodecFactory() = default;
    virtual std::unique_ptr<AudioFile> createAudioFile() = 0;
};

} // namespace kestrova::codec
