#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Albums.h"
#include "batch/BatchOptions.h"
#include "batch/LongPaths.h"
#include "codec/AudioFile.h"
#include "codec/LoudnessMeter.h"
#include "codec/TagCarrier.h"
#include "common/Failure.h"
#include "shared/conversion/FileConversion.h"
#include "shared/conversion/OutputClaim.h"
#include "shared/gain/Gain.h"

namespace kestrova::batch {

// Planned: a dry run's answer for a file that the run would convert.
enum class Outcome { Converted, Skipped, Failed, Interrupted, Planned };

struct FileResult {
    std::string input;
    std::string output;
    Outcome outcome = Outcome::Skipped;
    long number = 0;         // for Failed: the failure's number
    std::string description; // for Failed and Skipped: why
    double audioSeconds = 0; // how much audio the input holds
    double seconds = 0;      // how long its conversion took
    // What the input holds and what was written of it (frames at each side's own rate); 0 when
    // not known: the input was never opened, or the encoder chooses the MP3 rate itself.
    std::int64_t inputFrames = 0;
    int inputRate = 0;
    std::int64_t outputFrames = 0;
    int outputRate = 0;
    // For Converted: the settings the output was written with, as the encoder took them
    // ("MP3, 44100 Hz, 128 kbit/s, joint stereo"); "" when not known.
    std::string writtenWith;
    // For Interrupted, and Failed after writing began: where what was written is kept.
    std::string partial;
    // For Converted and Interrupted: what of the input's tags could not be carried, one line
    // each; the audio is converted all the same.
    std::vector<std::string> warnings;
    // With --replaygain, for Converted: the output's loudness as it was written, and the
    // ReplayGain values its tags got (none where it has no integrated loudness).
    std::optional<codec::Loudness> loudness;
    gain::GainTags gain;
    bool tagsGain = false; // the run writes ReplayGain values (maybe none for this output)
    // With --loudness, for Converted: the gain applied to bring it to the target, and by how
    // much the true-peak ceiling held it back (none where it has no integrated loudness).
    std::optional<gain::TargetGain> targetGain;
};

// What the runner tells its front end. Calls may come from several worker threads and the
// walk at once; the runner serialises them. Indexes count the inputs in the order they were
// found: the command line's, each folder's files sorted by the bytes of their names.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void started(std::size_t index, const std::string& input) = 0;
    virtual void progress(std::size_t index, int percent) = 0;
    virtual void finished(std::size_t index, const FileResult& result) = 0;
    // How many inputs were found so far; `complete` once the walk is over.
    virtual void found(std::size_t inputs, bool complete) {
        (void)inputs;
        (void)complete;
    }
    // The tags of `done` of the run's `inputs` were read to name the outputs (--name): 0 when
    // the reading starts, before the first input is decided.
    virtual void readingTags(std::size_t done, std::size_t inputs) {
        (void)done;
        (void)inputs;
    }
    // A file of a walked folder that is not converted, and why.
    virtual void ignored(const std::string& path, const std::string& why) {
        (void)path;
        (void)why;
    }
    // A folder's album image copied beside its outputs.
    virtual void copied(const std::string& from, const std::string& to) {
        (void)from;
        (void)to;
    }
    // The user is being asked a question on the terminal (open), or has answered it: nothing
    // may be drawn over it meanwhile.
    virtual void asking(bool open) { (void)open; }
    // With --replaygain album: an album is measured (or could not be), after its last track.
    virtual void albumFinished(const AlbumResult& album) { (void)album; }
};

// Answers whether an existing output may be replaced; asked on the walk's thread, one question
// at a time, while the files answered earlier are being converted.
class ReplaceQuestion {
public:
    virtual ~ReplaceQuestion() = default;
    virtual bool mayReplace(const std::string& output) = 0;
};

struct Summary {
    std::vector<FileResult> results; // in the order they were found
    std::size_t otherFiles = 0;      // files of walked folders left alone
    std::size_t alreadyThere = 0;    // files of walked folders that --to leaves as they are
    std::size_t copiedImages = 0;    // album images copied (in a dry run: to be copied)
    std::size_t otherShares = 0;     // inputs of the other shares of --share
    bool dryRun = false;
    bool interrupted = false;
    double seconds = 0;
    int exitCode() const; // 0 all converted (planned) or skipped as asked, 1 any failed, 130
};

// Converts the files of a batch with several workers, each with its own reader and writer.
// Outputs are named as the converter names them; with -r a folder's files are found by a walk
// that feeds the workers as it goes (a bounded queue of paths), and with an output folder
// each keeps its path below the folder named. A run never replaces what it reads: an output
// that would be one of this run's inputs, or the output of an earlier file of the run, is
// refused. Each output is written under a claimed temporary name (shared/conversion/OutputClaim.h)
// and takes its own name when complete. With a tag carrier (and unless the options say no) each
// input's tags go to its output; the carrier is shared by the workers.
//
// A dry run walks and decides every input on the same path, and converts nothing: no worker
// starts, and no folder, claim or album image is made; what the run would convert finishes as
// Planned. With a share (--share K/N) the walk takes only the inputs of that share.
//
// With a name template (--name) or numbered clashes (--number-clashes) the outputs are named
// for the whole run first: a survey walks every input of every share without telling or making
// anything, the tags are read and the names rendered and numbered (OutputNames.h); then the
// walk runs as without, each input taking its planned output. In place, what an earlier run
// wrote is never converted back.
class BatchRunner {
public:
    BatchRunner(const BatchOptions& options, codec::CodecFactory& codecs, Reporter& reporter,
                ReplaceQuestion& question, const std::atomic<bool>& interrupt,
                codec::TagCarrier* tags = nullptr, codec::LoudnessMeters* meters = nullptr);

    Summary run();

    // Files converted at a time: the jobs asked for, but no more than the files named unless
    // folders are walked.
    static std::size_t filesAtOnce(const BatchOptions& options);

private:
    struct Job;
    struct State;
    struct Worker;
    // Where the outputs go, and the inputs named, looked at before the walk.
    void prepare(State& state) const;
    // The walk and the workers side by side, until both are done or the run is stopped.
    void convertAll(State& state);
    void walk(State& state);
    // The inputs named and the folders walked, in order; the whole run's while surveying.
    void walkInputs(State& state);
    bool plansNames() const;
    bool measuresAlbums() const;
    // With --loudness too: each album brought to the target as a whole, measured before any of
    // its tracks converts.
    bool levelsAlbums() const { return measuresAlbums() && options_.loudness.has_value(); }
    // The first pass of a track whose album is brought to the target as a whole.
    void measureTrack(State& state, const Job& job, Worker& worker);
    // A track of the album is measured (`job`: the job that converts it, none for a track
    // that is not converted); once all are, the album's gain goes to its jobs, queued first.
    void trackMeasured(State& state, const Job* job, AlbumTrack track, const std::string& album);
    void releaseAlbum(State& state, CompleteAlbum album);
    // The gain an album brought to the target got, on its line.
    void tellAlbumGain(State& state, AlbumResult& done) const;
    // Every output of the run named before the first input is decided.
    void planNames(State& state);
    void walkFolder(State& state, const std::string& folder, const std::string& below);
    enum class EntryKind;
    // What each of a folder's entries is to the walk, looked at through the folder; the files to
    // convert join the run's inputs.
    std::vector<EntryKind> classify(State& state, const Descriptor& folderFd,
                                    const std::vector<std::string>& names);
    void folderUnreadable(State& state, const std::string& folder);
    void appearedLate(State& state, const std::string& input);
    // A result of its own for what failed before it could be decided.
    void failedAlone(State& state, const std::string& input, const Failure& failure);
    // A file the walk leaves alone, told and counted in `count`.
    void leftAlone(State& state, const std::string& path, const std::string& why,
                   std::size_t State::*count);
    // Where the output of a walked file goes: next to it, or mirrored below the output folder.
    std::string mirroredOutput(const State& state, const std::string& path,
                               conversion::JobKind kind, const std::string& below) const;
    void artNotCopied(State& state, const std::string& folder,
                      const std::vector<std::string>& names, const std::vector<EntryKind>& kinds,
                      bool copied, const std::vector<std::string>& left);
    // False for an input of another share, which is only counted.
    bool inShare(State& state, std::string_view key);
    // The output an input found by the walk is written to: `own`, the output its own name
    // gives it, or the one planned for it. Nothing for a file added before with that own output,
    // for an input the survey only notes, and for one that appeared after the names were
    // planned (which fails, to be converted by the next run).
    struct Admitted {
        std::string output;
        // What reading the tags for the output's name told, where the conversion does not read
        // them again (--no-tags).
        std::vector<std::string> warnings;
        std::string earlierOutputOf; // in place: the input this one was written for
    };
    std::optional<Admitted> admit(State& state, const std::string& input, const std::string& own,
                                  const std::string& below, bool converts);
    void add(State& state, const std::string& input, Admitted admitted,
             std::optional<conversion::JobKind> kind, const std::string& album);

    bool decide(State& state, FileResult& result);
    bool mayReplace(State& state, FileResult& result);
    bool ask(State& state, const FileResult& result);
    // Copies a folder's album images into `target`, where its first output goes; answers those
    // it left where they are.
    std::vector<std::string> copyArt(State& state, const std::string& folder,
                                     const std::string& target);
    bool copyImage(const std::string& from, const std::string& to, const std::string& target) const;
    bool copiesArt() const;

    // A worker's own reader, writer and settings.
    // Converts the queue's files until it is empty and the walk is done, or the run is stopped.
    void work(State& state);
    // The queue's next file, once there is one; nothing when there will be none.
    std::optional<Job> nextJob(State& state);
    // One file: its output's folder made and its output claimed, then written.
    void convert(State& state, const Job& job, Worker& worker);
    // The conversion proper into the claimed output, and how it ended.
    void writeOutput(const Job& job, Worker& worker, const ReachablePath& input,
                     const ReachablePath& output, conversion::OutputClaim& claim,
                     conversion::CopyObserver& progress, bool& writing);
    // With --loudness: the input measured as it will be written, and the gain that brings it
    // to the target; none when none can (told in the result). `mostGain` gets the most gain
    // that clips none of its samples.
    std::optional<gain::TargetGain> plannedGain(const Job& job, Worker& worker,
                                                const ReachablePath& input, FileResult& result,
                                                double& mostGain) const;
    // What an output brought to a loudness is to measure.
    struct Aim {
        double target;              // LUFS
        double mostGain;            // dB that clips none of the samples the encoder is given
        double shortBy = 0;         // dB the target lies below its album's, before its own
        bool fullScaleHeld = false; // held back by mostGain rather than by the ceiling
    };
    // With --loudness, an MP3 output written for the `pass`th time read back from `path` into
    // `meter`: true when it is to be written again with the gain in the result corrected (never
    // above the aim's most gain), false when it is the output (its loudness and shortfall are
    // the result's then).
    bool correctedGain(const std::string& path, int pass, Aim& aim,
                       std::unique_ptr<codec::LoudnessMeter>& meter, FileResult& result) const;
    // The warnings of an output the true-peak ceiling held back, or whose encoder took its true
    // peak above the ceiling all the same.
    // `ownTarget`: it was brought to the target on its own, not as an album's track.
    void tellTargetGain(FileResult& result, const Aim& aim, bool ownTarget) const;
    // With --replaygain: a meter for the open conversion's output; none when none can be made
    // (told in the result's warnings).
    std::unique_ptr<codec::LoudnessMeter> meterFor(const conversion::FileConversion& conversion,
                                                   FileResult& result) const;
    // With --replaygain album: an input of `album` is settled, or no more inputs join it; the
    // album is measured and tagged when that completes it.
    void albumSettled(State& state, const std::string& album, AlbumTrack track);
    void albumClosed(State& state, const std::string& album);
    // `complete`: every track of it is settled (else the run was stopped first).
    void finishAlbum(State& state, CompleteAlbum album, bool complete);
    // The album's loudness from its tracks' meters, an output measured again where it has none
    // of the audio as written (skipped as there already, or scaled after it was measured).
    // `outputs` gets the outputs it was measured on, which take the album's values.
    std::optional<codec::Loudness> albumLoudness(CompleteAlbum& album, AlbumResult& done,
                                                 std::vector<std::string>& outputs) const;
    std::unique_ptr<codec::LoudnessMeter> measureOutput(const std::string& path) const;
    // The measured output's ReplayGain values into its tags, in place of those it carried;
    // `scaled` is what the writer scaled the samples by after they were measured.
    void writeGain(const codec::LoudnessMeter& meter, double scaled, const std::string& path,
                   FileResult& result) const;

    const BatchOptions& options_;
    codec::CodecFactory& codecs_;
    Reporter& reporter_;
    ReplaceQuestion& question_;
    const std::atomic<bool>& interrupt_;
    codec::TagCarrier* tags_;       // the tags carried to the outputs; none with --no-tags
    codec::TagCarrier* nameTags_;   // the tags outputs are named from
    codec::LoudnessMeters* meters_; // what measures the outputs with --replaygain
};

// True for the extensions a walk converts: wav, mp3, mp2, mp1 and mpg, in any letter case; with
// --to also the other audio files the readers open (flac, aiff, ogg, opus, m4a...).
bool isConvertible(std::string_view fileName, Target to = Target::ByExtension);
// What an input becomes; nothing when --to leaves it as it is (it is of that kind already).
std::optional<conversion::JobKind> jobFor(std::string_view input, Target to);
// The share (1 to `count`) of an input by `path`: its path below the folder named on the
// command line; for a file named there, its path as given, or with an output folder its name
// alone. The extension does not count, so inputs that would give one output by their names
// (a.mp3 and a.mp2, both a.wav) fall in one share, whose run refuses the second as a run
// without shares does.
unsigned shareOf(std::string_view path, unsigned count);

// True for the names of a folder's album images: folder, cover, front, album... as JPEG or PNG.
bool isAlbumArt(std::string_view fileName);

} // namespace kestrova::batch
