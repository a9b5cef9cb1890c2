#pragma once

#include <string>

namespace kestrova::conversion {

// How an item of the list ended.
enum class ItemOutcome { Converted, Skipped, Failed };

// What the current file's bar stands for: a first pass that only measures the input (its
// loudness, before a conversion to a target loudness), or the conversion.
enum class RunPhase { Converting, Measuring };

// What a run did, item by item, counted for its end.
struct RunCounts {
    int converted = 0;
    int skipped = 0;
    int failed = 0;
};

// What the conversion run needs of the window: the list's items, the two progress bars and the
// movie's view of the run.
class RunWindow {
public:
    virtual ~RunWindow() = default;

    // The list, items numbered from 1.
    virtual int itemCount() const = 0;
    virtual std::string itemPath(int number) const = 0;
    // The current file's bar, then the whole list's.
    virtual void showProgressBars(bool visible) = 0;
    // The current file's percentage and the whole list's, into the movie and the two bars.
    virtual void showProgress(int filePercent, double overallPercent) = 0;
    // What the current file's bar stands for from now on.
    virtual void showPhase(RunPhase phase) = 0;
    // Tells the movie how an item ended (numbered from 1), with the reason for a skipped or
    // failed one; the row shows it until the list changes or the next run starts.
    virtual void showItemOutcome(int number, ItemOutcome outcome, const std::string& reason) = 0;
    // Tells the movie the run has reached the end of the list, and what it did.
    virtual void announceRunComplete(const RunCounts& counts) = 0;
};

// The queue as the window drives it.
class QueuePart {
public:
    virtual ~QueuePart() = default;
    // Starts or goes on with the run at the current item.
    virtual void processCurrentItem() = 0;
    // The current file's percentage into the movie and the bars, with the whole list's.
    virtual void updateProgress(int percent) = 0;
};

} // namespace kestrova::conversion
