#pragma once

#include <optional>
#include <vector>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Encoder.h"
#include "adapters/codec/Mp3Settings.h"
#include "codec/AudioFile.h"

namespace kestrova::codec {

// The audio file object on the codec libraries. One object reads or writes one file at a time;
// opening one closes (and finishes) whatever was open before.
//
// openInput's mode and access values (the program passes 0 and 1) and createOutput's mode (0)
// select nothing: the kind of input follows from its content, that of output from its name.
// The output format (setOutputFormat) is 44100 Hz, two channels until set, and stays as set
// for later files. createOutput sets the encoder up for it before the file is opened, so a
// format the encoder refuses leaves an existing file of that name untouched; set the format
// first. A change after createOutput (before any samples) is still taken. Encoder settings, the
// fallback MP3 format, the encoder quality and the WAV options in force at createOutput hold for
// that file: a change while a file is being written (the movie may send one mid-conversion) reaches
// the next file.
class LibraryAudioFile : public AudioFile {
public:
    LibraryAudioFile() = default;
    explicit LibraryAudioFile(const DecodeOptions& decoding, const WriteOptions& writing = {})
        : decoding_(decoding), writing_(writing) {}
    ~LibraryAudioFile() override;

    void openInput(const std::string& path, int mode = 0, int access = 1) override;
    std::int64_t getLength() override;
    int getChannels() override;
    int getSampleRate() override;
    std::span<const std::int16_t> readBlock(std::size_t maxSamples) override;
    std::vector<std::string> inputWarnings() override;

    void createOutput(const std::string& path, int mode = 0) override;
    void setOutputFormat(int sampleRate, int channels) override;
    void setMp3Format(int sampleRate, int kbps, int channels) override;
    void writeBlock(std::span<const std::int16_t> samples) override;
    void setEncoderSettings(const EncoderSettings& settings) override;
    std::string getSettingsText() override;
    void setEncoderQuality(int quality) override;
    void setWavOptions(const WavOptions& options) override;
    void setOutputTags(OutputTags tags) override;

    void close() override;
    WrittenOutput lastOutput() const override { return lastOutput_; }

private:
    Decoder& input();

    // Reading.
    DecodeOptions decoding_;
    std::unique_ptr<Decoder> decoder_;
    std::string inputPath_;
    std::int64_t delivered_ = 0;
    std::vector<std::int16_t> block_;

    // Writing.
    WriteOptions writing_;
    std::unique_ptr<Encoder> encoder_;
    int outRate_ = 44100;
    int outChannels_ = 2;
    mp3::Fallback fallback_;
    std::optional<EncoderSettings> settings_;
    int encoderQuality_ = mp3::initialEncoderQuality;
    WavOptions wavOptions_;
    OutputTags tags_;
    WrittenOutput lastOutput_;
};

} // namespace kestrova::codec
