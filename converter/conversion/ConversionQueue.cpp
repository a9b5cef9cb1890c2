#include "converter/conversion/ConversionQueue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "converter/conversion/ConversionErrors.h"
#include "converter/startup/modGeneral.h"

namespace kestrova::conversion {

using platform::MessageBox;

std::string progressText(double value) {
    if (value == 0 || !std::isfinite(value))
        return "0";
    // As many decimals as leave 15 significant digits, then without trailing zeros.
    const int wholeDigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    const int decimals = std::max(0, 15 - wholeDigits);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// The window's side of a running copy: progress and yields after every block, the cancel test.
class ConversionQueue::BlockReport final : public CopyObserver {
public:
    explicit BlockReport(ConversionQueue& queue) : queue_(queue) {}
    void blockWritten(int percent) override {
        queue_.updateProgress(percent);
        queue_.yield(1);
    }
    bool stopRequested() override { return queue_.stopRequested(); }
    void betweenBlocks() override { queue_.yield(4); }

private:
    ConversionQueue& queue_;
};

void ConversionQueue::processCurrentItem() {
    if (stepping_) {
        // A new run was accepted during a yield of this one (a cancel came first): the running
        // job stops at its next test, and the new run begins once it has returned.
        restartDue_ = true;
        return;
    }
    runSteps();
}

void ConversionQueue::runSteps() {
    struct Steps {
        bool& flag;
        explicit Steps(bool& f) : flag(f) { flag = true; }
        ~Steps() { flag = false; }
    } steps(stepping_);
    do {
        stepDue_ = false;
        restartDue_ = false;
        step();
    } while (stepDue_ || restartDue_);
}

void ConversionQueue::step() {
    // A run cancelled before this step began stays stopped, its bars hidden.
    if (form_.idle)
        return;
    window::frmMain::Controls& controls = form_.controls();
    if (form_.currentItem > controls.lstFiles.count()) {
        finishRun();
        return;
    }
    try {
        controls.Pro.setVisible(true);
        controls.ProAll.setVisible(true);
        updateProgress(0);
        yield(3);
        if (stopRequested())
            return;
        const std::string inputPath = controls.lstFiles.itemText(form_.currentItem);
        if (jobKindFor(inputPath) == JobKind::WavToMp3)
            convertWavToMp3(inputPath);
        else
            convertMpegToWav(inputPath);
    } catch (const std::exception& caught) {
        // The run stops where it is: busy, both bars shown, the item unchanged, until cancel.
        stepDue_ = false;
        restartDue_ = false;
        showFailure(errors::failureOf(caught));
    }
}

void ConversionQueue::finishRun() {
    window::frmMain::Controls& controls = form_.controls();
    controls.flash.SetVariable("_root.conversionComplete", "1");
    controls.Pro.setVisible(false);
    controls.ProAll.setVisible(false);
    form_.idle = true;
}

void ConversionQueue::updateProgress(int percent) {
    yield(6);
    window::frmMain::Controls& controls = form_.controls();
    const int count = controls.lstFiles.count();
    // A run never reports with an empty list; the test keeps a stray call from dividing by 0.
    const double overall =
        count > 0 ? (form_.currentItem - 1) / double(count) * 100.0 + percent / double(count) : 0.0;
    controls.flash.SetVariable("_root.overAllProgValue", progressText(overall));
    controls.flash.SetVariable("_root._root.currFPV", std::to_string(percent));
    controls.Pro.setValue(static_cast<float>(percent));
    controls.ProAll.setValue(static_cast<float>(overall));
}

void ConversionQueue::advanceQueue() {
    reader().close();
    writer().close();
    if (restartDue_)
        return; // the new run has set its own first item
    if (form_.currentItem == std::numeric_limits<std::int16_t>::max()) {
        if (form_.controls().lstFiles.count() > form_.currentItem)
            throw Failure(errors::overflow,
                          "Overflow: the list holds more than 32767 items; convert the first "
                          "32767, remove them from the list and start again");
        // The last item that can be numbered was the list's last: the run is over.
        finishRun();
        return;
    }
    ++form_.currentItem;
    if (stepping_)
        stepDue_ = true; // runs once the finished job has returned
    else
        runSteps();
}

void ConversionQueue::convertWavToMp3(const std::string& inputPath) {
    runJob(inputPath, JobKind::WavToMp3);
}

void ConversionQueue::convertMpegToWav(const std::string& inputPath) {
    runJob(inputPath, JobKind::MpegToWav);
}

std::string ConversionQueue::makeOutputPath(const std::string& inputPath,
                                            const std::string& extension) {
    const startup::Settings& settings = form_.general().settings();
    return conversion::makeOutputPath(inputPath, extension,
                                      {settings.mainDecodeInSameFolder, settings.mainDecodePath});
}

void ConversionQueue::runJob(const std::string& inputPath, JobKind kind) {
    // Up to the job's own failure handling, a failure reaches the step, which stops the run.
    FileConversion conversion(reader(), writer(), kind);
    const std::string outputPath = makeOutputPath(inputPath, outputExtension(kind));
    conversion.prepareWriter();

    std::optional<Failure> failure;
    try {
        if (!inputIsThere(inputPath)) {
            form_.messageBox().show("This file " + inputPath + " can't found ",
                                    startup::programTitle, MessageBox::Buttons::Ok,
                                    MessageBox::Icon::None);
        } else if (!outputIsThere(inputPath, outputPath) ||
                   form_.messageBox().show("This file " + outputPath +
                                               " exits. Do you want to overwrite it ?",
                                           startup::programTitle, MessageBox::Buttons::YesNo,
                                           MessageBox::Icon::None) == MessageBox::Answer::Yes) {
            const startup::Settings& settings = form_.general().settings();
            conversion.open(
                inputPath, outputPath,
                {settings.wavDecodeToCD, settings.wavNormalize, settings.wavNormalizeValue});
            BlockReport report(*this);
            if (conversion.copy(report) == CopyEnd::Stopped) {
                // Cancelled: what was written is finished and stays; the item is not passed.
                try {
                    conversion.close();
                } catch (const std::exception& caught) {
                    showFailure(errors::failureOf(caught));
                }
                return;
            }
            // Finishing the output can fail too (a full disk): that is this item's failure.
            conversion.close();
        }
    } catch (const std::exception& caught) {
        failure = errors::failureOf(caught);
    }
    if (failure) {
        showFailure(*failure);
        // The user has been told. The objects end closed whatever close reports (a full disk
        // fails it again), so that second failure of the same item is not reported.
        try {
            reader().close();
        } catch (const std::exception&) {
        }
        try {
            writer().close();
        } catch (const std::exception&) {
        }
    }
    // Moving on (closing again has no effect) is the step's: a failure there stops the run.
    advanceQueue();
}

void ConversionQueue::yield(int times) {
    for (int i = 0; i < times; ++i)
        events_.yield();
}

void ConversionQueue::showFailure(const Failure& failure) {
    form_.messageBox().show(errors::conversionErrorMessage(failure), startup::programTitle,
                            MessageBox::Buttons::Ok, MessageBox::Icon::None);
}

codec::AudioFile& ConversionQueue::reader() {
    if (!form_.audioRead())
        throw Failure(errors::codecNotLoaded, "The audio objects are not loaded: start the "
                                              "program again");
    return *form_.audioRead();
}

codec::AudioFile& ConversionQueue::writer() {
    if (!form_.audioWrite())
        throw Failure(errors::codecNotLoaded, "The audio objects are not loaded: start the "
                                              "program again");
    return *form_.audioWrite();
}

} // namespace kestrova::conversion
