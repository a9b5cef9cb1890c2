#pragma once

#include <string>
#include <system_error>

#include "common/Descriptor.h"

// Paths of any length. The system refuses a path of PATH_MAX bytes or more (ENAMETOOLONG), yet a
// tree may hold files deeper than that, and mirroring it below an output folder makes longer
// paths still. These open and make such paths a piece at a time, relative to the folder reached
// so far, and give each a short name that every call and library that takes a path accepts.
namespace kestrova::batch {

using kestrova::Descriptor;

// Opens the folder `path` (links followed, as a path the system took at once would follow
// them) for openat and its relatives, and to read its entries when `toRead`. Closed with errno
// set when it cannot be opened.
Descriptor openFolder(const std::string& path, bool toRead);

// Makes the folder `path` and the missing ones above it. On failure, the error and the folder
// that could not be made or entered ("/out/a/b" when "b" is a file).
struct FoldersMade {
    std::error_code error;
    std::string at;
};
FoldersMade makeFolders(const std::string& path);

// A name for `path` that takes any call: the path itself when it is short enough, else one
// through a descriptor of its folder ("/proc/self/fd/7/01 Intro.wav"), valid while this lives.
// When the folder cannot be opened, through the deepest folder above it that can, so that calls
// fail as they would on a short path.
class ReachablePath {
public:
    explicit ReachablePath(const std::string& path);

    const std::string& str() const { return reached_; }
    const char* c_str() const { return reached_.c_str(); }
    // `text` with the short name's folder written as the real one, for messages.
    std::string spoken(std::string text) const;

private:
    std::string path_;
    std::string folder_;
    Descriptor fd_;
    std::string reached_;
};

} // namespace kestrova::batch
