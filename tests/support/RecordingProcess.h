#pragma once

#include <optional>

#include "platform/Process.h"

namespace kestrova::test {

// Thrown where the real program would have ended; the test catches it.
struct ProcessEnded {
    int exitCode;
};

class RecordingProcess final : public platform::Process {
public:
    [[noreturn]] void endNow(int exitCode) override {
        endedWith = exitCode;
        throw ProcessEnded{exitCode};
    }
    std::optional<int> endedWith;
};

} // namespace kestrova::test
