#include "batch/ReportFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "batch/BatchRunner.h"
#include "batch/TerminalReport.h"
#include "shared/conversion/FileConversion.h"
#include "shared/conversion/OutputClaim.h"

namespace kestrova::batch {
namespace {

namespace fs = std::filesystem;

// The first line of a report is read whole to parse it; one this long is no report's.
constexpr std::size_t longestFirstLine = std::size_t(64) << 20;

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// One name per file, whatever path leads to it: links and ".." resolved as far as it exists.
fs::path resolved(const std::string& path) {
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(absolutePath(path)) : canonical;
}

// The entry a walk meets for `path`: its folder resolved, its own name as it is. A walk
// follows a link to a file, so the link's name is the one that counts.
fs::path entryOf(const std::string& path) {
    const fs::path absolute = absolutePath(path);
    return resolved(absolute.parent_path().string()) / absolute.filename();
}

bool below(const fs::path& folder, const fs::path& path) {
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && at != path.end();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string quoted(const std::string& name) {
    return "'" + printable(name) + "'";
}

std::string refusal(const std::string& name, const std::string& why) {
    return "arvelle-batch: --report " + quoted(name) + " " + why;
}

std::string systemRefusal(const std::string& name, int error) {
    return "arvelle-batch: cannot write the report " + quoted(name) + ": " + std::strerror(error);
}

// Why the report may not be written where it would be one of the run's inputs, or where the
// output of one of the files named goes ("is one of the files to convert; ..."); "" when it
// may. `report` is what is there now, if anything.
std::string takenByTheRun(const BatchOptions& options, const std::string& name,
                          const struct stat* report) {
    const fs::path path = resolved(name);
    conversion::OutputPlace place;
    if (options.outputFolder) {
        std::string folder = absolutePath(*options.outputFolder);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        place = {false, folder};
    }
    const std::string nothing = "; nothing was converted";
    for (const std::string& file : options.files) {
        struct stat st {};
        const bool exists = ::stat(file.c_str(), &st) == 0;
        if ((report && exists && sameFile(st, *report)) || resolved(file) == path)
            return "is one of the files to convert" + nothing;
        if (exists && S_ISDIR(st.st_mode)) {
            const fs::path entry = entryOf(name);
            const std::string entryName = entry.filename().string();
            if (options.recursive && isConvertible(entryName) &&
                !conversion::isTemporaryName(entryName) && below(resolved(file), entry))
                return "is one of the files to convert (the walk of " + quoted(file) +
                       " takes it)" + nothing;
            continue;
        }
        // Either kind of output, whichever the run makes of this input.
        const std::string input = absolutePath(file);
        for (const char* extension : {".mp3", ".wav"}) {
            const std::string output = conversion::makeOutputPath(input, extension, place);
            struct stat out {};
            if (resolved(output) == path ||
                (report && ::stat(output.c_str(), &out) == 0 && sameFile(out, *report)))
                return "is where the output of " + quoted(file) + " goes" + nothing;
        }
    }
    return {};
}

// 0 when the file's first line is a JSON object, -1 when it is not, else the system's error.
int firstLineIsNotObject(int fd) {
    std::string line;
    char buffer[65536];
    off_t at = 0;
    while (line.size() <= longestFirstLine) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        const auto* end = static_cast<const char*>(std::memchr(buffer, '\n', std::size_t(got)));
        line.append(buffer, end ? std::size_t(end - buffer) : std::size_t(got));
        if (end)
            break;
        // A file that does not start as an object is not read any further.
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != '{')
            return -1;
        at += got;
    }
    if (line.size() > longestFirstLine)
        return -1;
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object() ? 0 : -1;
}

// A report whose last line a killed run left cut short gets that line ended, so that the next
// line parses on its own. 0 or the system's error.
int endLastLine(int fd, off_t size) {
    char last = '\n';
    ssize_t got;
    while ((got = ::pread(fd, &last, 1, size - 1)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        return errno;
    if (last == '\n')
        return 0;
    while ((got = ::write(fd, "\n", 1)) < 0 && errno == EINTR) {
    }
    return got == 1 ? 0 : got < 0 ? errno : EIO;
}

// What is at the report's name before it is opened, and why it may never be a report there, if
// so.
struct Look {
    bool existed = false;
    struct stat before {};
    std::string refusal;
};

Look lookAt(const std::string& name) {
    Look look;
    look.existed = ::stat(name.c_str(), &look.before) == 0;
    if (!look.existed) {
        if (errno != ENOENT) {
            look.refusal = systemRefusal(name, errno);
            return look;
        }
        struct stat link {};
        if (::lstat(name.c_str(), &link) == 0)
            look.refusal = refusal(name, "is a link that leads nowhere: not written");
    } else if (S_ISDIR(look.before.st_mode)) {
        look.refusal = refusal(name, "is a folder: not written");
    } else if (S_ISBLK(look.before.st_mode)) {
        look.refusal = refusal(name, "is a disk: not written");
    }
    return look;
}

// Appending only: nothing there is ever cut. A pipe waits for its reader, as a shell's
// redirection does; a device is opened without waiting for anything. -1 with errno set when
// the system refuses; `readable` when an existing file could be opened to be read as well.
int openToAppend(const std::string& name, const Look& look, bool& readable) {
    const int flags = O_APPEND | O_CLOEXEC | O_NOCTTY;
    readable = false;
    if (!look.existed)
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | flags, 0666);
    if (S_ISREG(look.before.st_mode)) {
        // Read as well, to see that it is a report.
        int fd = ::open(name.c_str(), O_RDWR | flags);
        readable = fd >= 0;
        if (fd < 0 && errno == EACCES)
            fd = ::open(name.c_str(), O_WRONLY | flags);
        return fd;
    }
    if (S_ISFIFO(look.before.st_mode))
        return ::open(name.c_str(), O_WRONLY | flags);
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | flags);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A file that is there already is written only when it is a report; its last line, if cut
// short, is ended first. Why not, or "".
std::string continued(int fd, const std::string& name, off_t size, bool readable) {
    if (!readable)
        return refusal(name, "exists and cannot be read to see that it is a report "
                             "(JSON Lines): not written");
    const int notObject = firstLineIsNotObject(fd);
    if (notObject < 0)
        return refusal(name, "exists and is not a report (JSON Lines): not written");
    if (notObject > 0)
        return systemRefusal(name, notObject);
    if (const int error = endLastLine(fd, size))
        return systemRefusal(name, error);
    return {};
}

// Why the file opened may not be written: it is not the one looked at, or it is no report; ""
// when it may.
std::string refusalOfOpened(int fd, const std::string& name, const Look& look, bool readable) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return systemRefusal(name, errno);
    if (look.existed ? !sameFile(st, look.before) : !S_ISREG(st.st_mode))
        return refusal(name, "was replaced while it was opened: not written");
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        return continued(fd, name, st.st_size, readable);
    return {};
}

ReportOpening standardOutput(const BatchOptions& options) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0)
        return {std::nullopt, "arvelle-batch: cannot write the report to standard output: " +
                                  std::string(std::strerror(errno))};
    // Standard output appended to an input (">> in.wav"), or to where an output goes
    // (">> in.mp3"), is refused like a named report: the run would write over its own report.
    if (S_ISREG(st.st_mode)) {
        for (const std::string& file : options.files) {
            struct stat input {};
            if (::stat(file.c_str(), &input) == 0 && sameFile(input, st))
                return {std::nullopt, "arvelle-batch: --report - writes to " + quoted(file) +
                                          ", one of the files to convert; nothing was converted"};
        }
        std::error_code ec;
        const fs::path opened = fs::read_symlink("/proc/self/fd/1", ec);
        if (!ec)
            if (std::string taken = takenByTheRun(options, opened.string(), &st); !taken.empty())
                return {std::nullopt, "arvelle-batch: --report - writes to " +
                                          quoted(opened.string()) + ", which " + taken};
    }
    return {ReportFile(STDOUT_FILENO, "-", false), {}};
}

} // namespace

ReportFile::ReportFile(ReportFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)),
      owned_(std::exchange(other.owned_, false)) {}

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

ReportFile::~ReportFile() {
    close();
}

int ReportFile::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0 || !std::exchange(owned_, false))
        return 0;
    // Linux frees the descriptor even when close fails: it is never closed twice.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

ReportOpening openReport(const BatchOptions& options) {
    const std::string& name = *options.report;
    if (name == "-")
        return standardOutput(options);

    // Twice at most: a file made by someone else between the look and the creation is looked
    // at again.
    for (int attempt = 0;; ++attempt) {
        const Look look = lookAt(name);
        if (!look.refusal.empty())
            return {std::nullopt, look.refusal};
        if (std::string taken = takenByTheRun(options, name, look.existed ? &look.before : nullptr);
            !taken.empty())
            return {std::nullopt, refusal(name, taken)};
        bool readable = false;
        const int fd = openToAppend(name, look, readable);
        if (fd < 0 && !look.existed && errno == EEXIST && attempt == 0)
            continue;
        if (fd < 0)
            return {std::nullopt, systemRefusal(name, errno)};
        ReportFile file(fd, name, true);
        if (std::string refused = refusalOfOpened(fd, name, look, readable); !refused.empty())
            return {std::nullopt, refused};
        return {std::move(file), {}};
    }
}

} // namespace kestrova::batch
