#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "converter/conversion/RunWindow.h"
#include "platform/window/Desktop.h"

namespace kestrova::window {

// What the desktop hears of a run: its progress and the files left on the window's taskbar
// entry while it goes, cleared at its end; and, when a run that lasted longer than ten seconds
// ends while the user works in another window, a notification with what it did (critical when
// a file failed). A cancelled run needs no word: the user has just stopped it here.
class RunAnnouncer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RunAnnouncer(DesktopShell& desktop, Clock clock = std::chrono::steady_clock::now)
        : desktop_(desktop), clock_(std::move(clock)) {}

    // The run's progress, as the window's overall bar shows it (0 to 100) over `items` files.
    void progress(double overallPercent, int items);
    // The run reached the end of the list.
    void ended(const conversion::RunCounts& counts);
    // The user stopped it.
    void cancelled();

    // Runs shorter than this end without a notification.
    static constexpr std::chrono::seconds quietRun{10};

private:
    DesktopShell& desktop_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> started_;
};

} // namespace kestrova::window
