#include "batch/BatchRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/LongPaths.h"
#include "batch/OutputNames.h"
#include "codec/InputKinds.h"
#include "common/Failure.h"
#include "common/Paths.h"
#include "common/StableHash.h"
#include "common/Steps.h"
#include "shared/conversion/ConversionErrors.h"
#include "shared/conversion/FileConversion.h"
#include "shared/conversion/Measuring.h"
#include "shared/conversion/OutputClaim.h"
#include "shared/encoding/EncoderOptions.h"

namespace kestrova::batch {
namespace {

using Clock = std::chrono::steady_clock;

// How near its target an MP3 output brought to a loudness must measure, in LU.
constexpr double outputTolerance = 0.1;

// A measuring pass that an interruption ends early.
class Interruptible final : public conversion::CopyObserver {
public:
    explicit Interruptible(const std::atomic<bool>& interrupt) : interrupt_(interrupt) {}
    bool stopRequested() override { return interrupt_.load(); }

private:
    const std::atomic<bool>& interrupt_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One name per file, whatever path leads to it: symbolic links and ".." resolved as far as
// the path exists.
std::string identity(const std::string& path) {
    std::error_code ec;
    const auto canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : canonical.string();
}

// Table errors cannot happen here (the command line admits only table values); should one
// come, it is printed rather than lost.
class StderrMessages final : public platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string&, Buttons, Icon) override {
        std::fprintf(stderr, "arvelle-batch: %s\n", text.c_str());
        return Answer::Ok;
    }
};

using FileId = std::pair<dev_t, ino_t>;

Failure systemFailure(int error, const std::string& what, const std::string& path) {
    return conversion::errors::osFailure(std::error_code(error, std::generic_category()), what,
                                         path);
}

// A path made absolute against the working folder, so that an output goes next to its input
// and never into the root.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// "a/b/" and "a/b" name one folder; the root stays "/".
std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What a file named on the command line is shared out by. With an output folder every such
// output goes straight into it, so the name alone makes the output's (x/a.mp3 and y/a.mp2 give
// one a.wav); else the path as given, which holds the output's folder.
std::string namedShareKey(const std::string& given, bool outputFolder) {
    if (outputFolder)
        return std::string(paths::fileName(given));
    return std::filesystem::path(given).lexically_normal().string();
}

class Progress final : public conversion::CopyObserver {
public:
    Progress(Reporter& reporter, std::mutex& lock, std::size_t index,
             const std::atomic<bool>& interrupt)
        : reporter_(reporter), lock_(lock), index_(index), interrupt_(interrupt) {}
    void blockWritten(int percent) override {
        std::lock_guard guard(lock_);
        reporter_.progress(index_, percent);
    }
    bool stopRequested() override { return interrupt_.load(); }

private:
    Reporter& reporter_;
    std::mutex& lock_;
    std::size_t index_;
    const std::atomic<bool>& interrupt_;
};

} // namespace

namespace {

bool isMpegAudioKind(std::string_view kind) {
    return codec::isMpegAudioExtension(kind);
}

// The other audio files a run with --to takes: what the readers open besides WAV and MPEG.
bool isOtherAudioKind(std::string_view kind) {
    static const std::set<std::string, std::less<>> kinds{
        "flac", "aif", "aiff", "aifc", "ogg", "oga", "opus", "m4a", "caf", "au", "w64"};
    return kinds.count(kind) > 0;
}

// An existing file whose name differs from `output` only in the letter case of its extension
// ("03 Intro.WAV" for "03 Intro.wav"): that file is the output, for the overwrite rules and
// for the clash check alike, so that a second run never writes a twin beside it.
std::optional<std::string> caseVariantOf(const std::string& output) {
    struct stat st {};
    if (::lstat(ReachablePath(output).c_str(), &st) == 0)
        return std::nullopt;
    const std::string extension = paths::extension(output);
    const std::size_t at = output.size() - extension.size();
    std::vector<std::size_t> letters;
    for (std::size_t i = at; i < output.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(output[i])))
            letters.push_back(i);
    if (letters.empty() || letters.size() > 8)
        return std::nullopt;
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string candidate = output;
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            char& c = candidate[letters[bit]];
            c = static_cast<char>((mask >> bit) & 1u ? std::toupper(static_cast<unsigned char>(c))
                                                     : std::tolower(static_cast<unsigned char>(c)));
        }
        if (candidate != output && ::lstat(ReachablePath(candidate).c_str(), &st) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The names a folder holds but "." and "..", sorted by their bytes so that every run takes them
// in one order; nothing, with errno set, when the folder cannot be read.
std::optional<std::vector<std::string>> readNames(const Descriptor& folder) {
    if (!folder)
        return std::nullopt;
    // closedir closes the descriptor it is given: the folder's own stays open for fstatat.
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// One key per output whatever the letter case of its extension.
std::string outputKey(const std::string& output) {
    const std::string path = identity(output);
    const std::string extension = paths::extension(path);
    return path.substr(0, path.size() - extension.size()) + paths::lowerAscii(extension);
}

} // namespace

bool isConvertible(std::string_view fileName, Target to) {
    const std::string kind = paths::lowerAscii(paths::extension(fileName));
    return !paths::baseName(fileName).empty() &&
           (kind == codec::wavExtension || isMpegAudioKind(kind) ||
            (to != Target::ByExtension && isOtherAudioKind(kind)));
}

std::optional<conversion::JobKind> jobFor(std::string_view input, Target to) {
    const std::string kind = paths::lowerAscii(paths::extension(input));
    switch (to) {
    case Target::Mp3:
        if (isMpegAudioKind(kind))
            return std::nullopt;
        return conversion::JobKind::WavToMp3;
    case Target::Wav:
        if (kind == codec::wavExtension)
            return std::nullopt;
        return conversion::JobKind::MpegToWav;
    case Target::ByExtension:
        break;
    }
    return conversion::jobKindFor(input);
}

unsigned shareOf(std::string_view path, unsigned count) {
    const std::string_view name = paths::fileName(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        path.remove_suffix(name.size() - dot);
    return static_cast<unsigned>(fnv1a64(path) % std::max(count, 1u)) + 1;
}

std::string alreadyThere(Target to) {
    return to == Target::Mp3 ? "already MPEG audio; --to mp3 leaves it as it is"
                             : "already a WAV; --to wav leaves it as it is";
}

bool isAlbumArt(std::string_view fileName) {
    static const std::set<std::string> names{"folder",   "cover",         "front", "album",
                                             "albumart", "albumartsmall", "thumb"};
    static const std::set<std::string> kinds{"jpg", "jpeg", "png"};
    return names.count(paths::lowerAscii(paths::baseName(fileName))) > 0 &&
           kinds.count(paths::lowerAscii(paths::extension(fileName))) > 0;
}

struct BatchRunner::Job {
    std::size_t index = 0;
    FileResult* result = nullptr;
    conversion::JobKind kind = conversion::JobKind::WavToMp3;
    std::string album; // with --replaygain album: the album it is a track of
    // With --loudness and --replaygain album: the first pass only, the track measured for its
    // album; the job converts once the whole album is measured, with the album's gain, the
    // loudness its output is to measure and what the track's input measured scaled by it.
    bool measuring = false;
    bool albumLevelled = false; // its album was measured: no gain of its own is planned
    std::optional<gain::TargetGain> albumGain;
    std::optional<double> trackTarget;
    double mostGain = std::numeric_limits<double>::infinity();
    std::optional<codec::Loudness> expected;
};

// What the walk and the workers share. One lock guards all of it and the reporter.
struct BatchRunner::State {
    std::mutex lock;
    std::condition_variable jobReady;  // a job was queued, or the walk ended
    std::condition_variable roomAgain; // a job was taken
    std::deque<Job> queue;
    std::size_t queueLimit = 0; // 0: no limit
    bool walkDone = false;
    std::deque<FileResult> results; // references stay valid as it grows
    std::size_t otherFiles = 0;
    std::size_t alreadyThere = 0; // left alone by --to: that kind already
    std::size_t copiedImages = 0;
    std::size_t otherShares = 0; // inputs left to the other shares
    // The inputs as files, whatever names lead to them (links, hard links, ".."): the command
    // line's, and each walked folder's before its first file is planned.
    std::set<FileId> inputFiles;
    std::set<std::pair<FileId, std::string>> planned; // the inputs and outputs added so far
    std::map<std::string, std::string> outputs;       // identity -> the input that writes it
    std::optional<FileId> outputFolder;               // never walked into
    std::set<std::string> artFolders;                 // folders whose art was copied already
    conversion::OutputPlace place;
    std::optional<OutputNames> names; // the outputs planned for the whole run
    bool surveying = false;           // the walk only notes each input for the plan
    Albums albums;                    // with --replaygain album
    // With --loudness and --replaygain album: the albums whose tracks are measured before any
    // of them converts, the jobs that wait for their album, how many jobs are still to come
    // from them (the workers wait for those), and each released album's gain.
    Albums measuring;
    std::map<std::string, std::vector<Job>> parked;
    std::size_t awaited = 0;
    std::map<std::string, std::optional<gain::TargetGain>> albumGains;
};

int Summary::exitCode() const {
    if (interrupted)
        return 130;
    for (const auto& result : results) {
        if (result.outcome == Outcome::Failed)
            return 1;
    }
    return 0;
}

BatchRunner::BatchRunner(const BatchOptions& options, codec::CodecFactory& codecs,
                         Reporter& reporter, ReplaceQuestion& question,
                         const std::atomic<bool>& interrupt, codec::TagCarrier* tags,
                         codec::LoudnessMeters* meters)
    : options_(options), codecs_(codecs), reporter_(reporter), question_(question),
      interrupt_(interrupt), tags_(options.tags ? tags : nullptr), nameTags_(tags),
      meters_(meters) {}

namespace {

// How a file is settled when it is not converted.
struct Settled {
    Outcome outcome;
    long number = 0; // for Failed
    std::string description;
};

// False, for the caller of decide. A failure's message names paths past the system's limit as
// they are.
bool settle(FileResult& result, Settled settled, const ReachablePath& input,
            const ReachablePath& output) {
    result.outcome = settled.outcome;
    if (settled.outcome == Outcome::Failed) {
        result.number = settled.number;
        settled.description = input.spoken(output.spoken(std::move(settled.description)));
    }
    result.description = std::move(settled.description);
    return false;
}

Settled inputMissing(const std::string& input) {
    const auto missing = conversion::errors::osFailure(
        std::make_error_code(std::errc::no_such_file_or_directory), "Cannot open", input);
    return {Outcome::Failed, missing.number(), missing.description()};
}

// An output that is one of this run's inputs is never replaced.
std::optional<Settled> whenOutputIsAnInput(const std::set<FileId>& inputFiles,
                                           ExistingOutput existing, const ReachablePath& output,
                                           const std::string& name) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || inputFiles.count({st.st_dev, st.st_ino}) == 0)
        return std::nullopt;
    // Skipping replaces nothing: a folder that holds a file and its output from an earlier run
    // is left as it is.
    if (existing == ExistingOutput::Skip)
        return Settled{Outcome::Skipped, 0, "the output exists"};
    return Settled{Outcome::Failed, conversion::errors::outputIsInput,
                   "The output " + conversion::errors::quoted(name) +
                       " is an input of this run; it is not replaced"};
}

// Two inputs that give one output: the output is the first one's. `outputs` holds the outputs
// planned so far, each with its input, `key` this one's.
std::optional<Settled> whenOutputIsTaken(const std::map<std::string, std::string>& outputs,
                                         const std::string& key, ExistingOutput existing,
                                         const ReachablePath& output, const std::string& name) {
    const auto earlier = outputs.find(key);
    if (earlier == outputs.end())
        return std::nullopt;
    // Asked to leave existing outputs alone, a clash whose output is there (written by the other
    // input on an earlier run) has nothing left to do: a rerun ends clean.
    struct stat there {};
    if (existing == ExistingOutput::Skip && ::stat(output.c_str(), &there) == 0)
        return Settled{Outcome::Skipped, 0,
                       "the output exists, written for " +
                           conversion::errors::quoted(earlier->second) +
                           " (two inputs give one output)"};
    return Settled{Outcome::Failed, conversion::errors::unexpected,
                   "The output " + conversion::errors::quoted(name) + " is written already for " +
                       conversion::errors::quoted(earlier->second)};
}

// What the system answered while the file was looked at; a folder named without -r is told how
// its files are converted.
Settled lookFailed(const std::exception& caught) {
    Failure failure = conversion::errors::failureOf(caught);
    if (failure.number() == conversion::errors::notAFile)
        failure = Failure(failure.number(),
                          failure.description() + "; -r (--recursive) converts the files it holds");
    return {Outcome::Failed, failure.number(), failure.description()};
}

} // namespace

bool BatchRunner::decide(State& state, FileResult& result) {
    if (const auto variant = caseVariantOf(result.output))
        result.output = *variant;
    const std::string out = outputKey(result.output);
    // Paths past the system's limit are reached through their folders; messages name them as
    // they are.
    const ReachablePath reachedInput(result.input), reachedOutput(result.output);
    try {
        if (!conversion::inputIsThere(reachedInput.str()))
            return settle(result, inputMissing(result.input), reachedInput, reachedOutput);
        std::optional<Settled> settled =
            whenOutputIsAnInput(state.inputFiles, options_.existing, reachedOutput, result.output);
        if (!settled)
            settled = whenOutputIsTaken(state.outputs, out, options_.existing, reachedOutput,
                                        result.output);
        if (settled)
            return settle(result, std::move(*settled), reachedInput, reachedOutput);
        state.outputs.emplace(out, result.input);
        if (conversion::outputIsThere(reachedInput.str(), reachedOutput.str()) &&
            !mayReplace(state, result))
            return settle(result, {Outcome::Skipped, 0, "the output exists"}, reachedInput,
                          reachedOutput);
    } catch (const std::exception& caught) {
        return settle(result, lookFailed(caught), reachedInput, reachedOutput);
    }
    return true;
}

// An existing output is replaced as the options say, or as the user answers. A dry run asks
// nothing: its plan says what the run would do.
bool BatchRunner::mayReplace(State& state, FileResult& result) {
    switch (options_.existing) {
    case ExistingOutput::Skip:
        return false;
    case ExistingOutput::Overwrite:
        if (options_.dryRun)
            result.description = "replaces the output that exists";
        return true;
    case ExistingOutput::Ask:
        break;
    }
    if (!options_.dryRun)
        return ask(state, result);
    result.description = "the output exists; the run asks whether to replace it";
    return true;
}

bool BatchRunner::ask(State& state, const FileResult& result) {
    {
        std::lock_guard guard(state.lock);
        reporter_.asking(true);
    }
    // Not under the lock: the workers report on while the user thinks.
    const bool answer = question_.mayReplace(result.output);
    std::lock_guard guard(state.lock);
    reporter_.asking(false);
    return answer;
}

std::optional<BatchRunner::Admitted> BatchRunner::admit(State& state, const std::string& input,
                                                        const std::string& own,
                                                        const std::string& below, bool converts) {
    // One file for one output is one input, however many times and by whatever names it was
    // given (a file named beside its folder with -r, say). A link elsewhere in a walked tree
    // has an output of its own.
    struct stat st {};
    if (::stat(ReachablePath(input).c_str(), &st) != 0) {
        if (state.surveying)
            return std::nullopt;
        return Admitted{own, {}, {}}; // not there: deciding tells
    }
    const FileId file{st.st_dev, st.st_ino};
    const std::string key = outputKey(own);
    if (!state.planned.insert({file, key}).second)
        return std::nullopt;
    if (state.surveying) {
        if (converts)
            state.names->found(file, key, input, own, below);
        return std::nullopt;
    }
    if (!state.names || !converts || interrupt_.load())
        return Admitted{own, {}, {}};
    if (const OutputNames::Planned* planned = state.names->find(file, key))
        return Admitted{planned->output, tags_ ? std::vector<std::string>{} : planned->warnings,
                        planned->earlierOutputOf};
    appearedLate(state, input);
    return std::nullopt;
}

void BatchRunner::add(State& state, const std::string& input, Admitted admitted,
                      std::optional<conversion::JobKind> kind, const std::string& album) {
    if (measuresAlbums())
        state.albums.joined(album);
    if (levelsAlbums())
        state.measuring.joined(album);
    FileResult* result = nullptr;
    std::size_t index = 0;
    {
        std::lock_guard guard(state.lock);
        index = state.results.size();
        result = &state.results.emplace_back();
        reporter_.found(state.results.size(), false);
    }
    result->input = input;
    result->output = std::move(admitted.output);
    result->warnings = std::move(admitted.warnings);
    // Only the walk decides, so the sets it reads need no lock; the question is asked on
    // this thread.
    bool run = false;
    if (!kind) {
        result->outcome = Outcome::Skipped;
        result->description = alreadyThere(options_.to);
    } else if (interrupt_.load()) {
        result->outcome = Outcome::Interrupted;
        result->description = "not started";
    } else if (!admitted.earlierOutputOf.empty()) {
        result->outcome = Outcome::Skipped;
        result->description = "written for " +
                              conversion::errors::quoted(admitted.earlierOutputOf) +
                              " by an earlier run; an output is not converted back";
    } else {
        run = decide(state, *result);
    }
    if (run && options_.dryRun) {
        result->outcome = Outcome::Planned;
        run = false;
    }
    std::unique_lock guard(state.lock);
    if (!run) {
        reporter_.finished(index, *result);
        guard.unlock();
        if (levelsAlbums())
            trackMeasured(state, nullptr, {result, nullptr, 1.0}, album);
        if (measuresAlbums())
            albumSettled(state, album, {result, nullptr, 1.0});
        return;
    }
    // The signal's thread notifies nobody: the interruption is looked at now and then.
    while (state.queueLimit != 0 && state.queue.size() >= state.queueLimit && !interrupt_.load())
        state.roomAgain.wait_for(guard, std::chrono::milliseconds(100));
    Job job;
    job.index = index;
    job.result = result;
    job.kind = *kind;
    job.album = album;
    if (levelsAlbums()) {
        job.measuring = true;
        ++state.awaited;
    }
    state.queue.push_back(std::move(job));
    state.jobReady.notify_one();
}

std::vector<std::string> BatchRunner::copyArt(State& state, const std::string& folder,
                                              const std::string& target) {
    std::vector<std::string> left;
    if (!copiesArt() || !state.artFolders.insert(folder).second)
        return left;
    const Descriptor folderFd = openFolder(folder, true);
    const auto all = readNames(folderFd);
    if (!all)
        return left;
    std::vector<std::string> names;
    std::copy_if(all->begin(), all->end(), std::back_inserter(names), isAlbumArt);
    for (const std::string& name : names) {
        const std::string from = paths::join(folder, name), to = paths::join(target, name);
        struct stat st {};
        if (::fstatat(folderFd.get(), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (identity(from) != identity(to) && copyImage(from, to, target)) {
            std::lock_guard guard(state.lock);
            ++state.copiedImages;
            reporter_.copied(from, to);
        } else {
            left.push_back(from);
        }
    }
    return left;
}

// True when the image was copied, or in a dry run would be: nothing is at `to` yet.
bool BatchRunner::copyImage(const std::string& from, const std::string& to,
                            const std::string& target) const {
    if (options_.dryRun) {
        struct stat st {};
        return ::lstat(ReachablePath(to).c_str(), &st) != 0 && errno == ENOENT;
    }
    makeFolders(target);
    // Never over an existing file: the user's own art stays.
    std::error_code ec;
    return std::filesystem::copy_file(ReachablePath(from).str(), ReachablePath(to).str(),
                                      std::filesystem::copy_options::skip_existing, ec) &&
           !ec;
}

bool BatchRunner::copiesArt() const {
    return options_.copyArt && options_.outputFolder.has_value();
}

// What each entry of a walked folder is to the walk.
enum class BatchRunner::EntryKind { Convert, Folder, Other, LinkToFolder, Art, Skip };

std::vector<BatchRunner::EntryKind> BatchRunner::classify(State& state, const Descriptor& folderFd,
                                                          const std::vector<std::string>& names) {
    std::vector<EntryKind> kinds(names.size(), EntryKind::Other);
    for (std::size_t i = 0; i < names.size(); ++i) {
        struct stat st {};
        if (conversion::isTemporaryName(names[i])) {
            kinds[i] = EntryKind::Skip; // an output being written, or left by a stopped run
            continue;
        }
        if (::fstatat(folderFd.get(), names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool link = S_ISLNK(st.st_mode);
        if (link && ::fstatat(folderFd.get(), names[i].c_str(), &st, 0) != 0)
            continue; // a link that leads nowhere
        if (S_ISDIR(st.st_mode)) {
            kinds[i] = link ? EntryKind::LinkToFolder : EntryKind::Folder;
            if (!link && state.outputFolder && *state.outputFolder == FileId{st.st_dev, st.st_ino})
                kinds[i] = EntryKind::Skip; // the outputs of this run
            continue;
        }
        if (S_ISREG(st.st_mode) && isConvertible(names[i], options_.to)) {
            kinds[i] = EntryKind::Convert;
            state.inputFiles.insert({st.st_dev, st.st_ino});
        } else if (S_ISREG(st.st_mode) && copiesArt() && isAlbumArt(names[i])) {
            kinds[i] = EntryKind::Art; // copied with the folder's first output, and told then
        }
    }
    return kinds;
}

// Reported like a file that fails; the walk goes on.
void BatchRunner::folderUnreadable(State& state, const std::string& folder) {
    if (!state.surveying)
        failedAlone(state, folder, systemFailure(errno, "Cannot read the folder", folder));
}

// An input the survey did not find has no name planned with the others: named now, it could
// take a name planned for another input, and a rerun could name it otherwise.
void BatchRunner::appearedLate(State& state, const std::string& input) {
    failedAlone(state, input,
                Failure(conversion::errors::unexpected,
                        "The file " + conversion::errors::quoted(input) +
                            " appeared after the outputs were named; run again to convert it"));
}

void BatchRunner::failedAlone(State& state, const std::string& input, const Failure& failure) {
    std::lock_guard guard(state.lock);
    const std::size_t index = state.results.size();
    FileResult& result = state.results.emplace_back();
    result.input = input;
    result.outcome = Outcome::Failed;
    result.number = failure.number();
    result.description = failure.description();
    reporter_.found(state.results.size(), false);
    reporter_.finished(index, result);
}

void BatchRunner::leftAlone(State& state, const std::string& path, const std::string& why,
                            std::size_t State::*count) {
    if (state.surveying)
        return;
    std::lock_guard guard(state.lock);
    ++(state.*count);
    reporter_.ignored(path, why);
}

void BatchRunner::walkFolder(State& state, const std::string& folder, const std::string& below) {
    std::vector<std::string> names;
    // Entries are looked at relative to the folder, so that a tree deeper than the system's
    // path limit is walked to its end.
    const Descriptor folderFd = openFolder(folder, true);
    if (const auto read = readNames(folderFd)) {
        names = *read;
    } else {
        folderUnreadable(state, folder);
        return;
    }
    const std::vector<EntryKind> kinds = classify(state, folderFd, names);

    bool art = false;
    std::vector<std::string> artLeft;
    for (std::size_t i = 0; i < names.size() && !interrupt_.load(); ++i) {
        const std::string path = paths::join(folder, names[i]);
        const std::string inner = below.empty() ? names[i] : paths::join(below, names[i]);
        switch (kinds[i]) {
        case EntryKind::Convert: {
            if (!inShare(state, inner))
                break;
            const auto kind = jobFor(path, options_.to);
            if (!kind) {
                leftAlone(state, path, alreadyThere(options_.to), &State::alreadyThere);
                break;
            }
            auto admitted =
                admit(state, path, mirroredOutput(state, path, *kind, below), below, true);
            if (!admitted)
                break;
            if (!art) {
                artLeft = copyArt(state, folder, paths::parentFolder(admitted->output));
                art = true;
            }
            add(state, path, std::move(*admitted), kind, folder);
            break;
        }
        case EntryKind::Art:
            break;
        case EntryKind::Folder:
            walkFolder(state, path, inner);
            break;
        case EntryKind::LinkToFolder:
            leftAlone(state, path, "a link to a folder; links to folders are not followed",
                      &State::otherFiles);
            break;
        case EntryKind::Other:
            leftAlone(state, path, "not a file the converter converts", &State::otherFiles);
            break;
        case EntryKind::Skip:
            break;
        }
    }
    artNotCopied(state, folder, names, kinds, art, artLeft);
    albumClosed(state, folder);
}

std::string BatchRunner::mirroredOutput(const State& state, const std::string& path,
                                        conversion::JobKind kind, const std::string& below) const {
    const std::string extension = conversion::outputExtension(kind);
    if (state.place.sameFolder)
        return conversion::makeOutputPath(path, extension, state.place);
    return conversion::makeOutputPath(
        path, extension,
        {false, below.empty() ? state.place.folder : paths::join(state.place.folder, below)});
}

// Album images go with the folder's outputs; those not copied (the folder converts nothing, or
// the output folder has one of that name already) are left alone, once each.
void BatchRunner::artNotCopied(State& state, const std::string& folder,
                               const std::vector<std::string>& names,
                               const std::vector<EntryKind>& kinds, bool copied,
                               const std::vector<std::string>& left) {
    for (std::size_t i = 0; i < names.size() && !interrupt_.load(); ++i) {
        if (kinds[i] != EntryKind::Art)
            continue;
        const std::string path = paths::join(folder, names[i]);
        if (copied && std::find(left.begin(), left.end(), path) == left.end())
            continue;
        leftAlone(state, path,
                  copied ? "an album image that the output folder has already"
                         : "not a file the converter converts",
                  &State::otherFiles);
    }
}

// A survey takes every share: every host names the whole run's outputs alike.
bool BatchRunner::inShare(State& state, std::string_view path) {
    if (state.surveying || !options_.share ||
        shareOf(path, options_.share->count) == options_.share->index)
        return true;
    std::lock_guard guard(state.lock);
    ++state.otherShares;
    return false;
}

void BatchRunner::walkInputs(State& state) {
    for (const std::string& given : options_.files) {
        const std::string input = absolutePath(given);
        struct stat st {};
        if (options_.recursive && ::stat(ReachablePath(input).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            if (!interrupt_.load())
                walkFolder(state, withoutTrailingSeparator(input), "");
            continue;
        }
        if (!inShare(state, namedShareKey(given, !state.place.sameFolder)))
            continue;
        const auto kind = jobFor(input, options_.to);
        auto admitted = admit(
            state, input,
            conversion::makeOutputPath(
                input, conversion::outputExtension(kind.value_or(conversion::jobKindFor(input))),
                state.place),
            "", kind.has_value());
        if (!admitted)
            continue;
        if (!state.place.sameFolder && kind)
            copyArt(state, paths::parentFolder(input), paths::parentFolder(admitted->output));
        add(state, input, std::move(*admitted), kind, "");
    }
    albumClosed(state, ""); // the files named are one album
}

bool BatchRunner::plansNames() const {
    return options_.name.has_value() || options_.numberClashes;
}

void BatchRunner::planNames(State& state) {
    state.names.emplace(state.place.sameFolder ? std::nullopt : std::optional(state.place.folder));
    state.surveying = true;
    walkInputs(state);
    state.surveying = false;
    state.planned.clear(); // the walk that follows adds each input again
    const std::size_t inputs = state.names->size();
    std::chrono::steady_clock::time_point told{};
    const auto progress = [&](std::size_t done) {
        std::lock_guard guard(state.lock);
        // Ten times a second is plenty, and the last one is always told.
        if (done < inputs && Clock::now() - told < std::chrono::milliseconds(100))
            return;
        told = Clock::now();
        reporter_.readingTags(done, inputs);
    };
    if (options_.name) {
        std::lock_guard guard(state.lock);
        reporter_.readingTags(0, inputs);
    }
    state.names->plan(options_.name ? &*options_.name : nullptr, nameTags_,
                      std::max(1u, options_.jobs), interrupt_, progress);
}

void BatchRunner::walk(State& state) {
    walkInputs(state);
    // Every album the walk began is closed by now; one left open would keep its tracks waiting
    // for ever.
    if (levelsAlbums())
        for (CompleteAlbum& album : state.measuring.closeAll())
            releaseAlbum(state, std::move(album));
    std::lock_guard guard(state.lock);
    state.walkDone = true;
    reporter_.found(state.results.size(), true);
    state.jobReady.notify_all();
}

struct BatchRunner::Worker {
    settings::Settings settings;
    codec::EncoderSettings encoder;
    StderrMessages messages;
    std::unique_ptr<codec::AudioFile> reader;
    std::unique_ptr<codec::AudioFile> writer;
    codec::WavOptions wav;
    // With --replaygain album: the meter of the output last written, for its album, and what
    // the writer scaled its samples by after they were measured.
    std::unique_ptr<codec::LoudnessMeter> measured;
    double scaled = 1.0;

    Worker(const settings::Settings& options, codec::CodecFactory& codecs)
        : settings(options), reader(codecs.createAudioFile()),
          writer(codecs.createAudioFile()), wav{settings.wavDecodeToCD, settings.wavNormalize,
                                                settings.wavNormalizeValue} {
        encoding::EncoderOptions(settings, encoder, messages).applyEncoderOptions(*writer);
    }
};

void BatchRunner::work(State& state) {
    // Each worker has its own reader, writer and encoder settings.
    Worker worker(options_.settings, codecs_);
    while (const auto job = nextJob(state)) {
        if (job->measuring) {
            measureTrack(state, *job, worker);
            continue;
        }
        const auto start = Clock::now();
        worker.measured.reset();
        convert(state, *job, worker);
        job->result->seconds = secondsSince(start);
        {
            std::lock_guard guard(state.lock);
            reporter_.finished(job->index, *job->result);
        }
        if (measuresAlbums())
            albumSettled(state, job->album,
                         {job->result, std::move(worker.measured), worker.scaled});
    }
}

std::optional<BatchRunner::Job> BatchRunner::nextJob(State& state) {
    std::unique_lock guard(state.lock);
    // Jobs an album releases once it is measured may come after the walk has ended.
    while (state.queue.empty() && (!state.walkDone || state.awaited > 0) && !interrupt_.load())
        state.jobReady.wait_for(guard, std::chrono::milliseconds(100));
    if (state.queue.empty() || interrupt_.load())
        return std::nullopt;
    const Job job = state.queue.front();
    state.queue.pop_front();
    state.roomAgain.notify_one();
    if (!job.measuring)
        reporter_.started(job.index, job.result->input);
    return job;
}

namespace {

// A file that failed: its reader and writer closed whatever they report, its output removed
// (a failed output is of no use to anyone and may hold the space it failed for, a full disk;
// only an interruption keeps what was written), and the failure told with the paths as they are.
void failed(FileResult& result, const std::exception& caught, codec::AudioFile& reader,
            codec::AudioFile& writer, std::optional<conversion::OutputClaim>& claim, bool writing,
            const std::optional<ReachablePath>& input, const std::optional<ReachablePath>& output) {
    runStep([&] { reader.close(); });
    runStep([&] { writer.close(); });
    bool removed = false;
    if (claim && claim->held()) {
        claim->giveUp();
        removed = writing;
    }
    const Failure failure = conversion::errors::failureOf(caught);
    result.warnings.clear(); // the failure is what the file's line tells
    result.outcome = Outcome::Failed;
    result.number = failure.number();
    std::string description = failure.description();
    if (input)
        description = input->spoken(output->spoken(std::move(description)));
    result.description = description + (removed ? " (the unfinished output was removed)" : "");
}

} // namespace

void BatchRunner::convert(State& state, const Job& job, Worker& worker) {
    FileResult& result = *job.result;
    Progress progress(reporter_, state.lock, job.index, interrupt_);
    std::optional<ReachablePath> input, output;
    std::optional<conversion::OutputClaim> claim;
    bool writing = false;
    try {
        const std::string folder = paths::parentFolder(result.output);
        if (!folder.empty()) {
            if (const FoldersMade made = makeFolders(folder); made.error)
                throw systemFailure(made.error.value(), "Cannot create the folder", made.at);
        }
        // Made first, so that a path past the system's limit is reached through its folder.
        input.emplace(result.input);
        output.emplace(result.output);
        claim = conversion::OutputClaim::take(output->str());
        if (!claim) {
            result.outcome = Outcome::Skipped;
            result.description = "being converted by another run";
        } else if (options_.existing == ExistingOutput::Skip &&
                   conversion::outputIsThere(input->str(), output->str())) {
            // Another run finished it since it was looked at.
            claim->giveUp();
            result.outcome = Outcome::Skipped;
            result.description = "the output exists";
        } else {
            writeOutput(job, worker, *input, *output, *claim, progress, writing);
        }
    } catch (const std::exception& caught) {
        failed(result, caught, *worker.reader, *worker.writer, claim, writing, input, output);
    }
}

void BatchRunner::writeOutput(const Job& job, Worker& worker, const ReachablePath& input,
                              const ReachablePath& output, conversion::OutputClaim& claim,
                              conversion::CopyObserver& progress, bool& writing) {
    FileResult& result = *job.result;
    // No gain may take the samples the encoder is given past full scale.
    Aim aim{options_.loudness.value_or(0), job.mostGain};
    if (job.albumGain) {
        // The album's gain, measured before: each track keeps its level against the others.
        result.targetGain = job.albumGain;
        result.loudness = job.expected;
        aim.target = job.trackTarget.value_or(0);
        aim.shortBy = job.albumGain->shortBy;
    } else if (options_.loudness && !job.albumLevelled) {
        result.targetGain = plannedGain(job, worker, input, result, aim.mostGain);
    }
    // An MP3 encoder does not keep the level it is given (its low-pass and its quantising take
    // from half a dB to two off a 128 kbit/s output), so an MP3 brought to a loudness is read
    // back, and written again with the gain corrected until it measures as asked. An album's
    // track without a loudness of its own (too short) keeps the album's gain as it is.
    const bool readsBack = result.targetGain && job.kind == conversion::JobKind::WavToMp3 &&
                           (!job.albumGain || job.trackTarget);
    std::unique_ptr<codec::LoudnessMeter> meter;
    conversion::CopyEnd end = conversion::CopyEnd::Finished;
    std::int64_t writtenSamples = 0;
    for (int pass = 1;; ++pass) {
        conversion::FileConversion conversion(*worker.reader, *worker.writer, job.kind, tags_);
        conversion.prepareWriter();
        conversion.applyGain(result.targetGain ? gain::factorOf(result.targetGain->gain) : 1.0);
        conversion.open(input.str(), output.str(), worker.wav, claim.temporary());
        writing = true;
        result.inputFrames = conversion.frames();
        result.inputRate = conversion.sampleRate();
        if (conversion.sampleRate() > 0)
            result.audioSeconds =
                static_cast<double>(conversion.frames()) / conversion.sampleRate();
        meter = readsBack ? nullptr : meterFor(conversion, result);
        conversion.measureWith(meter.get());
        end = conversion.copy(progress);
        conversion.close();
        writtenSamples = conversion.writtenSamples();
        if (end != conversion::CopyEnd::Finished || !readsBack ||
            !correctedGain(claim.temporary(), pass, aim, meter, result)) {
            for (const std::string& warning : conversion.warnings())
                result.warnings.push_back(input.spoken(warning));
            break;
        }
    }
    if (result.targetGain)
        tellTargetGain(result, aim, !job.albumGain);
    // What the encoder wrote, not what the options asked for.
    const codec::WrittenOutput written = worker.writer->lastOutput();
    result.outputFrames = written.frames;
    result.outputRate = written.sampleRate;
    result.writtenWith = written.settings;
    if (meter && end == conversion::CopyEnd::Finished && options_.replayGain != ReplayGain::None) {
        writeGain(*meter, written.scaled, claim.temporary(), result);
        worker.measured = std::move(meter);
        worker.scaled = written.scaled;
    }
    if (end == conversion::CopyEnd::Finished) {
        claim.complete();
        result.outcome = Outcome::Converted;
    } else if (writtenSamples > 0) {
        // Closed and playable, but never taken for a complete output: it keeps the hidden name,
        // and the next run converts the file again.
        claim.keep();
        result.partial = output.spoken(claim.temporary());
        result.outcome = Outcome::Interrupted;
    } else {
        claim.giveUp();
        result.outcome = Outcome::Interrupted;
        result.description = "stopped before any audio was written";
    }
}

std::unique_ptr<codec::LoudnessMeter>
BatchRunner::meterFor(const conversion::FileConversion& conversion, FileResult& result) const {
    if (options_.replayGain == ReplayGain::None || !meters_)
        return nullptr;
    try {
        return meters_->make(conversion.writtenChannels(), conversion.sampleRate());
    } catch (const Failure& failure) {
        result.warnings.push_back("the loudness is not measured: " + failure.description());
        return nullptr;
    }
}

void BatchRunner::writeGain(const codec::LoudnessMeter& meter, double scaled,
                            const std::string& path, FileResult& result) const {
    // The WAV normaliser scales the samples once they are all written, after they were measured.
    result.loudness = gain::scaledBy(meter.result(), scaled);
    result.gain = gain::trackTags(*result.loudness);
    result.tagsGain = true;
    if (!result.gain.trackGain)
        result.warnings.push_back("no ReplayGain values are written: the audio is silent or "
                                  "shorter than 0.4 s, so it has no integrated loudness");
    try {
        // Values the input carried describe other audio: they go even when none take their place.
        nameTags_->setUserTexts(path, gain::userTexts(result.gain), gain::replayGainPrefix);
    } catch (const Failure& failure) {
        result.warnings.push_back("the ReplayGain values are not written: " +
                                  failure.description());
        result.gain = {};
    }
}

std::optional<gain::TargetGain> BatchRunner::plannedGain(const Job& job, Worker& worker,
                                                         const ReachablePath& input,
                                                         FileResult& result,
                                                         double& mostGain) const {
    codec::AudioFile& reader = *worker.reader;
    reader.openInput(input.str(), 0, 1);
    // Measured as the output will be written: a one-channel input on both channels unless it
    // stays one channel.
    const int written =
        conversion::FileConversion::writtenChannelsFor(job.kind, reader.getChannels(), worker.wav);
    // An interruption ends the pass early; the conversion after it stops at once too.
    Interruptible observer(interrupt_);
    const codec::Loudness measured =
        conversion::measureInput(reader, *meters_, written, observer).meter->result();
    const auto planned = gain::gainTowards(measured, *options_.loudness, options_.truePeak);
    // The true peak lies at or above every sample, so this gain clips none.
    if (measured.truePeak > 0)
        mostGain = -gain::decibelsOf(measured.truePeak);
    if (!planned) {
        char target[32];
        std::snprintf(target, sizeof target, "%.1f LUFS", *options_.loudness);
        result.warnings.push_back(std::string("not brought to ") + target +
                                  ": the audio is silent or shorter than 0.4 s, so it has no "
                                  "integrated loudness");
        return std::nullopt;
    }
    result.loudness = gain::scaledBy(measured, gain::factorOf(planned->gain));
    return planned;
}

bool BatchRunner::correctedGain(const std::string& path, int pass, Aim& aim,
                                std::unique_ptr<codec::LoudnessMeter>& meter,
                                FileResult& result) const {
    meter = measureOutput(path);
    result.loudness = meter->result();
    // Already held back by the output's own true peak where it is near the ceiling.
    const auto correction = gain::gainTowards(*result.loudness, aim.target, options_.truePeak);
    if (!correction)
        return false; // the encoder left nothing to measure: nothing a gain could mend
    gain::TargetGain& applied = *result.targetGain;
    const double next = std::min(applied.gain + correction->gain, aim.mostGain);
    const bool held = correction->shortBy > 0 || applied.gain + correction->gain > aim.mostGain;
    const bool overCeiling = gain::decibelsOf(result.loudness->truePeak) > options_.truePeak;
    // Close enough, and no peak above the ceiling: this is the output. The second write is
    // within a few hundredths of a dB on everything measured here; a third that is still off is
    // reported as it measures.
    if ((std::fabs(next - applied.gain) < outputTolerance && !overCeiling) || pass == 3) {
        applied.shortBy =
            aim.shortBy + (held ? std::max(0.0, aim.target - *result.loudness->integrated) : 0.0);
        aim.fullScaleHeld = applied.gain + correction->gain > aim.mostGain;
        return false;
    }
    applied.gain = next;
    return true;
}

void BatchRunner::tellTargetGain(FileResult& result, const Aim& aim, bool ownTarget) const {
    if (result.loudness && gain::decibelsOf(result.loudness->truePeak) > options_.truePeak) {
        char said[160];
        std::snprintf(said, sizeof said,
                      "its true peak as the encoder wrote it is %.2f dBTP, above the ceiling of "
                      "%.1f dBTP",
                      gain::decibelsOf(result.loudness->truePeak), options_.truePeak);
        result.warnings.push_back(said);
    }
    // An album's own shortfall is told on the album's line.
    const double shortBy = result.targetGain->shortBy - (ownTarget ? 0.0 : aim.shortBy);
    if (shortBy < 0.05 || !result.loudness || !result.loudness->integrated)
        return;
    char why[80];
    if (aim.fullScaleHeld)
        std::snprintf(why, sizeof why, "more gain would clip its samples before encoding");
    else
        std::snprintf(why, sizeof why, "more gain would take its true peak above %.1f dBTP",
                      options_.truePeak);
    char said[240];
    if (ownTarget)
        std::snprintf(said, sizeof said, "brought to %.1f LUFS, %.1f dB short of %.1f LUFS: %s",
                      *result.loudness->integrated, shortBy, aim.target, why);
    else
        std::snprintf(said, sizeof said,
                      "brought to %.1f LUFS, %.1f dB below its level in the album (%.1f LUFS): %s",
                      *result.loudness->integrated, shortBy, aim.target, why);
    result.warnings.push_back(said);
}

void BatchRunner::measureTrack(State& state, const Job& job, Worker& worker) {
    std::unique_ptr<codec::LoudnessMeter> meter;
    try {
        codec::AudioFile& reader = *worker.reader;
        reader.openInput(ReachablePath(job.result->input).str(), 0, 1);
        const int written = conversion::FileConversion::writtenChannelsFor(
            job.kind, reader.getChannels(), worker.wav);
        Interruptible observer(interrupt_);
        meter = conversion::measureInput(reader, *meters_, written, observer).meter;
    } catch (const std::exception&) {
        // The conversion reads the input again and tells what is wrong with it; the album is
        // measured without it.
        runStep([&] { worker.reader->close(); });
    }
    trackMeasured(state, &job, {job.result, std::move(meter), 1.0}, job.album);
}

void BatchRunner::trackMeasured(State& state, const Job* job, AlbumTrack track,
                                const std::string& album) {
    if (job) {
        std::lock_guard guard(state.lock);
        state.parked[album].push_back(*job);
    }
    if (auto measured = state.measuring.settled(album, std::move(track)))
        releaseAlbum(state, std::move(*measured));
}

void BatchRunner::releaseAlbum(State& state, CompleteAlbum album) {
    std::vector<Job> jobs;
    {
        std::lock_guard guard(state.lock);
        if (const auto at = state.parked.find(album.name); at != state.parked.end()) {
            jobs = std::move(at->second);
            state.parked.erase(at);
        }
    }
    if (jobs.empty())
        return; // nothing of it converts: its outputs keep their level
    // Its tracks that are not converted (their outputs are there already) play beside the others
    // all the same: measured from their inputs, so the album gets the gain a whole run gives it.
    const codec::WavOptions wav{options_.settings.wavDecodeToCD, false, 100};
    for (AlbumTrack& track : album.tracks) {
        if (track.meter || track.result->outcome != Outcome::Skipped)
            continue;
        try {
            const auto reader = codecs_.createAudioFile();
            reader->openInput(ReachablePath(track.result->input).str(), 0, 1);
            const int written = conversion::FileConversion::writtenChannelsFor(
                conversion::jobKindFor(track.result->input), reader->getChannels(), wav);
            Interruptible observer(interrupt_);
            track.meter = conversion::measureInput(*reader, *meters_, written, observer).meter;
        } catch (const std::exception&) {
            // An input that cannot be read now is no track of the album's level.
        }
    }
    std::vector<const codec::LoudnessMeter*> meters;
    for (const AlbumTrack& track : album.tracks)
        if (track.meter)
            meters.push_back(track.meter.get());
    const auto planned =
        gain::gainTowards(meters_->together(meters), *options_.loudness, options_.truePeak);
    std::lock_guard guard(state.lock);
    state.albumGains[album.name] = planned;
    // First in the queue, in the album's order: the album's outputs are done before the next.
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
        job->measuring = false;
        job->albumLevelled = true;
        const auto track =
            std::find_if(album.tracks.begin(), album.tracks.end(),
                         [&](const AlbumTrack& t) { return t.result == job->result; });
        if (planned) {
            job->albumGain = planned;
            if (track != album.tracks.end() && track->meter) {
                const codec::Loudness own = track->meter->result();
                if (own.integrated)
                    job->trackTarget = *own.integrated + planned->gain;
                if (own.truePeak > 0)
                    job->mostGain = -gain::decibelsOf(own.truePeak);
                job->expected = gain::scaledBy(own, gain::factorOf(planned->gain));
            }
        }
        state.queue.push_front(std::move(*job));
        --state.awaited;
    }
    state.jobReady.notify_all();
}

bool BatchRunner::measuresAlbums() const {
    return options_.replayGain == ReplayGain::Album && !options_.dryRun && meters_ != nullptr;
}

void BatchRunner::albumSettled(State& state, const std::string& album, AlbumTrack track) {
    if (auto complete = state.albums.settled(album, std::move(track)))
        finishAlbum(state, std::move(*complete), true);
}

void BatchRunner::albumClosed(State& state, const std::string& album) {
    if (!measuresAlbums() || state.surveying)
        return;
    if (levelsAlbums()) {
        if (auto measured = state.measuring.closed(album))
            releaseAlbum(state, std::move(*measured));
    }
    if (auto complete = state.albums.closed(album))
        finishAlbum(state, std::move(*complete), true);
}

void BatchRunner::finishAlbum(State& state, CompleteAlbum album, bool complete) {
    // An album this run converted nothing of keeps the values its outputs hold.
    if (std::none_of(album.tracks.begin(), album.tracks.end(), [](const AlbumTrack& track) {
            return track.result->outcome == Outcome::Converted;
        }))
        return;
    AlbumResult done;
    done.name = album.name;
    done.tracks = album.tracks.size();
    std::vector<std::string> outputs;
    if (complete)
        done.loudness = albumLoudness(album, done, outputs);
    else
        done.warnings.push_back("the run was stopped before the album's last track; its tracks "
                                "keep their own values only");
    if (levelsAlbums())
        tellAlbumGain(state, done);
    if (done.loudness) {
        const gain::GainTags tags = gain::albumTags(*done.loudness);
        if (tags.albumGain) {
            for (const std::string& output : outputs) {
                try {
                    nameTags_->setUserTexts(ReachablePath(output).str(), gain::userTexts(tags),
                                            "REPLAYGAIN_ALBUM_");
                } catch (const Failure& failure) {
                    done.warnings.push_back("the album's values are not written: " +
                                            failure.description());
                }
            }
            done.gain = tags;
        } else {
            done.warnings.push_back("no album values are written: the album is silent, so it "
                                    "has no integrated loudness");
        }
    }
    std::lock_guard guard(state.lock);
    reporter_.albumFinished(done);
}

void BatchRunner::tellAlbumGain(State& state, AlbumResult& done) const {
    std::optional<gain::TargetGain> applied;
    {
        std::lock_guard guard(state.lock);
        const auto at = state.albumGains.find(done.name);
        if (at == state.albumGains.end())
            return;
        applied = at->second;
    }
    char said[240];
    if (!applied) {
        std::snprintf(said, sizeof said,
                      "not brought to %.1f LUFS: the album is silent or too short, so it has no "
                      "integrated loudness",
                      *options_.loudness);
        done.warnings.push_back(said);
        return;
    }
    done.targetGain = applied;
    if (applied->shortBy < 0.05 || !done.loudness || !done.loudness->integrated)
        return;
    std::snprintf(said, sizeof said,
                  "brought to %.1f LUFS as a whole, %.1f dB short of %.1f LUFS: more gain would "
                  "take a track's true peak above %.1f dBTP",
                  *done.loudness->integrated, applied->shortBy, *options_.loudness,
                  options_.truePeak);
    done.warnings.push_back(said);
}

std::optional<codec::Loudness> BatchRunner::albumLoudness(CompleteAlbum& album, AlbumResult& done,
                                                          std::vector<std::string>& outputs) const {
    std::vector<std::unique_ptr<codec::LoudnessMeter>> again;
    std::vector<const codec::LoudnessMeter*> meters;
    for (AlbumTrack& track : album.tracks) {
        const FileResult& result = *track.result;
        struct stat st {};
        const bool there = result.outcome == Outcome::Skipped && !result.output.empty() &&
                           result.output != result.input &&
                           ::stat(ReachablePath(result.output).c_str(), &st) == 0 &&
                           S_ISREG(st.st_mode);
        if (result.outcome == Outcome::Converted && track.meter && track.scaled == 1.0) {
            meters.push_back(track.meter.get());
        } else if (result.outcome == Outcome::Converted || there) {
            try {
                again.push_back(measureOutput(result.output));
                meters.push_back(again.back().get());
            } catch (const Failure& failure) {
                done.warnings.push_back("the album's loudness is not known: " +
                                        failure.description());
                return std::nullopt;
            }
        } else if (result.outcome == Outcome::Skipped) {
            continue; // not an output of this album's: left as it is
        } else {
            done.warnings.push_back(
                "the album's loudness is not known: " + result.input +
                (result.outcome == Outcome::Failed ? " failed" : " was not converted") +
                "; its tracks keep their own values only");
            return std::nullopt;
        }
        outputs.push_back(result.output);
    }
    return meters_->together(meters);
}

// The output as it is on disk, read back: the audio the album's listeners hear. Read whole
// even when the run is stopped, so that no album is measured on part of a track.
std::unique_ptr<codec::LoudnessMeter> BatchRunner::measureOutput(const std::string& path) const {
    const std::unique_ptr<codec::AudioFile> reader = codecs_.createAudioFile();
    reader->openInput(ReachablePath(path).str(), 0, 1);
    conversion::CopyObserver whole;
    return conversion::measureInput(*reader, *meters_, reader->getChannels(), whole).meter;
}

std::size_t BatchRunner::filesAtOnce(const BatchOptions& options) {
    bool folders = false;
    for (const auto& file : options.files) {
        struct stat st {};
        folders = folders || (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    // No more threads than files: a short list starts no idle workers.
    return options.recursive && folders
               ? std::max<unsigned>(1, options.jobs)
               : std::max<std::size_t>(1,
                                       std::min<std::size_t>(options.jobs, options.files.size()));
}

void BatchRunner::prepare(State& state) const {
    if (options_.outputFolder) {
        state.place = {false, withoutTrailingSeparator(absolutePath(*options_.outputFolder))};
        struct stat st {};
        if (::stat(ReachablePath(state.place.folder).c_str(), &st) == 0)
            state.outputFolder = FileId{st.st_dev, st.st_ino};
    }
    for (const auto& file : options_.files) {
        struct stat st {};
        if (::stat(ReachablePath(absolutePath(file)).c_str(), &st) == 0)
            state.inputFiles.insert({st.st_dev, st.st_ino});
    }
}

void BatchRunner::convertAll(State& state) {
    const std::size_t count = filesAtOnce(options_);
    // A few paths per worker keep them busy; the walk waits for room. A file answered on the
    // terminal is converted at once, while the next question is asked.
    state.queueLimit = 4 * count;
    std::thread walker([&] { walk(state); });
    std::vector<std::thread> converters;
    for (std::size_t i = 1; i < count; ++i)
        converters.emplace_back([&] { work(state); });
    work(state);
    for (auto& thread : converters)
        thread.join();
    {
        // The walk may wait for room in a queue nobody takes from any more.
        std::lock_guard guard(state.lock);
        state.roomAgain.notify_all();
    }
    walker.join();
    // Files the interruption kept from starting, and those waiting for their album.
    for (auto& [album, jobs] : state.parked)
        state.queue.insert(state.queue.end(), jobs.begin(), jobs.end());
    for (Job& job : state.queue) {
        job.result->outcome = Outcome::Interrupted;
        job.result->description = "not started";
        reporter_.finished(job.index, *job.result);
    }
    // Albums the stop kept from completing get no album values; their tracks keep their own.
    for (CompleteAlbum& album : state.albums.unfinished())
        finishAlbum(state, std::move(album), false);
}

Summary BatchRunner::run() {
    const auto start = Clock::now();
    State state;
    prepare(state);
    if (plansNames())
        planNames(state);
    if (options_.dryRun)
        walk(state); // it queues nothing: no worker is needed
    else
        convertAll(state);
    Summary summary;
    summary.results.assign(std::make_move_iterator(state.results.begin()),
                           std::make_move_iterator(state.results.end()));
    summary.otherFiles = state.otherFiles;
    summary.alreadyThere = state.alreadyThere;
    summary.copiedImages = state.copiedImages;
    summary.otherShares = state.otherShares;
    summary.dryRun = options_.dryRun;
    summary.interrupted = interrupt_.load();
    summary.seconds = secondsSince(start);
    return summary;
}

} // namespace kestrova::batch
