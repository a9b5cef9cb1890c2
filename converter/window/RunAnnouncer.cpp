/*
 * Times a run from its first progress report. It turns the reports into taskbar progress and files
 * left, clears them at the end, and sends a notification for a run longer than quietRun that ends
 * while the window is not active.
 */
#include "converter/window/RunAnnouncer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrova::window {

void RunAnnouncer::progress(double overallPercent, int items) {
    if (!started_)
        started_ = clock_();
    const double fraction = std::clamp(overallPercent / 100.0, 0.0, 1.0);
    // The files not finished yet: the current one counts until it is done.
    const int done = static_cast<int>(std::floor(fraction * items + 1e-9));
    desktop_.showRunProgress(fraction, std::max(0, items - done));
}

void RunAnnouncer::ended(const conversion::RunCounts& counts) {
    desktop_.clearRunProgress();
    // The start is cleared before the checks, so the next run is timed from its own first report.
    // A run that never reported progress gets no notification.
    const auto started = started_;
    started_.reset();
    if (!started || clock_() - *started <= quietRun || desktop_.windowActive())
        return;
    const bool failed = counts.failed > 0;
    desktop_.notify(failed ? "Conversion finished with failures" : "Conversion finished",
                    std::to_string(counts.converted) + " converted, " +
                        std::to_string(counts.failed) + " failed, " +
                        std::to_string(counts.skipped) + " skipped",
                    failed);
}

void RunAnnouncer::cancelled() {
    // A cancel before any progress report leaves the desktop untouched.
    if (!started_)
        return;
    started_.reset();
    desktop_.clearRunProgress();
}

} // namespace kestrova::window
