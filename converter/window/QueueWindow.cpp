/*
 * Carries the conversion run's reports to the window. Each report is written into the movie's
 * variables, progress also goes to the two bars, and progress and the end of the run also go to
 * the announcer when one is set.
 */
#include "converter/window/QueueWindow.h"

#include <string>

#include "converter/conversion/ConversionQueue.h"
#include "platform/window/MovieVariables.h"

namespace kestrova::window {

void QueueWindow::showProgressBars(bool visible) {
    Pro_.setVisible(visible);
    ProAll_.setVisible(visible);
}

// The file percent drives Pro_ and the overall percent drives ProAll_. The announcer also gets the
// current item count of the list.
void QueueWindow::showProgress(int filePercent, double overallPercent) {
    flash_.SetVariable(var::overAllProgValue, conversion::progressText(overallPercent));
    flash_.SetVariable(var::currFPV, std::to_string(filePercent));
    Pro_.setValue(static_cast<float>(filePercent));
    ProAll_.setValue(static_cast<float>(overallPercent));
    if (announcer_)
        announcer_->progress(overallPercent, itemCount());
}

void QueueWindow::showPhase(conversion::RunPhase phase) {
    flash_.SetVariable(var::filePhase,
                       phase == conversion::RunPhase::Measuring ? "measuring" : "converting");
}

// The number counts from 1 and the movie gets it less one: item 3 failing with reason "x" is sent
// as "2|failed|x". Any outcome other than Converted or Skipped is sent as "failed".
void QueueWindow::showItemOutcome(int number, conversion::ItemOutcome outcome,
                                  const std::string& reason) {
    const char* kind = outcome == conversion::ItemOutcome::Converted ? "done"
                       : outcome == conversion::ItemOutcome::Skipped ? "skipped"
                                                                     : "failed";
    flash_.SetVariable(var::itemOutcome, std::to_string(number - 1) + "|" + kind + "|" + reason);
}

// The summary is "converted skipped failed", for example "4 1 0". It is set before the variable
// that marks the run complete.
void QueueWindow::announceRunComplete(const conversion::RunCounts& counts) {
    flash_.SetVariable(var::runSummary, std::to_string(counts.converted) + " " +
                                            std::to_string(counts.skipped) + " " +
                                            std::to_string(counts.failed));
    flash_.SetVariable(var::conversionComplete, "1");
    if (announcer_)
        announcer_->ended(counts);
}

} // namespace kestrova::window
