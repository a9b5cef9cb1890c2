#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapters/codec/Handles.h"
#include "adapters/codec/Mp3Settings.h"
#include "adapters/codec/SyncBehind.h"
#include "codec/AudioFile.h"

namespace kestrova::codec {

// Inputs an encoder has to resample start at this rate. A header that declares less is taken
// for a broken one: a few megabytes declared at 1 Hz stand for weeks of audio, which resampled
// to a real rate would fill many gigabytes.
inline constexpr int minResampledRate = 1000;

// How outputs are written.
struct WriteOptions {
    // Every finished output is synced by the caller: sync it behind the writer each time it
    // has grown by this many bytes, so that the last sync finds little left (0: never).
    std::int64_t syncEvery = 0;
};

// One output file being written. The encoder is made and its library set up for the format
// before the file is opened, so that a format it refuses leaves an existing file of that name
// untouched; the opened file is attached afterwards. Samples and headers go to the file from
// the first samples (or from finish) on.
class Encoder {
public:
    virtual ~Encoder() = default;
    // Gives the encoder its file, opened for writing, empty.
    void attach(handles::Fd fd, const WriteOptions& options = {}) {
        fd_ = std::move(fd);
        behind_ = std::make_unique<SyncBehind>(fd_.get(), options.syncEvery);
    }
    // The format of the samples to come; refused once samples of another format were written.
    // A new format is set up at once; one the encoder refuses leaves the old one in force.
    void setInputFormat(int sampleRate, int channels);
    // Samples need not come in whole frames: a mono source written in pairs as two channels
    // has an odd count at its end. A partial frame waits for the next block; one still
    // waiting at finish is completed with silence, so no sample is lost.
    void write(std::span<const std::int16_t> samples);
    // Writes what is buffered and the final headers, then closes the file.
    void finish();
    // What the file holds, once finished.
    virtual WrittenOutput written() const = 0;

protected:
    Encoder(std::string path, int sampleRate, int channels)
        : path_(std::move(path)), rate_(sampleRate), channels_(channels) {}
    // Sets the library up for rate_ and channels_ without touching any file: every refusal of
    // the format happens here. Throws Failure and then leaves the set-up as it was. Called by
    // the encoders' constructors and on a change of format.
    virtual void prepare() = 0;
    // Begins the file, at the first samples or at finish.
    virtual void start() = 0;
    // Whole frames only.
    virtual void encode(std::span<const std::int16_t> samples) = 0;
    virtual void end() = 0;
    void startOnce() {
        if (!started_) {
            start();
            started_ = true;
        }
    }
    // Writes all of data at the file's current end.
    void writeAll(const unsigned char* data, std::size_t size);
    // Closes the descriptor, reporting a failed sync behind the writer or a failed close (a
    // late write error).
    void closeFile();

    handles::Fd fd_;
    std::unique_ptr<SyncBehind> behind_; // after fd_: stopped before the file is closed
    std::int64_t appended_ = 0;          // bytes writeAll wrote
    std::string path_;
    int rate_;
    int channels_;
    bool started_ = false;
    std::int16_t carry_[2] = {};
    std::size_t carried_ = 0;
};

// Encoders set up for their format, without a file yet (attach gives it). Throw Failure when
// the format cannot be written. The tags are written as they are: a WAV file gets the ID3v2 tag
// as an "id3 " chunk and the INFO list as a "LIST" chunk, both before its samples; an MP3 file
// begins with the ID3v2 tag.
std::unique_ptr<Encoder> makeWavEncoder(std::string path, int sampleRate, int channels,
                                        const WavOptions& options, OutputTags tags = {});
std::unique_ptr<Encoder> makeMp3Encoder(std::string path, int sampleRate, int channels,
                                        const mp3::Plan& plan, int lameQuality,
                                        std::vector<std::uint8_t> id3v2 = {});

} // namespace kestrova::codec
