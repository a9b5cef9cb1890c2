/*
 * Drives the converter's window. load places the movie, skin and splash and pushes the settings
 * into the movie. The movie's commands are looked up by lower-cased name in a table, and each
 * command is gated on whether a run is idle or busy. A run started by startConversion can yield to
 * events while it walks the list, so runDepth_, quitDue_ and asking_ make a quit asked for mid-run
 * wait until the run has returned. The rest moves settings between the settings object and the
 * movie, and keeps the naming preview and refusal shown.
 */
#include "converter/window/frmMain.h"

#include "common/Paths.h"
#include "common/TextConversions.h"
#include "converter/conversion/OutputNaming.h"
#include "platform/window/MovieVariables.h"

namespace kestrova::window {
namespace {

// None runs at any time, OnlyIdle is dropped while a run is going, and OnlyBusy is dropped while
// idle.
enum class Rule { None, OnlyIdle, OnlyBusy };

struct Command {
    const char* name;
    Rule rule;
    // A plain function pointer: the table's lambdas capture nothing, so they convert to it.
    void (*run)(frmMain& form, const std::string& args);
};

} // namespace

frmMain::frmMain(startup::modGeneral& general, Controls controls, conversion::RunState& run,
                 Parts parts, platform::MessageBox& messageBox, platform::Process& process,
                 Version version)
    : general_(general), controls_(controls), run_(run), parts_(parts), messageBox_(messageBox),
      process_(process), version_(version) {
    // From here on the movie's commands and load progress arrive through onFSCommand and
    // onProgress.
    controls_.flash.setEvents(this);
}

void frmMain::load() {
    // A second instance ends with status 0 before any movie, skin or splash is loaded.
    if (controls_.host.anotherInstanceRunning())
        process_.endNow(0);

    controls_.flash.setWidth(10000);
    controls_.flash.setHeight(6900);
    controls_.flash.setTop(-70);
    controls_.flash.setLeft(-1300);

    const std::string& folder = general_.programFolder();
    // The movie is loaded from the program folder before pushAllSettings writes any variable into
    // it.
    controls_.flash.LoadMovie(0, paths::join(folder, startup::movieFileName));

    controls_.host.loadSkin(paths::join(folder, "mask.skn"));
    controls_.host.applySkin("Main");

    controls_.host.splashFile(paths::join(folder, "mp3_splash.spl"));
    controls_.host.splashDelay(0);
    controls_.host.splashShow();
    controls_.host.splashFade(0);

    // load is reached through modGeneral's loadSettings, after the settings are read and the
    // encoder settings object exists. pushAllSettings needs the writer, and the next line needs
    // encoderOptions().
    pushAllSettings();
    // The bit rates the stored sampling rate allows, and the one that will be written.
    general_.encoderOptions().showBitrateRange(controls_.flash);
    pushNameOption();

    // playerWindow stays 0, and no hook is set, when no child matches.
    playerWindow = findPlayerWindow();
    if (playerWindow != 0)
        controls_.host.setPlayerHook(playerWindow, true);

    // The program keeps the output folder options as read: the movie shows the stored values
    // and the conversion uses the same ones.
    run_.setIdle(true);
}

void frmMain::show() {
    controls_.host.show();
}

void frmMain::intilaizeForm(const std::vector<std::string>& fileNames) {
    parts_.fileList.intilaizeForm(fileNames);
}

void frmMain::updateFlashList() {
    parts_.fileList.updateFlashList();
}

codec::AudioFile* frmMain::audioWrite() {
    // Null once the codec objects are released, so nothing reaches a released writer through this.
    return run_.codecObjectsReleased() ? nullptr : &run_.writer();
}

void frmMain::releaseCodecObjects() {
    run_.releaseCodecObjects();
}

// Only direct children are searched, in sibling order. The first whose class name contains
// "movieplayer", in any case, wins.
WindowHandle frmMain::findPlayerWindow() {
    // The search ends with the children: a window without a player gets no hook.
    for (WindowHandle child = controls_.host.firstChild(); child != 0;
         child = controls_.host.nextSibling(child)) {
        if (paths::lowerAscii(controls_.host.className(child)).find("movieplayer") !=
            std::string::npos)
            return child;
    }
    return 0;
}

void frmMain::onMovieCommand(const std::string& command, const std::string& args) {
    // Static: the table is built once, on the first command.
    static const Command commands[] = {
        {"mini", Rule::None, [](frmMain& f, const std::string&) { f.mini(); }},
        {"drag", Rule::None, [](frmMain& f, const std::string&) { f.dragWindow(); }},
        {"quit", Rule::None, [](frmMain& f, const std::string&) { f.quit(); }},
        {"wavoptionupdated", Rule::None,
         [](frmMain& f, const std::string&) { f.readWavOptions(); }},
        {"mp3optionupdated", Rule::None,
         [](frmMain& f, const std::string&) {
             // The MP3 page's options go to the writer through the encoder options, then its
             // ReplayGain choice is read separately.
             f.general_.encoderOptions().readMp3Options(f.controls_.flash, f.run_.writer());
             f.readReplayGainOption();
         }},
        {"bitrateslider", Rule::None,
         [](frmMain& f, const std::string&) {
             f.general_.encoderOptions().updateBitrateText(f.controls_.flash);
         }},
        {"presetupdated", Rule::None,
         [](frmMain& f, const std::string& a) {
             // An argument that is no 16-bit number is ignored: a bad argument from the
             // movie must not end the program.
             if (const auto preset = text::toInt16(a))
                 f.general_.encoderOptions().selectPreset(*preset, f.controls_.flash,
                                                          f.run_.writer());
         }},
        {"browse", Rule::None,
         [](frmMain& f, const std::string&) { f.parts_.outputFolder.browseOutputFolder(); }},
        {"startconversion", Rule::OnlyIdle,
         [](frmMain& f, const std::string&) { f.startConversion(); }},
        {"addfile", Rule::None,
         [](frmMain& f, const std::string&) { f.parts_.fileList.addFilesFromDialog(); }},
        {"removefile", Rule::OnlyIdle,
         [](frmMain& f, const std::string&) { f.parts_.fileList.removeCurrentFile(); }},
        {"removeall", Rule::OnlyIdle,
         [](frmMain& f, const std::string&) { f.parts_.fileList.clearFileList(); }},
        {"cancel", Rule::OnlyBusy, [](frmMain& f, const std::string&) { f.cancel(); }},
        {"userpressok", Rule::None, [](frmMain& f, const std::string&) { f.updateFlashList(); }},
        {"help", Rule::None, [](frmMain& f, const std::string&) { f.help(); }},
        {"about", Rule::None, [](frmMain& f, const std::string&) { f.about(); }},
        {"mainoption", Rule::None,
         [](frmMain& f, const std::string&) { f.readSameFolderOption(); }},
        {"close_options", Rule::None,
         [](frmMain& f, const std::string&) { f.readSameFolderOption(); }},
        {"nameoption", Rule::None, [](frmMain& f, const std::string&) { f.readNameOption(); }},
    };

    // Lower-cased, so "StartConversion" matches "startconversion". A name not in the table is
    // ignored.
    const std::string name = paths::lowerAscii(command);
    for (const Command& entry : commands) {
        if (name != entry.name)
            continue;
        const bool idle = run_.idle();
        // For example, "cancel" while idle or "removefile" during a run does nothing.
        if ((entry.rule == Rule::OnlyIdle && !idle) || (entry.rule == Rule::OnlyBusy && idle))
            return;
        entry.run(*this, args);
        return;
    }
}

void frmMain::startConversion() {
    // A quit already decided blocks a new run.
    if (quitDue_)
        return;
    // The movie keeps Convert disabled while the template is refused; a movie that does not is
    // refused here, before any item has an output.
    if (const std::string refusal = nameRefusal(); !refusal.empty()) {
        showNaming();
        messageBox_.show("The outputs cannot be named: " + refusal, programTitle,
                         platform::MessageBox::Buttons::Ok, platform::MessageBox::Icon::None);
        return;
    }
    // Items count from 1 in the list.
    run_.setCurrentItem(1);
    run_.setIdle(false);
    // processCurrentItem can yield to events, so quit and cancel commands can arrive before it
    // returns. runDepth_ tells them a run frame is still on the stack.
    ++runDepth_;
    parts_.queue.processCurrentItem();
    --runDepth_;
    // Quit was asked for during the run: now that its job has returned (its unfinished output
    // removed), the program ends.
    if (quitDue_ && runDepth_ == 0)
        general_.saveSettingsAndQuit();
}

void frmMain::onMovieProgress(int) {
    messageBox_.show("Flsh", programTitle, platform::MessageBox::Buttons::Ok,
                     platform::MessageBox::Icon::None);
}

// Resets the window and marks the run idle. The job started by startConversion still has to
// return, which is why mayClose and stopAndQuit look at runDepth_.
void frmMain::cancel() {
    controls_.Pro.setVisible(false);
    controls_.ProAll.setVisible(false);
    controls_.host.repaint();
    parts_.queue.updateProgress(0);
    run_.setIdle(true);
    if (announcer_)
        announcer_->cancelled();
    updateFlashList();
}

// Cases: idle, with no run frame and no quit due, closes now. Idle with a frame still returning
// sets quitDue_, and startConversion quits when the frame returns. Busy asks once, and Yes goes to
// stopAndQuit. Busy with a quit already due refuses without asking again. Every case but the first
// returns false.
bool frmMain::mayClose() {
    if (run_.idle() && runDepth_ == 0 && !quitDue_)
        return true;
    if (run_.idle()) // cancelled, its job still returning: nothing left to ask about
        quitDue_ = true;
    else if (!quitDue_ && stopAndQuitAsked())
        stopAndQuit();
    return false;
}

void frmMain::quit() {
    if (mayClose())
        general_.saveSettingsAndQuit();
}

bool frmMain::stopAndQuitAsked() {
    // The message box can deliver events, so a second close while the question is open is refused
    // rather than asked again.
    if (asking_)
        return false; // the question is open already
    asking_ = true;
    const auto answer = messageBox_.show("A conversion is running. Stop it and quit?", programTitle,
                                         platform::MessageBox::Buttons::YesNo,
                                         platform::MessageBox::Icon::Question);
    asking_ = false;
    return answer == platform::MessageBox::Answer::Yes;
}

void frmMain::stopAndQuit() {
    // Set first, so startConversion's tail quits once the cancelled job returns.
    quitDue_ = true;
    if (!run_.idle())
        cancel();
    // Quits here only when no run frame is on the stack; otherwise startConversion does it.
    if (runDepth_ == 0)
        general_.saveSettingsAndQuit();
}

void frmMain::mini() {
    controls_.host.minimize();
}

void frmMain::dragWindow() {
    controls_.host.startSystemMove();
}

void frmMain::help() {
    // The desktop's viewer of help is its web browser: the HTML manual first, the compiled one
    // where only that is installed; when neither opens, the user is told where the manual is.
    const std::string& folder = general_.programFolder();
    const std::string html = paths::join(folder, "kestrova.html");
    const std::string compiled = paths::join(folder, "kestrova.chm");
    // The HTML manual is tried first. One that exists but fails to open moves on to the compiled
    // one.
    for (const std::string& manual : {html, compiled}) {
        if (paths::fileExists(manual) && controls_.host.openDocument(manual))
            return;
    }
    // The choice rests only on the HTML file. If it is missing, the text says the manual is not
    // installed, even when the compiled manual exists but did not open.
    const std::string text =
        paths::fileExists(html)
            ? "The manual could not be opened: no program on this desktop opens web pages. "
              "It is the file " +
                  html + "; open it in a web browser."
            : "The manual is not installed: " + html + " is missing.";
    messageBox_.show(text, programTitle, platform::MessageBox::Buttons::Ok,
                     platform::MessageBox::Icon::Information);
}

std::string frmMain::versionText() const {
    return std::to_string(version_.major) + "." + std::to_string(version_.minor) + ".0" + "." +
           std::to_string(version_.revision);
}

void frmMain::about() {
    // Only the version variable is set; the movie shows the rest.
    controls_.flash.SetVariable(var::version, versionText());
}

// ---- The transfers between the settings and the movie's own copy of them ----------------
namespace {

std::string lowerTruth(bool value) {
    return value ? "true" : "false";
}

} // namespace

void frmMain::pushAllSettings() {
    const settings::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    // As in the WAV page, the "as original" flag is wavDecodeToCD inverted.
    movie.SetVariable(var::wavAsOriginal, lowerTruth(!s.wavDecodeToCD));
    movie.SetVariable(var::wavNormalize, lowerTruth(s.wavNormalize));
    movie.SetVariable(var::wavNormalizeValue, text::fromInt(s.wavNormalizeValue));
    movie.SetVariable(var::wavLoudness, lowerTruth(s.wavLoudness));
    movie.SetVariable(var::wavLoudnessTarget, text::fromInt(s.wavLoudnessTarget));
    movie.SetVariable(var::mp3Preset, text::fromInt(s.mp3PresetType));
    movie.SetVariable(var::mp3Sampling, text::fromInt(s.mp3SamplingFreq));
    movie.SetVariable(var::mp3ChannelMode, text::fromInt(s.mp3ChannelMode));
    movie.SetVariable(var::mp3EncoderQuality, text::fromInt(s.mp3Encoderquality));
    movie.SetVariable(var::mp3CurrentBitrate, text::fromInt(s.mp3BitRateQuality));
    // The ReplayGain choice goes in as its number.
    movie.SetVariable(var::mp3ReplayGain, text::fromInt(s.mp3ReplayGain));
    movie.SetVariable(var::mp3PresetText, run_.writer().getSettingsText());
    movie.SetVariable(var::mainToSameFolder, text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable(var::test, text::fromBoolean(s.mainDecodeInSameFolder));
    movie.SetVariable(var::mainOutPath, s.mainDecodePath);
}

// A text that cannot be converted keeps the old value.
void frmMain::readWavOptions() {
    settings::Settings& s = general_.settings();
    MoviePlayer& movie = controls_.flash;
    if (const auto asOriginal = text::toBoolean(movie.GetVariable(var::wavAsOriginal)))
        s.wavDecodeToCD = !*asOriginal;
    if (const auto normalize = text::toBoolean(movie.GetVariable(var::wavNormalize)))
        s.wavNormalize = *normalize;
    if (const auto level = text::toInt16(movie.GetVariable(var::wavNormalizeValue)))
        s.wavNormalizeValue = *level;
    if (const auto loudness = text::toBoolean(movie.GetVariable(var::wavLoudness)))
        s.wavLoudness = *loudness;
    // The target is taken only within lowestLoudnessTarget to highestLoudnessTarget inclusive;
    // anything else keeps the old target.
    if (const auto target = text::toInt16(movie.GetVariable(var::wavLoudnessTarget));
        target && *target >= settings::Settings::lowestLoudnessTarget &&
        *target <= settings::Settings::highestLoudnessTarget)
        s.wavLoudnessTarget = *target;
}

void frmMain::readReplayGainOption() {
    // Only values from replayGainOff to replayGainAlbum inclusive are kept.
    if (const auto values = text::toInt16(controls_.flash.GetVariable(var::mp3ReplayGain));
        values && *values >= settings::Settings::replayGainOff &&
        *values <= settings::Settings::replayGainAlbum)
        general_.settings().mp3ReplayGain = *values;
}

void frmMain::readSameFolderOption() {
    if (const auto same = text::toBoolean(controls_.flash.GetVariable(var::mainToSameFolder)))
        general_.settings().mainDecodeInSameFolder = *same;
}

void frmMain::readNameOption() {
    settings::Settings& s = general_.settings();
    if (const auto on = text::toBoolean(controls_.flash.GetVariable(var::mainNameFiles)))
        s.mainNameFiles = *on;
    // The template is taken as raw text, even an empty or refused one. Its refusal is then shown
    // by showNaming and stops startConversion.
    s.mainNameTemplate = controls_.flash.GetVariable(var::mainNameTemplate);
    showNaming();
}

void frmMain::pushNameOption() {
    const settings::Settings& s = general_.settings();
    controls_.flash.SetVariable(var::mainNameFiles, text::fromBoolean(s.mainNameFiles));
    controls_.flash.SetVariable(var::mainNameTemplate, s.mainNameTemplate);
    showNaming();
}

// parseNameTemplate yields either a NameTemplate or a refusal text. Only the refusal text is
// returned, and only while naming is on.
std::string frmMain::nameRefusal() const {
    const settings::Settings& s = general_.settings();
    if (!s.mainNameFiles)
        return {};
    const auto parsed = conversion::parseNameTemplate(s.mainNameTemplate);
    const auto* refusal = std::get_if<std::string>(&parsed);
    return refusal ? *refusal : std::string();
}

void frmMain::showNaming() {
    // The template is shown and checked whether or not naming is on, so that switching it on
    // shows at once what it would do.
    const auto parsed = conversion::parseNameTemplate(general_.settings().mainNameTemplate);
    const auto* name = std::get_if<naming::NameTemplate>(&parsed);
    std::string preview;
    // The preview is the first item's output name. It is empty when the list is empty or the
    // template is refused.
    if (name && controls_.lstFiles.count() > 0)
        preview = conversion::namedOutput(*name, controls_.lstFiles.itemText(1), tags_);
    controls_.flash.SetVariable(var::namePreview, preview);
    const auto* refusal = std::get_if<std::string>(&parsed);
    controls_.flash.SetVariable(var::nameRefusal, refusal ? *refusal : std::string());
}

} // namespace kestrova::window
