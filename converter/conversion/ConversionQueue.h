#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Failure.h"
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
    ConversionQueue(RunState& run, RunWindow& window, platform::MessageBox& messageBox,
                    platform::EventLoop& events, const settings::Settings& settings,
                    codec::TagCarrier* tags = nullptr)
        : run_(run), window_(window), messageBox_(messageBox), events_(events), settings_(settings),
          tags_(tags) {}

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
                        const std::string& outputPath, std::optional<OutputClaim>& claim);
    void endJob(std::optional<OutputClaim>& claim, const std::optional<Failure>& failure);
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

    bool stepping_ = false;   // a step is running; the next one waits for it to return
    bool stepDue_ = false;    // advanceQueue asked for the next step
    bool restartDue_ = false; // startconversion came in during a yield of the running step
    RunCounts counts_;        // of the run so far
    // The items' outputs named from the template, in list order, planned when a run first
    // needs one and again when the list has grown since.
    std::vector<std::string> named_;
};

// The overall progress as the movie shows it: up to 15 significant digits, plain decimal
// notation, no trailing zeros, no decimal point for a whole number ("50", "16.6666666666667").
std::string progressText(double value);

} // namespace kestrova::conversion
