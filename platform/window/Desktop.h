#pragma once

#include <string>

namespace kestrova::window {

// What the desktop shows of the window outside it: the progress of a run on the window's
// taskbar entry, and a notification when a run ends. Both are courtesies: where the desktop
// has no taskbar that listens or no notification service, nothing waits and nothing is lost.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // The taskbar entry shows `fraction` (0 to 1) of the run done and the number of files left,
    // until cleared.
    virtual void showRunProgress(double fraction, int filesLeft) = 0;
    virtual void clearRunProgress() = 0;

    // Whether the window is the one the user works in (it has the keyboard focus).
    virtual bool windowActive() const = 0;

    // A notification with the window's icon; a critical one stays until the user dismisses it.
    // Activating it raises the window.
    virtual void notify(const std::string& summary, const std::string& body, bool critical) = 0;
};

} // namespace kestrova::window
