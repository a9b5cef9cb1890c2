#include "shared/conversion/FileConversion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "common/Paths.h"
#include "shared/conversion/ConversionErrors.h"

namespace kestrova::conversion {

JobKind jobKindFor(std::string_view inputPath) {
    return paths::lowerAscii(paths::extension(inputPath)) == "wav" ? JobKind::WavToMp3
                                                                   : JobKind::MpegToWav;
}

std::string outputExtension(JobKind kind) {
    return kind == JobKind::WavToMp3 ? ".mp3" : ".wav";
}

std::string makeOutputPath(std::string_view inputPath, std::string_view extension,
                           const OutputPlace& place) {
    const std::string folder = place.sameFolder ? paths::parentFolder(inputPath) : place.folder;
    return paths::join(folder, paths::baseName(inputPath) + std::string(extension));
}

namespace {

// What the system says is at `path`, links followed (or not); nullopt when nothing is.
std::optional<struct stat> statOf(const std::string& path, bool followLinks, const char* what) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0)
        return st;
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    throw errors::osFailure(std::error_code(errno, std::generic_category()), what, path);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

bool inputIsThere(const std::string& path) {
    const auto st = statOf(path, true, "Cannot look at");
    if (!st)
        return false;
    if (S_ISDIR(st->st_mode))
        throw Failure(errors::notAFile,
                      "Cannot open " + errors::quoted(path) + ": it is a folder, not a file");
    return true;
}

bool outputIsThere(const std::string& input, const std::string& output) {
    if (!statOf(output, false, "Cannot look at"))
        return false;
    const auto target = statOf(output, true, "Cannot look at");
    if (!target)
        return true; // a link that leads nowhere: writing creates the file it names
    if (!S_ISREG(target->st_mode))
        throw Failure(errors::outputNotAFile, "The output " + errors::quoted(output) + " is " +
                                                  kindOf(target->st_mode) +
                                                  "; only a regular file can be replaced");
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == target->st_dev &&
        in.st_ino == target->st_ino)
        throw Failure(errors::outputIsInput, "The output " + errors::quoted(output) +
                                                 " is the input " + errors::quoted(input) +
                                                 " under another name; it is not replaced");
    return true;
}

int percentOf(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return 100;
    const std::int64_t scaled = done * 100;
    std::int64_t percent = scaled / total;
    const std::int64_t twiceRest = (scaled % total) * 2;
    if (twiceRest > total || (twiceRest == total && percent % 2 != 0))
        ++percent;
    return static_cast<int>(percent);
}

std::size_t blockSamples(int rate, int channels) {
    const auto perSecond = static_cast<std::size_t>(rate);
    const auto frame = static_cast<std::size_t>(channels);
    // A two-channel file of 1 Hz would otherwise ask for one sample, less than a frame.
    return std::max(perSecond * 2 / frame, frame);
}

void FileConversion::prepareWriter() {
    writer_.close();
    if (kind_ == JobKind::WavToMp3)
        writer_.setMp3Format(44100, 128, 2);
}

void FileConversion::open(const std::string& input, const std::string& output,
                          const codec::WavOptions& wavOptions, const std::string& writeTo) {
    warnings_.clear();
    reader_.openInput(input, 0, 1);
    warnings_ = reader_.inputWarnings();
    frames_ = reader_.getLength();
    channels_ = reader_.getChannels();
    rate_ = reader_.getSampleRate();
    // Checked before the output exists, so an input that cannot be converted leaves a file of
    // the output's name as it was.
    if (channels_ == 0)
        throw Failure(errors::divisionByZero, "Division by zero: the input reports 0 channels");
    if (channels_ != 1 && channels_ != 2)
        throw Failure(errors::unsupportedChannels,
                      "The input reports " + std::to_string(channels_) +
                          " channels; only inputs of 1 or 2 channels can be converted");
    if (rate_ < 1)
        throw Failure(errors::invalidSampleRate, "The input reports a sampling rate of " +
                                                     std::to_string(rate_) +
                                                     " Hz; it cannot be converted");
    total_ = frames_ * channels_;
    written_ = 0;
    blockSize_ = blockSamples(rate_, channels_);

    // A WAV in the input's own format keeps its channels; otherwise one channel goes out on
    // both at the input's own rate, so it keeps its full bandwidth.
    keepsMono_ = writtenChannelsFor(kind_, channels_, wavOptions) == 1;
    writer_.setOutputFormat(rate_, keepsMono_ ? 1 : 2);
    if (kind_ == JobKind::MpegToWav)
        writer_.setWavOptions(wavOptions);
    // Always set, so that an output without tags of its own never gets an earlier file's.
    writer_.setOutputTags(readTags(input, wavOptions));
    // The front end looked before it asked; the path is looked at again just before it is
    // written, so nothing that appeared meanwhile is written through.
    (void)outputIsThere(input, output);
    writer_.createOutput(writeTo.empty() ? output : writeTo, 0);
}

int FileConversion::writtenChannelsFor(JobKind kind, int channels, const codec::WavOptions& wav) {
    return channels == 1 && kind == JobKind::MpegToWav && !wav.cdFormat ? 1 : 2;
}

codec::OutputTags FileConversion::readTags(const std::string& input,
                                           const codec::WavOptions& wavOptions) {
    if (!tags_)
        return {};
    try {
        const bool otherLevel =
            (kind_ == JobKind::MpegToWav && wavOptions.normalize) || gain_ != 1.0;
        return tags_->read(input, {otherLevel}, warnings_);
    } catch (const std::exception& caught) {
        // The carrier promises not to throw; should it, the audio is still converted.
        warnings_.push_back(std::string("the tags are not carried: ") + caught.what());
        return {};
    }
}

CopyEnd FileConversion::copy(CopyObserver& observer) {
    for (;;) {
        std::span<const std::int16_t> block = reader_.readBlock(blockSize_);
        if (block.empty())
            return CopyEnd::Finished;
        const std::size_t read = block.size();
        if (gain_ != 1.0) {
            scaled_.resize(block.size());
            for (std::size_t i = 0; i < block.size(); ++i)
                scaled_[i] = static_cast<std::int16_t>(
                    std::clamp(std::lrint(block[i] * gain_), -32768L, 32767L));
            block = scaled_;
        }
        if (channels_ == 1 && !keepsMono_) {
            doubled_.resize(block.size() * 2);
            for (std::size_t i = 0; i < block.size(); ++i)
                doubled_[2 * i] = doubled_[2 * i + 1] = block[i];
            writer_.writeBlock(doubled_);
            block = doubled_;
        } else {
            writer_.writeBlock(block);
        }
        // What a listener hears of the output: a one-channel input on both channels.
        if (meter_)
            meter_->add(block);
        // Progress counts the input's samples.
        written_ += static_cast<std::int64_t>(read);
        if (written_ > total_)
            written_ = total_;
        observer.blockWritten(percentOf(written_, total_));
        if (written_ == total_)
            return CopyEnd::Finished;
        if (observer.stopRequested())
            return CopyEnd::Stopped;
        observer.betweenBlocks();
    }
}

void FileConversion::close() {
    reader_.close();
    writer_.close();
}

CopyEnd convertFile(codec::AudioFile& reader, codec::AudioFile& writer, JobKind kind,
                    const std::string& input, const std::string& output,
                    const codec::WavOptions& wavOptions, CopyObserver& observer) {
    FileConversion conversion(reader, writer, kind);
    CopyEnd end;
    try {
        conversion.prepareWriter();
        conversion.open(input, output, wavOptions);
        end = conversion.copy(observer);
    } catch (...) {
        // The first failure is the one to report; closing only tidies up after it.
        try {
            conversion.close();
        } catch (...) {
        }
        throw;
    }
    conversion.close();
    return end;
}

} // namespace kestrova::conversion
