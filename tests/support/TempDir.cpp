/*
 * Makes a unique folder under the system temporary folder and removes it with everything in it on
 * destruction. It also writes and reads whole files as raw bytes. Removal goes through folder
 * descriptors and never follows symbolic links, so a link is deleted itself and its target is left
 * alone.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = buffer.data();
}

namespace {

// Removes `name` in the folder `parent` with everything in it, relative to each folder, so that
// trees deeper than the system's path limit go too. Tests may leave read-only folders behind:
// each is opened up first.
void removeTree(int parent, const char* name) {
    struct stat st {};
    // A name that is already gone, or cannot be examined, is skipped.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::fchmodat(parent, name, st.st_mode | S_IRWXU, 0);
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* dir = ::fdopendir(fd)) {
                // The names are collected before anything is removed, because removing entries
                // while reading a directory stream leaves the stream's results unspecified.
                std::vector<std::string> names;
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string entryName = entry->d_name;
                    if (entryName != "." && entryName != "..")
                        names.push_back(entryName);
                }
                // closedir also closes fd, so fd is only closed by hand when fdopendir fails.
                for (const auto& entryName : names)
                    removeTree(::dirfd(dir), entryName.c_str());
                ::closedir(dir);
            } else {
                ::close(fd);
            }
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
        return;
    }
    ::unlinkat(parent, name, 0);
}

} // namespace

TempDir::~TempDir() {
    removeTree(AT_FDCWD, path_.c_str());
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // The check after writing catches both a file that could not be opened and a failed write.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kestrova::test
