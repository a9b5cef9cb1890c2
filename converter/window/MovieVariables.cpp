// The transfers between the settings and the movie's own copy of them.
#include "common/TextConversions.h"
#include "converter/window/frmMain.h"

namespace kestrova::window {
namespace {

std::string lowerTruth(bool value) {
    return value ? "true" : "false";
}

} // namespace

void frmMain::pushAllSettings() {
    const startup::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    movie.SetVariable("_root.wavAsOriginal", lowerTruth(!s.wavDecodeToCD));
    movie.SetVariable("_root.wavNormalize", lowerTruth(s.wavNormalize));
    movie.SetVariable("_root.wavNormalizeValue", text::fromInt(s.wavNormalizeValue));
    movie.SetVariable("_root.mp3Preset", text::fromInt(s.mp3PresetType));
    movie.SetVariable("_root.mp3Sampling", text::fromInt(s.mp3SamplingFreq));
    movie.SetVariable("_root.mp3ChannelMode", text::fromInt(s.mp3ChannelMode));
    movie.SetVariable("_root.mp3EncoderQuality", text::fromInt(s.mp3Encoderquality));
    movie.SetVariable("_root.mp3CurrentBitrate", text::fromInt(s.mp3BitRateQuality));
    movie.SetVariable("_root.mp3PresetText", audioWrite_ ? audioWrite_->getSettingsText() : "");
    movie.SetVariable("_root.mainToSameFolder", text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable("_root.test", text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable("_root.mainOutPath", s.mainDecodePath);
}

// A text that cannot be converted keeps the old value.
void frmMain::readWavOptions() {
    startup::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    if (const auto asOriginal = text::toBoolean(movie.GetVariable("_root.wavAsOriginal")))
        s.wavDecodeToCD = !*asOriginal;
    if (const auto normalize = text::toBoolean(movie.GetVariable("_root.wavNormalize")))
        s.wavNormalize = *normalize;
    if (const auto level = text::toInt16(movie.GetVariable("_root.wavNormalizeValue")))
        s.wavNormalizeValue = *level;
}

void frmMain::readSameFolderOption() {
    if (const auto same = text::toBoolean(controls_.flash.GetVariable("_root.mainToSameFolder")))
        general_.settings().mainDecodeInSameFolder = *same;
}

} // namespace kestrova::window
