/*
 * Brings SIGINT and SIGTERM onto the Qt event loop through a pipe. The constructor makes a
 * non-blocking pipe, watches its read end with a socket notifier and only then installs the
 * handler. The handler puts back the default actions and writes the signal's number as one byte;
 * the notifier reads that byte, turns itself off and hands the number to the callback.
 */
#include "adapters/qt/QtSignalWatch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::qt {

namespace {

// The pipe the handler writes the signal's number into: write() is safe in a handler, Qt is not.
int pipeEnds[2] = {-1, -1};

void restoreDefaults() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// errno is saved and put back because write() may change it under the code that the signal
// interrupted.
extern "C" void forwardSignal(int signal) {
    const int saved = errno;
    restoreDefaults();
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    // When the pipe cannot be made, no notifier and no handler are installed.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(pipeEnds[0], &number, 1) == 1) {
            // Turned off so that only the first signal reaches the callback.
            notifier_->setEnabled(false);
            onSignal_(number);
        }
    });
    struct sigaction action {};
    action.sa_handler = &forwardSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

SignalWatch::~SignalWatch() {
    // The defaults come back first, so that no handler writes into a pipe that is being closed.
    restoreDefaults();
    notifier_.reset();
    for (int& end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace kestrova::qt
