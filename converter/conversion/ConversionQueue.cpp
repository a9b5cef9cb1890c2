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
#include "shared/conversion/Measuring.h"
#include "shared/gain/Gain.h"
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

namespace {

// The true peak a WAV output brought to a loudness may reach, in dBTP.
constexpr double loudnessCeiling = -1.0;

} // namespace

// The window's side of a running copy or measuring pass: progress and yields after every block,
// the cancel test. The pass's percent lands in a part of the file's bar (from `from`, `span`
// wide): an item with a first pass shows it in the bar's first half and the copy in the second.
class ConversionQueue::BlockReport final : public CopyObserver {
public:
    explicit BlockReport(ConversionQueue& queue, int from = 0, int span = 100)
        : queue_(queue), from_(from), span_(span) {}
    void blockWritten(int percent) override {
        queue_.updateProgress(from_ + (percent * span_ + 50) / 100);
        queue_.yield(1);
    }
    bool stopRequested() override { return queue_.stopRequested(); }
    void betweenBlocks() override { queue_.yield(4); }

private:
    ConversionQueue& queue_;
    int from_;
    int span_;
};

ConversionQueue::ConversionQueue(RunState& run, RunWindow& window, platform::MessageBox& messageBox,
                                 platform::EventLoop& events, const settings::Settings& settings,
                                 codec::TagCarrier* tags, codec::LoudnessMeters* meters)
    : run_(run), window_(window), messageBox_(messageBox), events_(events), settings_(settings),
      tags_(tags), meters_(meters) {
    if (meters && tags)
        albums_.emplace(*meters, *tags);
}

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
    if (run_.idle()) {
        abandonAlbums();
        return;
    }
    if (run_.currentItem() > window_.itemCount()) {
        finishRun();
        return;
    }
    if (run_.currentItem() == 1) {
        counts_ = {}; // a run begins
        named_.clear();
        abandonAlbums(); // of a run that stopped on a failure
        albumsOf_ = -1;
    }
    try {
        window_.showProgressBars(true);
        showPhase(RunPhase::Converting);
        updateProgress(0);
        yield(3);
        if (stopRequested()) {
            abandonAlbums();
            return;
        }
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
            if (writeOutput(conversion, inputPath, outputPath, claim, kind) == CopyEnd::Stopped) {
                abandonAlbums();
                return;
            }
            itemEnded(ItemOutcome::Converted);
        } else {
            itemEnded(ItemOutcome::Skipped,
                      "The output " + errors::quoted(outputPath) + " exists and was kept");
        }
    } catch (const std::exception& caught) {
        failure = errors::failureOf(caught);
    }
    endJob(claim, failure, inputPath, outputPath, kind);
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
                                     std::optional<OutputClaim>& claim, JobKind kind) {
    if (settings_.mainNameFiles)
        makeOutputFolders(outputPath);
    claim = OutputClaim::take(outputPath);
    if (!claim)
        throw Failure(errors::outputBusy,
                      "The output " + errors::quoted(outputPath) +
                          " is being written by another conversion; it is left to it");
    run_.setUnfinishedOutput(claim->temporary());
    codec::WavOptions wav{settings_.wavDecodeToCD, settings_.wavNormalize,
                          settings_.wavNormalizeValue};
    // Brought to a loudness, a WAV output is scaled by a gain of its own instead of the peak
    // normaliser.
    const bool toLoudness =
        kind == JobKind::MpegToWav && wav.normalize && settings_.wavLoudness && meters_ != nullptr;
    double gain = 1.0;
    if (toLoudness) {
        wav.normalize = false;
        const auto planned = loudnessGain(inputPath, kind, wav);
        if (!planned) {
            claim->giveUp();
            run_.setUnfinishedOutput({});
            return CopyEnd::Stopped;
        }
        gain = *planned;
    }
    conversion.applyGain(gain);
    conversion.open(inputPath, outputPath, wav, claim->temporary());
    std::unique_ptr<codec::LoudnessMeter> meter = trackMeter(conversion, kind, inputPath);
    conversion.measureWith(meter.get());
    for (const std::string& warning : conversion.warnings())
        warn(inputPath, warning);
    BlockReport report(*this, toLoudness ? 50 : 0, toLoudness ? 50 : 100);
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
    if (meter)
        writeTrackGain(*meter, claim->temporary(), inputPath);
    claim->complete();
    measured_ = std::move(meter);
    return CopyEnd::Finished;
}

std::optional<double> ConversionQueue::loudnessGain(const std::string& inputPath, JobKind kind,
                                                    const codec::WavOptions& wav) {
    codec::AudioFile& reader = run_.reader();
    reader.openInput(inputPath, 0, 1);
    // Measured as the output will be written: a one-channel input on both channels unless it
    // stays one channel.
    const int channels = FileConversion::writtenChannelsFor(kind, reader.getChannels(), wav);
    showPhase(RunPhase::Measuring);
    BlockReport report(*this, 0, 50);
    const Measured measured = measureInput(reader, *meters_, channels, report);
    if (measured.end == CopyEnd::Stopped)
        return std::nullopt;
    showPhase(RunPhase::Converting);

    const codec::Loudness loudness = measured.meter->result();
    const int target = settings_.wavLoudnessTarget;
    const auto planned = gain::gainTowards(loudness, target, loudnessCeiling);
    char said[200];
    if (!planned) {
        std::snprintf(said, sizeof said,
                      "not brought to %d LUFS: the audio is silent or shorter than 0.4 s, so it "
                      "has no integrated loudness",
                      target);
        warn(inputPath, said);
        return 1.0;
    }
    // Short by less than the tenth the line would show is no news.
    if (planned->shortBy >= 0.05) {
        std::snprintf(said, sizeof said,
                      "brought to %.1f LUFS, %.1f dB short of %d LUFS: more gain would take its "
                      "true peak above %.1f dBTP",
                      *loudness.integrated + planned->gain, planned->shortBy, target,
                      loudnessCeiling);
        warn(inputPath, said);
    }
    return gain::factorOf(planned->gain);
}

std::unique_ptr<codec::LoudnessMeter> ConversionQueue::trackMeter(const FileConversion& conversion,
                                                                  JobKind kind,
                                                                  const std::string& inputPath) {
    if (kind != JobKind::WavToMp3 || settings_.mp3ReplayGain == settings::Settings::replayGainOff ||
        !meters_ || !tags_)
        return nullptr;
    try {
        return meters_->make(conversion.writtenChannels(), conversion.sampleRate());
    } catch (const Failure& failure) {
        warn(inputPath, "the loudness is not measured: " + failure.description());
        return nullptr;
    }
}

void ConversionQueue::writeTrackGain(const codec::LoudnessMeter& meter, const std::string& written,
                                     const std::string& inputPath) {
    // Measured before the writer scaled the samples, if it did.
    const gain::GainTags values =
        gain::trackTags(gain::scaledBy(meter.result(), run_.writer().lastOutput().scaled));
    if (!values.trackGain)
        warn(inputPath, "no ReplayGain values are written: the audio is silent or shorter than "
                        "0.4 s, so it has no integrated loudness");
    try {
        // Values the input carried describe other audio: they go even when none take their place.
        tags_->setUserTexts(written, gain::userTexts(values), gain::replayGainPrefix);
    } catch (const Failure& failure) {
        warn(inputPath, "the ReplayGain values are not written: " + failure.description());
    }
}

// An item that ended, converted, skipped or failed: what is left of its output goes, a failure
// is told, and the queue moves on.
void ConversionQueue::endJob(std::optional<OutputClaim>& claim,
                             const std::optional<Failure>& failure, const std::string& inputPath,
                             const std::string& outputPath, JobKind kind) {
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
    if (kind == JobKind::WavToMp3 && albumsOn())
        albumTrackEnded(inputPath, outputPath);
    measured_.reset();
    // Moving on (closing again has no effect) is the step's: a failure there stops the run.
    advanceQueue();
}

bool ConversionQueue::albumsOn() const {
    return albums_ && settings_.mp3ReplayGain == settings::Settings::replayGainAlbum;
}

void ConversionQueue::albumTrackEnded(const std::string& inputPath, const std::string& outputPath) {
    const std::string album = ListAlbums::albumOf(inputPath);
    // The file itself where the output is a link: its values are written anew beside it.
    ListAlbums::Track track{inputPath, writeTarget(outputPath), ListAlbums::Ended::Failed, nullptr};
    if (outcome_ == ItemOutcome::Converted) {
        track.ended = ListAlbums::Ended::Converted;
        track.meter = std::move(measured_);
    } else if (outcome_ == ItemOutcome::Skipped) {
        track.ended = ListAlbums::Ended::Kept;
    }
    albums_->ended(album, std::move(track));
    if (!lastOfAlbum(album))
        return;
    // The window stays live while kept outputs are read back; a cancel meanwhile lets the
    // album, whose last track has ended, be finished.
    struct Live final : CopyObserver {
        ConversionQueue& queue;
        explicit Live(ConversionQueue& q) : queue(q) {}
        void betweenBlocks() override { queue.yield(4); }
    } live(*this);
    for (const std::string& line : albums_->finish(album, run_.reader(), live))
        std::fprintf(stderr, "arvelle: %s\n", line.c_str());
}

bool ConversionQueue::lastOfAlbum(const std::string& album) {
    // The list only grows during a run: its albums' ends are found again when it has.
    if (albumsOf_ != window_.itemCount()) {
        albumEnds_.clear();
        albumsOf_ = window_.itemCount();
        for (int number = 1; number <= albumsOf_; ++number) {
            const std::string item = window_.itemPath(number);
            if (jobKindFor(item) == JobKind::WavToMp3)
                albumEnds_[ListAlbums::albumOf(item)] = number;
        }
    }
    const auto end = albumEnds_.find(album);
    return end == albumEnds_.end() || end->second <= run_.currentItem();
}

void ConversionQueue::abandonAlbums() {
    if (!albums_)
        return;
    for (const std::string& line : albums_->abandon())
        std::fprintf(stderr, "arvelle: %s\n", line.c_str());
}

void ConversionQueue::showPhase(RunPhase phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    window_.showPhase(phase);
}

void ConversionQueue::warn(const std::string& subject, const std::string& text) {
    std::fprintf(stderr, "arvelle: %s: %s\n", subject.c_str(), text.c_str());
}

void ConversionQueue::itemEnded(ItemOutcome outcome, const std::string& reason) {
    outcome_ = outcome;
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
