#include "batch/LongPaths.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Paths.h"

namespace kestrova::batch {
namespace {

constexpr int readFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Enough to reach what a folder holds, and to make things in it: no read permission needed.
constexpr int reachFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// True when the system takes the path in one call.
bool shortEnough(const std::string& path) {
    return path.size() < PATH_MAX;
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

Descriptor openFolder(const std::string& path, bool toRead) {
    const int flags = toRead ? readFlags : reachFlags;
    if (shortEnough(path))
        return Descriptor(::open(path.empty() ? "." : path.c_str(), flags));
    // Pieces that end at a separator, each shorter than the limit, each opened from the last.
    Descriptor folder;
    std::size_t from = 0;
    while (from < path.size()) {
        std::size_t to = path.size();
        if (to - from >= PATH_MAX) {
            to = path.rfind('/', from + PATH_MAX - 1);
            if (to == std::string::npos || to <= from) {
                errno = ENAMETOOLONG; // one name longer than any path
                return Descriptor();
            }
        }
        const std::string piece = path.substr(from, to - from);
        // Every piece but the last is only passed through.
        const int pieceFlags = to == path.size() ? flags : reachFlags;
        Descriptor next(::openat(folder ? folder.get() : AT_FDCWD, piece.c_str(), pieceFlags));
        if (!next)
            return next;
        folder = std::move(next);
        from = to;
        while (from < path.size() && path[from] == '/')
            ++from;
    }
    return folder;
}

FoldersMade makeFolders(const std::string& path) {
    if (Descriptor there = openFolder(path, false))
        return {};
    const bool absolute = !path.empty() && path.front() == '/';
    Descriptor folder(::open(absolute ? "/" : ".", reachFlags));
    if (!folder)
        return {lastError(), absolute ? "/" : "."};
    std::size_t from = 0;
    while (from < path.size()) {
        while (from < path.size() && path[from] == '/')
            ++from;
        if (from == path.size())
            break;
        const std::size_t end = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, end - from);
        if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return {lastError(), path.substr(0, end)};
        Descriptor next(::openat(folder.get(), name.c_str(), reachFlags));
        if (!next)
            return {lastError(), path.substr(0, end)};
        folder = std::move(next);
        from = end;
    }
    return {};
}

ReachablePath::ReachablePath(const std::string& path) : path_(path), reached_(path) {
    if (shortEnough(path))
        return;
    // Through the deepest folder on the way that opens, so that what is missing or refused
    // below it fails as it would on a short path (ENOENT, ENOTDIR, EACCES).
    for (std::string folder = paths::parentFolder(path); folder.size() > 1;
         folder = paths::parentFolder(folder)) {
        Descriptor fd = openFolder(folder, false);
        if (!fd)
            continue;
        std::string reached =
            "/proc/self/fd/" + std::to_string(fd.get()) + path.substr(folder.size());
        // Still too long: the folder below this one did not open, and a lookup stops there
        // with its reason whatever follows, so the rest is left off.
        if (!shortEnough(reached))
            reached.resize(reached.rfind('/', PATH_MAX - 1));
        folder_ = std::move(folder);
        fd_ = std::move(fd);
        reached_ = std::move(reached);
        return;
    }
}

std::string ReachablePath::spoken(std::string text) const {
    if (!fd_)
        return text;
    for (std::size_t at = text.find(reached_); at != std::string::npos;
         at = text.find(reached_, at + path_.size()))
        text.replace(at, reached_.size(), path_);
    const std::string shortFolder = "/proc/self/fd/" + std::to_string(fd_.get());
    for (std::size_t at = text.find(shortFolder + "/"); at != std::string::npos;
         at = text.find(shortFolder + "/", at + folder_.size()))
        text.replace(at, shortFolder.size(), folder_);
    return text;
}

} // namespace kestrova::batch
