#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/EncoderSettings.h"
#include "converter/startup/MainForm.h"
#include "converter/startup/MovieEncoderOptions.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "registry/CustomRegistry.h"
#include "shared/settings/Settings.h"

namespace kestrova::startup {

// The movie's file in the program folder.
inline constexpr const char* movieFileName = "mp3towav.swf";

// The converter's entry procedure and the state it holds for the life of the process: where
// the settings live, the settings themselves and the one encoder settings object.
class modGeneral {
public:
    modGeneral(registry::CustomRegistry& registry, platform::MessageBox& messageBox,
               platform::Process& process, std::string programFolder);

    // The window is made after this object and handed over before main() runs.
    void attachMainForm(MainForm& form) { form_ = &form; }

    // Start-up: settings key, encoder settings, the program's keys, the movie check, the
    // settings (which load the window), then the file names and the window shown.
    void main(const std::vector<std::string>& fileNames);

    // Reads the settings, loads the window, then fills the encoder settings and attaches
    // them to the writer.
    void loadSettings();

    // Writes the settings (none that could not be read at start and are unchanged since),
    // releases the codec objects and ends the process at once.
    [[noreturn]] void saveSettingsAndQuit();

    // Ends the process for a signal (SIGINT, SIGTERM) that came through the event loop: the
    // output being written is finished so that it plays as far as it got, the settings are not
    // written (only the window's own quit writes them), and the exit status is 128 + signal.
    [[noreturn]] void endForSignal(int signal);

    const std::string& settingsKey() const { return settingsKey_; }
    const std::string& programFolder() const { return programFolder_; }
    settings::Settings& settings() { return settings_; }
    codec::EncoderSettings* encoderSettings() { return encoderSettings_.get(); }
    // Valid once main() has created the encoder settings.
    MovieEncoderOptions& encoderOptions() { return *encoderOptions_; }

private:
    registry::CustomRegistry& registry_;
    platform::MessageBox& messageBox_;
    platform::Process& process_;
    std::string programFolder_;
    MainForm* form_ = nullptr;

    std::string settingsKey_;
    settings::Settings settings_;
    settings::StoredSettings stored_; // as read at start
    std::unique_ptr<codec::EncoderSettings> encoderSettings_;
    std::optional<MovieEncoderOptions> encoderOptions_;
};

} // namespace kestrova::startup
