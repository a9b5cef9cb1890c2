/*
 * Helpers for the conversion tests. They point the user folders away from the real ones, make real
 * inputs (through libsndfile, FFmpeg, or a run of fixed bytes) and split interleaved decodes.
 * ScriptedLoop runs queued actions at yields, and StackProbingMessageBox records frame addresses
 * while a scripted box gives the answers. ScriptedCodecs wraps each codec object so that a test
 * hook hears "read." or "write." plus the method name before the real call. CoreWindow's
 * constructor isolates the folders, then creates the program folder with its movie file before
 * linking the form.
 */
#include "tests/conversion/ConversionTestSupport.h"

#include <cstdlib>
#include <sndfile.h>

namespace kestrova::conversion::test {

void isolateUserFolders() {
    // One folder for the whole process, removed as the process ends.
    static const TempDir home;
    // The lambda runs once per process, on the first call; later calls do nothing but read the
    // flag. Passing 1 to setenv overwrites any value already set.
    static const bool isolated = [] {
        const std::string root = home.path().string();
        // The folders exist before the variables point at them, so code reading a variable finds
        // its folder already there.
        for (const char* name : {"config", "data", "cache", "state", "runtime"})
            std::filesystem::create_directories(home.path() / name);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        setenv("KESTROVA_REGISTRY", (root + "/registry.db").c_str(), 1);
        return true;
    }();
    (void)isolated;
}

std::string makeWav(const std::filesystem::path& path, std::int64_t frames, int channels, int rate,
                    int format) {
    codec::test::writeSoundFile(path.string(), codec::test::tones(frames, channels, rate), channels,
                                rate, format ? format : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return path.string();
}

std::string makeWithFfmpeg(const std::filesystem::path& path, std::int64_t frames, int channels,
                           int rate, const std::string& options) {
    // The lavfi sine source at the given rate is cut to exactly `frames` samples per channel by
    // atrim. -y overwrites an existing output, and -nostdin keeps FFmpeg from reading the
    // terminal.
    codec::test::run(
        std::string(KESTROVA_FFMPEG) +
        " -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
        " -af atrim=end_sample=" + std::to_string(frames) + " -ac " + std::to_string(channels) +
        " " + options + " " + codec::test::shellQuote(path.string()));
    return path.string();
}

std::string makeCorrupt(const std::filesystem::path& path) {
    std::string bytes;
    // The same 4096 bytes on every run, each from 0 to 250; for example, i = 1 gives 7919 % 251 =
    // 138.
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919) % 251);
    kestrova::test::writeFile(path, bytes);
    return path.string();
}

std::vector<std::int16_t> channelOf(const Decoded& decoded, int channel) {
    std::vector<std::int16_t> out;
    // Half the sample count fits one channel of stereo exactly. For channel 1 the loop reads
    // indices 1, 3, 5, and so on.
    out.reserve(decoded.samples.size() / 2);
    for (std::size_t i = std::size_t(channel); i < decoded.samples.size();
         i += std::size_t(decoded.channels))
        out.push_back(decoded.samples[i]);
    return out;
}

void ScriptedLoop::yield() {
    ++yields;
    // Actions may add actions; walk by index.
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].done || !actions_[i].when())
            continue;
        // Marked done before it runs, so an action that yields again from inside cannot run itself
        // a second time.
        actions_[i].done = true;
        // A copy, because run() may add actions and reallocate actions_, which would leave a
        // reference pointing into freed storage.
        auto run = actions_[i].run;
        run();
    }
}

platform::MessageBox::Answer StackProbingMessageBox::show(const std::string& text,
                                                          const std::string& caption,
                                                          Buttons buttons, Icon icon) {
    // The frame's own address: a local's would lie on the sanitizer's separate stack of locals.
    const auto address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The lowest and highest frame addresses seen over all shows, so a test can compare how deep
    // the calls were.
    lowest = std::min(lowest, address);
    highest = std::max(highest, address);
    return scripted.show(text, caption, buttons, icon);
}

namespace {

// Forwards every call to a real object, asking the script first.
class ScriptedAudioFile final : public codec::AudioFile {
public:
    // failure_ refers to the factory's hook, so a hook set after the object is made still applies.
    ScriptedAudioFile(std::unique_ptr<codec::AudioFile> real, std::string role,
                      std::function<void(const std::string&)>& failure)
        : real_(std::move(real)), role_(std::move(role)), failure_(failure) {}

    void openInput(const std::string& path, int mode, int access) override {
        ask("openInput");
        real_->openInput(path, mode, access);
    }
    std::int64_t getLength() override {
        ask("getLength");
        return real_->getLength();
    }
    int getChannels() override {
        ask("getChannels");
        return real_->getChannels();
    }
    int getSampleRate() override {
        ask("getSampleRate");
        return real_->getSampleRate();
    }
    std::span<const std::int16_t> readBlock(std::size_t maxSamples) override {
        ask("readBlock");
        return real_->readBlock(maxSamples);
    }
    void createOutput(const std::string& path, int mode) override {
        ask("createOutput");
        real_->createOutput(path, mode);
    }
    void setOutputFormat(int rate, int channels) override {
        ask("setOutputFormat");
        real_->setOutputFormat(rate, channels);
    }
    void setMp3Format(int rate, int kbps, int channels) override {
        ask("setMp3Format");
        real_->setMp3Format(rate, kbps, channels);
    }
    void writeBlock(std::span<const std::int16_t> samples) override {
        ask("writeBlock");
        real_->writeBlock(samples);
    }
    void setEncoderSettings(const codec::EncoderSettings& settings) override {
        // Encoder settings, settings text, quality and tags are passed straight through without
        // asking the hook.
        real_->setEncoderSettings(settings);
    }
    std::string getSettingsText() override { return real_->getSettingsText(); }
    void setEncoderQuality(int quality) override { real_->setEncoderQuality(quality); }
    void setWavOptions(const codec::WavOptions& options) override {
        ask("setWavOptions");
        real_->setWavOptions(options);
    }
    void setOutputTags(codec::OutputTags tags) override { real_->setOutputTags(std::move(tags)); }
    void close() override {
        ask("close");
        real_->close();
    }

private:
    // An empty hook does nothing. A hook that throws stops the call before the real object sees
    // it.
    void ask(const char* call) {
        if (failure_)
            failure_(role_ + "." + call);
    }
    std::unique_ptr<codec::AudioFile> real_;
    std::string role_;
    std::function<void(const std::string&)>& failure_;
};

} // namespace

std::unique_ptr<codec::AudioFile> ScriptedCodecs::createAudioFile() {
    // The role follows creation order: even counts are "read" and odd ones "write". The third
    // object made (made_ == 2) is a reader again.
    const std::string role = made_++ % 2 == 0 ? "read" : "write";
    return std::make_unique<ScriptedAudioFile>(real_.createAudioFile(), role, failure);
}

CoreWindow::CoreWindow(codec::TagCarrier* tags, codec::LoudnessMeters* meters)
    : tagCarrier(tags), loudnessMeters(meters) {
    isolateUserFolders();
    std::filesystem::create_directory(programFolder);
    // A placeholder movie file in the program folder, holding the text "movie".
    kestrova::test::writeFile(programFolder / "mp3towav.swf", "movie");
    form.setTagCarrier(tags);
    general.attachMainForm(form);
}

CoreWindow::~CoreWindow() = default;

void chooseCdQualityMp3(window::MoviePlayer& movie, window::frmMain& form) {
    movie.SetVariable("_root.mp3Preset", "0");
    movie.SetVariable("_root.mp3Sampling", "7");       // 44100 Hz
    movie.SetVariable("_root.mp3CurrentBitrate", "9"); // 128 kbit/s
    // This command makes the form take up the three options just set.
    form.onMovieCommand("mp3optionupdated", "");
}

void CoreWindow::load() {
    general.main({});
    settings().wavDecodeToCD = false;
    settings().wavNormalize = false;
    chooseCdQualityMp3(movie, form);
    // Clearing the record of sets leaves valuesOf with only what a test does after loading.
    movie.sets.clear();
}

std::vector<std::string> CoreWindow::valuesOf(const std::string& variable) const {
    std::vector<std::string> values;
    // The result keeps the order in which the movie received the values, and repeats a value each
    // time it was sent.
    for (const auto& [name, value] : movie.sets)
        if (name == variable)
            values.push_back(value);
    return values;
}

} // namespace kestrova::conversion::test
