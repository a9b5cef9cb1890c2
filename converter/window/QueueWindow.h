#pragma once

#include "converter/conversion/RunWindow.h"
#include "converter/window/RunAnnouncer.h"
#include "platform/window/Controls.h"
#include "platform/window/MoviePlayer.h"

namespace kestrova::window {

// The window as the conversion run sees it: the list control, the two bars and the movie's
// progress variables.
class QueueWindow final : public conversion::RunWindow {
public:
    QueueWindow(ListControl& lstFiles, MoviePlayer& flash, ProgressBar& Pro, ProgressBar& ProAll)
        : lstFiles_(lstFiles), flash_(flash), Pro_(Pro), ProAll_(ProAll) {}

    int itemCount() const override { return lstFiles_.count(); }
    std::string itemPath(int number) const override { return lstFiles_.itemText(number); }
    void showProgressBars(bool visible) override;
    void showProgress(int filePercent, double overallPercent) override;
    void showPhase(conversion::RunPhase phase) override;
    void showItemOutcome(int number, conversion::ItemOutcome outcome,
                         const std::string& reason) override;
    void announceRunComplete(const conversion::RunCounts& counts) override;
    // What the desktop hears of the run too; none: the window alone shows it.
    void setAnnouncer(RunAnnouncer* announcer) { announcer_ = announcer; }

private:
    ListControl& lstFiles_;
    MoviePlayer& flash_;
    ProgressBar& Pro_;
    ProgressBar& ProAll_;
    RunAnnouncer* announcer_ = nullptr;
};

} // namespace kestrova::window
