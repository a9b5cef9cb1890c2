// The transfers between the settings and the movie's own copy of them.
#include "converter/window/MovieVariables.h"
#include "common/TextConversions.h"
#include "converter/window/frmMain.h"

namespace kestrova::window {
namespace {

// Gives the lowercase "true" or "false" that the WAV page's boolean variables are written with.
std::string lowerTruth(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Copies each setting into its movie variable as text. The preset text comes from the writer, not
// from the settings, so the writer must exist when this runs.
void frmMain::pushAllSettings() {
    const settings::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    // The movie's flag is the inverse of wavDecodeToCD: a stored wavDecodeToCD of true is shown as
    // "false".
    movie.SetVariable(var::wavAsOriginal, lowerTruth(!s.wavDecodeToCD));
    movie.SetVariable(var::wavNormalize, lowerTruth(s.wavNormalize));
    movie.SetVariable(var::wavNormalizeValue, text::fromInt(s.wavNormalizeValue));
    movie.SetVariable(var::mp3Preset, text::fromInt(s.mp3PresetType));
    movie.SetVariable(var::mp3Sampling, text::fromInt(s.mp3SamplingFreq));
    movie.SetVariable(var::mp3ChannelMode, text::fromInt(s.mp3ChannelMode));
    movie.SetVariable(var::mp3EncoderQuality, text::fromInt(s.mp3Encoderquality));
    movie.SetVariable(var::mp3CurrentBitrate, text::fromInt(s.mp3BitRateQuality));
    movie.SetVariable(var::mp3PresetText, run_.writer().getSettingsText());
    movie.SetVariable(var::mainToSameFolder, text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable(var::test, text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable(var::mainOutPath, s.mainDecodePath);
}

// A text that cannot be converted keeps the old value.
void frmMain::readWavOptions() {
    settings::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    // The flag is inverted back on the way in, so a push followed by a read leaves wavDecodeToCD
    // as it was.
    if (const auto asOriginal = text::toBoolean(movie.GetVariable(var::wavAsOriginal)))
        s.wavDecodeToCD = !*asOriginal;
    if (const auto normalize = text::toBoolean(movie.GetVariable(var::wavNormalize)))
        s.wavNormalize = *normalize;
    if (const auto level = text::toInt16(movie.GetVariable(var::wavNormalizeValue)))
        s.wavNormalizeValue = *level;
}

// Only the same-folder flag is read back here; the output path the movie shows is not.
void frmMain::readSameFolderOption() {
    if (const auto same = text::toBoolean(controls_.flash.GetVariable(var::mainToSameFolder)))
        general_.settings().mainDecodeInSameFolder = *same;
}

} // namespace kestrova::window
