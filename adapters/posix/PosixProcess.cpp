#include "adapters/posix/PosixProcess.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace kestrova::posix {

void PosixProcess::endNow(int exitCode) {
    // At once: no destructors, no further events. Everything that must last (the settings
    // store) has committed its own transactions by now.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

std::string programFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

} // namespace kestrova::posix
