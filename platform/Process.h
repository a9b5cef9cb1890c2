#pragma once

namespace kestrova::platform {

// Ends the running process at once: no further event is handled and nothing is unloaded.
class Process {
public:
    virtual ~Process() = default;
    [[noreturn]] virtual void endNow(int exitCode) = 0;
};

} // namespace kestrova::platform
