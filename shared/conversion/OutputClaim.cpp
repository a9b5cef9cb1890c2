#include "shared/conversion/OutputClaim.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Paths.h"
#include "common/StableHash.h"
#include "common/TextConversions.h"
#include "shared/conversion/ConversionErrors.h"

namespace kestrova::conversion {
namespace {

constexpr std::string_view prefix = ".partial.";

Failure systemFailure(int error, const std::string& what, const std::string& path) {
    return errors::osFailure(std::error_code(error, std::generic_category()), what, path);
}

// The file systems' limit on one name, in bytes.
constexpr std::size_t nameLimit = 255;

// The same on every host and build, as the runs that share a folder must agree on a claim.
std::string stableHash(std::string_view bytes) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(bytes)));
    return text;
}

// A name near the limit has no room for the prefix: its stem is shortened between characters
// and a hash of the whole name added, so that names that begin alike keep claims of their own.
std::string shortTemporaryName(std::string_view name) {
    const std::string extension = paths::extension(name);
    const std::string dotted = extension.empty() ? "" : "." + extension;
    const std::string tag = "~" + stableHash(name);
    const std::size_t room = nameLimit - prefix.size() - tag.size() - dotted.size();
    const std::string_view stem = name.substr(0, name.size() - dotted.size());
    std::size_t end = 0;
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t length = std::max<std::size_t>(1, text::utf8SequenceLength(stem, at));
        if (at + length > room)
            break;
        end = at += length;
    }
    return std::string(prefix) + std::string(stem.substr(0, end)) + tag + dotted;
}

} // namespace

std::string temporaryFor(std::string_view output) {
    const std::string_view name = paths::fileName(output);
    if (prefix.size() + name.size() <= nameLimit)
        return paths::join(paths::parentFolder(output), std::string(prefix) + std::string(name));
    return paths::join(paths::parentFolder(output), shortTemporaryName(name));
}

bool isTemporaryName(std::string_view fileName) {
    return fileName.size() > prefix.size() && fileName.substr(0, prefix.size()) == prefix;
}

std::string writeTarget(const std::string& output) {
    std::string path = output;
    // The system's own limit on links followed in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size())
            return path;
        link.resize(static_cast<std::size_t>(length));
        path = link.front() == '/' ? link : paths::join(paths::parentFolder(path), link);
    }
    return path;
}

std::optional<OutputClaim> OutputClaim::take(const std::string& output) {
    const std::string target = writeTarget(output);
    std::string temporary = temporaryFor(target);
    // The writer chooses the format by the extension: a link to a file named otherwise still
    // gets the output's format.
    const std::string kind = paths::lowerAscii(paths::extension(output));
    if (paths::lowerAscii(paths::extension(target)) != kind)
        temporary += "." + kind;

    // A temporary may vanish or be replaced between the looks (its claimant finished); a few
    // rounds settle it.
    for (int round = 0; round < 8; ++round) {
        int fd =
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            // Another run may have opened the new file and locked it first, taking it for a
            // dead claim: it is that run's now.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return std::nullopt;
            }
            return OutputClaim(fd, temporary, target, false);
        }
        if (errno != EEXIST)
            throw systemFailure(errno, "Cannot create", output);
        fd = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            throw systemFailure(errno, "Cannot open", temporary);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return std::nullopt; // somebody is writing it
            throw systemFailure(error, "Cannot lock", temporary);
        }
        // The lock is had: its claimant is gone, unless it renamed or removed the file just
        // before; then the name leads elsewhere or nowhere, and the claim starts again.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return OutputClaim(fd, temporary, target, true);
        ::close(fd);
    }
    return std::nullopt;
}

OutputClaim::OutputClaim(OutputClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)), tookOver_(other.tookOver_) {}

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            giveUp();
        fd_ = std::exchange(other.fd_, -1);
        temporary_ = std::move(other.temporary_);
        target_ = std::move(other.target_);
        tookOver_ = other.tookOver_;
    }
    return *this;
}

OutputClaim::~OutputClaim() {
    if (fd_ >= 0)
        giveUp();
}

void OutputClaim::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void OutputClaim::complete() {
    if (::fsync(fd_) != 0)
        throw systemFailure(errno, "Cannot write", temporary_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw systemFailure(errno, "Cannot rename " + errors::quoted(temporary_) + " to", target_);
    const std::string folder = paths::parentFolder(target_);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Some file systems cannot sync a folder (EINVAL); the rename is done all the same.
        const int synced = ::fsync(dir);
        const int error = errno;
        ::close(dir);
        if (synced != 0 && error != EINVAL) {
            release();
            throw systemFailure(error, "Cannot write", folder);
        }
    }
    release();
}

void OutputClaim::keep() {
    release();
}

void OutputClaim::giveUp() {
    if (fd_ >= 0)
        ::unlink(temporary_.c_str());
    release();
}

} // namespace kestrova::conversion
