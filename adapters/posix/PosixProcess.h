#pragma once

#include <string>

#include "platform/Process.h"

namespace kestrova::posix {

class PosixProcess final : public platform::Process {
public:
    [[noreturn]] void endNow(int exitCode) override;
};

// The folder that holds the running program, symbolic links resolved.
std::string programFolder();

} // namespace kestrova::posix
