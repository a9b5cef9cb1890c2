#pragma once

namespace kestrova::platform {

// Lets the event loop handle everything pending (window messages, movie commands), then
// returns. A long conversion on the user-interface thread calls it at fixed points.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    virtual void yield() = 0;
};

} // namespace kestrova::platform
