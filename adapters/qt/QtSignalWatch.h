#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace kestrova::qt {

// Brings SIGINT and SIGTERM into the event loop, where the program can end through its own
// code (the output being written finished) instead of being cut off in the middle of a write.
// A conversion yields to the event loop after every block, so a signal is seen within a block.
// After the first signal both go back to their default action: a second one ends the program
// at once, whatever it is doing. One watch per process.
class SignalWatch final : public QObject {
public:
    explicit SignalWatch(std::function<void(int signal)> onSignal);
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrova::qt
