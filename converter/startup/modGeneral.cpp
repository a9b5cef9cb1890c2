/*
 * Runs the converter's start-up and its two ways out. main needs the main form attached first; it
 * creates the encoder objects once, makes the product and settings keys, checks for the movie
 * file, loads the settings and shows the form. saveSettingsAndQuit writes the settings together
 * with what was read at load, releases the codec objects and ends the process; endForSignal only
 * releases and ends.
 */
#include "converter/startup/modGeneral.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/Paths.h"
#include "shared/product/Product.h"

namespace kestrova::startup {

modGeneral::modGeneral(registry::CustomRegistry& registry, platform::MessageBox& messageBox,
                       platform::Process& process, std::string programFolder)
    : registry_(registry), messageBox_(messageBox), process_(process),
      programFolder_(std::move(programFolder)) {}

void modGeneral::main(const std::vector<std::string>& fileNames) {
    if (!form_)
        throw std::logic_error("modGeneral::main needs the main form attached");

    const std::string productKey = settings::productKeyPath();
    settingsKey_ = settings::settingsKeyPath();

    // Created only on the first call; encoderOptions_ is built from settings_ and this
    // EncoderSettings, so it is emplaced after that object exists.
    if (!encoderSettings_) {
        encoderSettings_ = std::make_unique<codec::EncoderSettings>();
        encoderOptions_.emplace(settings_, *encoderSettings_, messageBox_);
    }

    // One group: a store that another process holds costs one short wait, not one per key.
    if (registry_.BeginGroup(registry::Group::Change) == registry::ERROR_SUCCESS) {
        registry_.CreateKey(productKey);
        registry_.CreateKey(settingsKey_);
        registry_.EndGroup(true);
    }

    if (!paths::fileExists(paths::join(programFolder_, movieFileName))) {
        messageBox_.show("The skin file not found Please reinstall the program", programTitle,
                         platform::MessageBox::Buttons::Ok, platform::MessageBox::Icon::Critical);
        // endNow does not return, so without the movie file the settings are never loaded.
        process_.endNow(1);
    }

    loadSettings();

    // With names, the list is filled before show and pushed into the movie after it.
    if (!fileNames.empty()) {
        form_->intilaizeForm(fileNames);
        form_->show();
        form_->updateFlashList();
    } else {
        form_->show();
    }
}

void modGeneral::loadSettings() {
    // stored_ keeps what was read, for writeSettings and describeWrite at quit; settings_ is the
    // working copy.
    stored_ = settings::readStoredSettings(registry_, settingsKey_);
    settings_ = stored_.values;
    // The form's load may end the process when another instance runs; the writer exists only after
    // it, so options are applied only when it is not null.
    form_->load();
    if (codec::AudioFile* writer = form_->audioWrite())
        encoderOptions_->applyEncoderOptions(*writer);
}

void modGeneral::saveSettingsAndQuit() {
    const settings::SettingsSaved saved =
        settings::writeSettings(registry_, settingsKey_, settings_, stored_);
    if (const std::string note = settings::describeWrite(stored_, saved); !note.empty())
        std::fprintf(stderr, "arvelle: %s\n", note.c_str());
    if (form_)
        form_->releaseCodecObjects();
    // Reset before encoderSettings_, the object it was built from.
    encoderOptions_.reset();
    encoderSettings_.reset();
    process_.endNow(0);
    std::abort(); // not reached: endNow does not return
}

void modGeneral::endForSignal(int signal) {
    std::fprintf(stderr, "arvelle: ended by signal %d\n", signal);
    if (form_)
        form_->releaseCodecObjects();
    // The exit status is 128 plus the signal number, so signal 15 gives 143.
    process_.endNow(128 + signal);
    std::abort(); // not reached: endNow does not return
}

} // namespace kestrova::startup
