#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/LoudnessMeter.h"
#include "common/Failure.h"
#include "converter/conversion/ListAlbums.h"
#include "converter/conversion/RunState.h"
#include "converter/conversion/RunWindow.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"
#include "shared/conversion/FileConversion.h"
#include "shared/conversion/OutputClaim.h"
#include "shared/settings/Settings.h"

namespace kestrova::conversion {

// The window's conversion run: walks the list from the run's current item to the last,
// converting each item with the run's two audio objects, and reports progress to the movie and
// the two bars. It runs on the user-interface thread and yields to the event loop at fixed points
// (three times a step, six times a progress report, five more times a block), so the movie stays
// live; `cancel` works by making the run idle, which the run tests at fixed points.
//
// Each finished item moves the queue on (advanceQueue: close the reader, close the writer, next
// item, next step), but the next step runs only after the finished job has returned, so a list
// of any length runs at a constant depth of calls.
class ConversionQueue final : public QueuePart {
public:
    // The output folder, naming and WAV options are read from `settings` as each item starts.
    // With a tag carrier every output gets its input's tags and names its output from them; what
    // cannot be carried is told on standard error, one line each, and never in a message box: the
    // item still converts.
    //
    // With loudness meters too, the settings' loudness options work: a WAV output normalised to
    // a loudness is measured in a first pass over its input (the bar's first half, the phase
    // Measuring) and converted with the gain that brings it there, held under a true peak of
    // -1 dBTP; MP3 outputs get their ReplayGain values, the track's measured as it is written,
    // the album's (the list's items of one folder) once the album's last item has ended. What
    // keeps a value from being written is told on standard error, as above.
    ConversionQueue(RunState& run, RunWindow& window, platform::MessageBox& messageBox,
                    platform::EventLoop& events, const settings::Settings& settings,
                    codec::TagCarrier* tags = nullptr, codec::LoudnessMeters* meters = nullptr);

    // One step for the current item: the end of the list, or the item's job.
    void processCurrentItem() override;
    // The current file's percentage into the movie and the bars, with the whole list's.
    void updateProgress(int percent) override;

    // Ends the current item and goes on with the next.
    void advanceQueue();
    // The two jobs, on an item's full path.
    void convertWavToMp3(const std::string& inputPath);
    void convertMpegToWav(const std::string& inputPath);
    // The output path for an input under the current output folder options.
    std::string makeOutputPath(const std::string& inputPath, const std::string& extension);
    // The current item's output path: named from the template when the settings say so (the
    // list's outputs numbered where they meet), else as makeOutputPath gives it.
    std::string currentOutputPath(const std::string& inputPath, JobKind kind);

private:
    class BlockReport;

    void runSteps();
    void step();
    // The end of the list: the movie is told, the bars hidden, the window idle.
    void finishRun();
    void runJob(const std::string& inputPath, JobKind kind);
    bool overwriteAnswered(const std::string& outputPath);
    CopyEnd writeOutput(FileConversion& conversion, const std::string& inputPath,
                        const std::string& outputPath, std::optional<OutputClaim>& claim,
                        JobKind kind);
    // The first pass of a WAV output brought to a loudness: the factor its samples are scaled
    // by (1 where the input has no integrated loudness), or none when the pass was stopped.
    std::optional<double> loudnessGain(const std::string& inputPath, JobKind kind,
                                       const codec::WavOptions& wav);
    // The meter of an MP3 output whose ReplayGain values are written; none otherwise.
    std::unique_ptr<codec::LoudnessMeter> trackMeter(const FileConversion& conversion, JobKind kind,
                                                     const std::string& inputPath);
    // The track's values into the output written at `written`, before it takes its name.
    void writeTrackGain(const codec::LoudnessMeter& meter, const std::string& written,
                        const std::string& inputPath);
    void endJob(std::optional<OutputClaim>& claim, const std::optional<Failure>& failure,
                const std::string& inputPath, const std::string& outputPath, JobKind kind);
    // The item joins its album, and the album is finished when the item was its last.
    void albumTrackEnded(const std::string& inputPath, const std::string& outputPath);
    // True when no item after the current one lies in the album's folder and becomes an MP3.
    bool lastOfAlbum(const std::string& album);
    // The albums left open when the run stops get no values.
    void abandonAlbums();
    bool albumsOn() const;
    void showPhase(RunPhase phase);
    void warn(const std::string& subject, const std::string& text);
    // True when the run must stop: cancelled, or begun again from inside a yield.
    bool stopRequested() const { return run_.idle() || restartDue_; }
    void yield(int times);
    void showFailure(const Failure& failure);
    // Counts how the current item ended and shows it on its row.
    void itemEnded(ItemOutcome outcome, const std::string& reason = {});
    // The item of the list other than the input that `outputPath` names (the same file, or the
    // same path), if any.
    std::optional<std::string> listItemAt(const std::string& inputPath,
                                          const std::string& outputPath) const;

    RunState& run_;
    RunWindow& window_;
    platform::MessageBox& messageBox_;
    platform::EventLoop& events_;
    const settings::Settings& settings_;
    codec::TagCarrier* tags_;
    codec::LoudnessMeters* meters_;
    std::optional<ListAlbums> albums_; // with meters and tags

    bool stepping_ = false;   // a step is running; the next one waits for it to return
    bool stepDue_ = false;    // advanceQueue asked for the next step
    bool restartDue_ = false; // startconversion came in during a yield of the running step
    RunCounts counts_;        // of the run so far
    // The items' outputs named from the template, in list order, planned when a run first
    // needs one and again when the list has grown since.
    std::vector<std::string> named_;
    RunPhase phase_ = RunPhase::Converting;     // as the window shows it
    ItemOutcome outcome_ = ItemOutcome::Failed; // how the current item ended
    // The current item's meter, as its output was written.
    std::unique_ptr<codec::LoudnessMeter> measured_;
    // The last item of each album's folder, for the list of as many items as `albumsOf_`.
    std::map<std::string, int> albumEnds_;
    int albumsOf_ = -1;
};

// The overall progress as the movie shows it: up to 15 significant digits, plain decimal
// notation, no trailing zeros, no decimal point for a whole number ("50", "16.6666666666667").
std::string progressText(double value);

} // namespace kestrova::conversion
