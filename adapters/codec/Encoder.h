#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "adapters/codec/Handles.h"
#include "adapters/codec/Mp3Settings.h"
#include "converter/conversion/codec/AudioFile.h"

namespace kestrova::codec {

// One output file being written. The file exists from construction on; the library behind it
// starts at the first samples (or at finish), when the input format is final.
class Encoder {
public:
    virtual ~Encoder() = default;
    // The format of the samples to come; refused once samples of another format were written.
    void setInputFormat(int sampleRate, int channels);
    // Samples need not come in whole frames: a mono source written in pairs as two channels
    // has an odd count at its end. A partial frame waits for the next block; one still
    // waiting at finish is completed with silence, so no sample is lost.
    void write(std::span<const std::int16_t> samples);
    // Writes what is buffered and the final headers, then closes the file.
    void finish();

protected:
    Encoder(handles::Fd fd, std::string path, int sampleRate, int channels)
        : fd_(std::move(fd)), path_(std::move(path)), rate_(sampleRate), channels_(channels) {}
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
    // Closes the descriptor, reporting a failed close (a late write error).
    void closeFile();

    handles::Fd fd_;
    std::string path_;
    int rate_;
    int channels_;
    bool started_ = false;
    std::int16_t carry_[2] = {};
    std::size_t carried_ = 0;
};

std::unique_ptr<Encoder> makeWavEncoder(handles::Fd fd, std::string path, int sampleRate,
                                        int channels, const WavOptions& options);
std::unique_ptr<Encoder> makeMp3Encoder(handles::Fd fd, std::string path, int sampleRate,
                                        int channels, const mp3::Plan& plan, int lameQuality);

} // namespace kestrova::codec
