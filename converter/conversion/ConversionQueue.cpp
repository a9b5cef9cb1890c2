#include "converter/conversion/ConversionQueue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include <sys/stat.h>

#include "common/Steps.h"
#include "converter/conversion/OutputNaming.h"
#include "shared/conversion/ConversionErrors.h"
#include "shared/product/Product.h"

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
    if (run_.idle())
        return;
    if (run_.currentItem() > window_.itemCount()) {
        finishRun();
        return;
    }
    if (run_.currentItem() == 1) {
        counts_ = {}; // a run begins
        named_.clear();
    }
    try {
        window_.showProgressBars(true);
        updateProgress(0);
        yield(3);
        if (stopRequested())
            return;
        const std::string inputPath = window_.itemPath(run_.currentItem());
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
    window_.announceRunComplete(counts_);
    window_.showProgressBars(false);
    run_.setIdle(true);
}

void ConversionQueue::updateProgress(int percent) {
    yield(6);
    const int count = window_.itemCount();
    // A run never reports with an empty list; the test keeps a stray call from dividing by 0.
    const double overall =
        count > 0 ? (run_.currentItem() - 1) / double(count) * 100.0 + percent / double(count)
                  : 0.0;
    window_.showProgress(percent, overall);
}

void ConversionQueue::advanceQueue() {
    run_.reader().close();
    run_.writer().close();
    if (restartDue_)
        return; // the new run has set its own first item
    if (run_.currentItem() == std::numeric_limits<std::int16_t>::max()) {
        if (window_.itemCount() > run_.currentItem())
            throw Failure(errors::overflow,
                          "Overflow: the list holds more than 32767 items; convert the first "
                          "32767, remove them from the list and start again");
        // The last item that can be numbered was the list's last: the run is over.
        finishRun();
        return;
    }
    run_.setCurrentItem(static_cast<std::int16_t>(run_.currentItem() + 1));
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
    return conversion::makeOutputPath(inputPath, extension,
                                      {settings_.mainDecodeInSameFolder, settings_.mainDecodePath});
}

std::string ConversionQueue::currentOutputPath(const std::string& inputPath, JobKind kind) {
    if (!settings_.mainNameFiles)
        return makeOutputPath(inputPath, outputExtension(kind));
    const auto item = static_cast<std::size_t>(run_.currentItem());
    if (named_.size() < item) {
        // The window refuses to start with a template that does not parse; should one reach
        // the run all the same, the run stops on it rather than writing under other names.
        const auto name = parseNameTemplate(settings_.mainNameTemplate);
        if (const auto* refusal = std::get_if<std::string>(&name))
            throw Failure(errors::unexpected, "The name template is refused: " + *refusal);
        std::vector<std::string> inputs;
        for (int number = 1; number <= window_.itemCount(); ++number)
            inputs.push_back(window_.itemPath(number));
        named_ = namedOutputs(std::get<naming::NameTemplate>(name), inputs,
                              {settings_.mainDecodeInSameFolder, settings_.mainDecodePath}, tags_);
    }
    return named_.at(item - 1);
}

std::optional<std::string> ConversionQueue::listItemAt(const std::string& inputPath,
                                                       const std::string& outputPath) const {
    struct stat output {
    }, input{};
    const bool exists = ::stat(outputPath.c_str(), &output) == 0;
    // An output not there yet can only be named by an item's path: no item is looked at on disk.
    if (!exists) {
        for (int number = 1; number <= window_.itemCount(); ++number) {
            const std::string item = window_.itemPath(number);
            if (item == outputPath && item != inputPath)
                return item;
        }
        return std::nullopt;
    }
    const bool inputExists = ::stat(inputPath.c_str(), &input) == 0;
    auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    for (int number = 1; number <= window_.itemCount(); ++number) {
        const std::string item = window_.itemPath(number);
        struct stat st {};
        const bool itemExists = ::stat(item.c_str(), &st) == 0;
        // The input itself under another name is outputIsThere's to refuse, in its own words.
        if (item == inputPath || (itemExists && inputExists && same(st, input)))
            continue;
        if (item == outputPath || (itemExists && same(st, output)))
            return item;
    }
    return std::nullopt;
}

void ConversionQueue::runJob(const std::string& inputPath, JobKind kind) {
    // Up to the job's own failure handling, a failure reaches the step, which stops the run.
    FileConversion conversion(run_.reader(), run_.writer(), kind, tags_);
    const std::string outputPath = currentOutputPath(inputPath, kind);
    conversion.prepareWriter();

    std::optional<Failure> failure;
    std::optional<OutputClaim> claim;
    try {
        if (!inputIsThere(inputPath)) {
            messageBox_.show("This file " + inputPath + " can't found ", programTitle,
                             MessageBox::Buttons::Ok, MessageBox::Icon::None);
            itemEnded(ItemOutcome::Failed,
                      "The file " + errors::quoted(inputPath) + " is not there any more");
        } else if (const auto item = listItemAt(inputPath, outputPath)) {
            // Another item of the list: replacing it would lose an input before its turn.
            throw Failure(errors::outputIsInput,
                          "The output " + errors::quoted(outputPath) + " of " +
                              errors::quoted(inputPath) + " is an item of the list (" +
                              errors::quoted(*item) + "); it is not replaced");
        } else if (!outputIsThere(inputPath, outputPath) || overwriteAnswered(outputPath)) {
            // Cancelled: the item is not passed, and the queue does not move on.
            if (writeOutput(conversion, inputPath, outputPath, claim) == CopyEnd::Stopped)
                return;
            itemEnded(ItemOutcome::Converted);
        } else {
            itemEnded(ItemOutcome::Skipped,
                      "The output " + errors::quoted(outputPath) + " exists and was kept");
        }
    } catch (const std::exception& caught) {
        failure = errors::failureOf(caught);
    }
    endJob(claim, failure);
}

// Whether the user answers Yes to replacing an existing output.
bool ConversionQueue::overwriteAnswered(const std::string& outputPath) {
    return messageBox_.show("This file " + outputPath + " exits. Do you want to overwrite it ?",
                            programTitle, MessageBox::Buttons::YesNo,
                            MessageBox::Icon::None) == MessageBox::Answer::Yes;
}

// The output is written under a hidden name and takes its own only when complete, so that a
// file it replaces stays as it was until then, and a cancelled or failed output leaves nothing
// behind.
CopyEnd ConversionQueue::writeOutput(FileConversion& conversion, const std::string& inputPath,
                                     const std::string& outputPath,
                                     std::optional<OutputClaim>& claim) {
    if (settings_.mainNameFiles)
        makeOutputFolders(outputPath);
    claim = OutputClaim::take(outputPath);
    if (!claim)
        throw Failure(errors::outputBusy,
                      "The output " + errors::quoted(outputPath) +
                          " is being written by another conversion; it is left to it");
    run_.setUnfinishedOutput(claim->temporary());
    conversion.open(inputPath, outputPath,
                    {settings_.wavDecodeToCD, settings_.wavNormalize, settings_.wavNormalizeValue},
                    claim->temporary());
    for (const std::string& warning : conversion.warnings())
        std::fprintf(stderr, "arvelle: %s: %s\n", inputPath.c_str(), warning.c_str());
    BlockReport report(*this);
    if (conversion.copy(report) == CopyEnd::Stopped) {
        // The unfinished output goes, and a file it was to replace stays.
        try {
            conversion.close();
        } catch (const std::exception& caught) {
            showFailure(errors::failureOf(caught));
        }
        claim->giveUp();
        run_.setUnfinishedOutput({});
        return CopyEnd::Stopped;
    }
    // Finishing the output can fail too (a full disk): that is this item's failure.
    conversion.close();
    claim->complete();
    return CopyEnd::Finished;
}

// An item that ended, converted, skipped or failed: what is left of its output goes, a failure
// is told, and the queue moves on.
void ConversionQueue::endJob(std::optional<OutputClaim>& claim,
                             const std::optional<Failure>& failure) {
    if (claim && claim->held())
        claim->giveUp();
    run_.setUnfinishedOutput({});
    if (failure) {
        itemEnded(ItemOutcome::Failed, failure->description());
        showFailure(*failure);
        // The user has been told. The objects end closed whatever close reports (a full disk
        // fails it again), so that second failure of the same item is not reported.
        runStep([&] { run_.reader().close(); });
        runStep([&] { run_.writer().close(); });
    }
    // Moving on (closing again has no effect) is the step's: a failure there stops the run.
    advanceQueue();
}

void ConversionQueue::itemEnded(ItemOutcome outcome, const std::string& reason) {
    switch (outcome) {
    case ItemOutcome::Converted:
        ++counts_.converted;
        break;
    case ItemOutcome::Skipped:
        ++counts_.skipped;
        break;
    case ItemOutcome::Failed:
        ++counts_.failed;
        break;
    }
    window_.showItemOutcome(run_.currentItem(), outcome, reason);
}

void ConversionQueue::yield(int times) {
    for (int i = 0; i < times; ++i)
        events_.yield();
}

void ConversionQueue::showFailure(const Failure& failure) {
    messageBox_.show(errors::conversionErrorMessage(failure), programTitle, MessageBox::Buttons::Ok,
                     MessageBox::Icon::None);
}

} // namespace kestrova::conversion
