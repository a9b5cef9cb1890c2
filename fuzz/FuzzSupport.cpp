/*
 * Helpers for the fuzz targets. fail reports a broken property on stderr and aborts the process.
 * split cuts text at a separator. scratchFolder gives one temporary folder for the process, made
 * on first use and removed at normal exit. writeWholeFile writes bytes or fails. printable quotes
 * bytes for messages.
 */
#include "fuzz/FuzzSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::fuzz {

void fail(const std::string& what) {
    std::fprintf(stderr, "\n*** property broken: %s\n", what.c_str());
    // Flushed before abort, since abort does not flush stdio.
    std::fflush(stderr);
    std::abort();
}

// The pieces are views into text, so text must outlive them. "a,,b" gives "a", "" and "b"; ""
// gives one empty piece, and a trailing separator gives a trailing empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

namespace {

std::string makeScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty. mkdtemp fills in the XXXXXX in place, so
    // pattern ends up holding the made folder.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        fail("cannot make a scratch folder from " + pattern + ": " + std::strerror(errno));
    return pattern;
}

// Only the process that made the folder removes it: a child started by fork() (none is, but a
// library might) must not take it away under its parent.
struct Scratch {
    std::string folder = makeScratchFolder();
    pid_t owner = ::getpid();
    ~Scratch() {
        if (::getpid() != owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

} // namespace

const std::string& scratchFolder() {
    // A function-local static: made on the first call and removed at normal exit. A fail() abort
    // skips the destructor, so the folder stays.
    static const Scratch scratch;
    return scratch.folder;
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot write " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. Short writes continue from where they stopped, and a
        // result of 0 counts as failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write " + path + ": " + std::strerror(errno));
        done += std::size_t(n);
    }
    ::close(fd);
}

// Quote and backslash are escaped, and other bytes outside 0x20 to 0x7E become \xHH. For example,
// a, quote, newline with limit 10 gives "a\"\x0A". The limit counts input bytes, and a longer
// input gets ... after the closing quote.
std::string printable(std::string_view bytes, std::size_t limit) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += bytes.size() > limit ? "\"..." : "\"";
    return out;
}

} // namespace kestrova::fuzz
