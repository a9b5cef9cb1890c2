/*
 * Stands in for an audio file. Every input query returns fixed values: length 0, 2 channels, 44100
 * Hz and empty blocks. Each output call does nothing except setEncoderSettings, which keeps the
 * settings and appends a note to the log.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/AudioFile.h"

namespace kestrova::test {

// A writer that only notes which encoder settings reach it.
class NoteTakingWriter final : public codec::AudioFile {
public:
    // The log belongs to the caller and must outlive the writer, which lets several writers note
    // into one shared list in order.
    explicit NoteTakingWriter(std::vector<std::string>& log) : log_(log) {}
    // Without a caller's log, notes go to ownLog_, which is declared before log_ and so is
    // constructed first.
    NoteTakingWriter() : log_(ownLog_) {}
    void openInput(const std::string&, int, int) override {}
    std::int64_t getLength() override { return 0; }
    int getChannels() override { return 2; }
    int getSampleRate() override { return 44100; }
    std::span<const std::int16_t> readBlock(std::size_t) override { return {}; }
    void createOutput(const std::string&, int) override {}
    void setOutputFormat(int, int) override {}
    void setMp3Format(int, int, int) override {}
    void writeBlock(std::span<const std::int16_t>) override {}
    void setEncoderSettings(const codec::EncoderSettings& settings) override {
        attached = settings;
        log_.push_back("setEncoderSettings");
    }
    std::string getSettingsText() override { return {}; }
    void setEncoderQuality(int) override {}
    void setWavOptions(const codec::WavOptions&) override {}
    void close() override {}

    // Holds only the last settings passed, and stays nullopt until setEncoderSettings is called.
    std::optional<codec::EncoderSettings> attached;

private:
    std::vector<std::string> ownLog_;
    std::vector<std::string>& log_;
};

} // namespace kestrova::test
