// What the desktop hears of the window's runs: the taskbar entry's progress and files left, and
// a notification only for a long run that ends while the user works elsewhere.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/window/RunAnnouncer.h"

namespace kestrova::window {
namespace {

using namespace std::chrono_literals;

// Stands in for the desktop shell and records what the announcer sends: each progress update in
// order, how many times the entry was cleared, and each notice. The windowActive answer is the
// active field, false unless a test sets it, so by default the user counts as working elsewhere.
class RecordingDesktop final : public DesktopShell {
public:
    struct Shown {
        double fraction;
        int left;
    };
    struct Notice {
        std::string summary, body;
        bool critical;
    };
    void showRunProgress(double fraction, int filesLeft) override {
        shown.push_back({fraction, filesLeft});
    }
    void clearRunProgress() override { ++cleared; }
    bool windowActive() const override { return active; }
    void notify(const std::string& summary, const std::string& body, bool critical) override {
        notices.push_back({summary, body, critical});
    }

    std::vector<Shown> shown;
    int cleared = 0;
    bool active = false;
    std::vector<Notice> notices;
};

// The announcer reads the time only through the lambda, which returns now, so a test moves the
// clock by adding to now. The declaration order matters: desktop and now are built before
// announcer, which keeps a reference to desktop.
struct Desktop {
    RecordingDesktop desktop;
    std::chrono::steady_clock::time_point now{};
    RunAnnouncer announcer{desktop, [this] { return now; }};
};

// Progress takes the overall bar in percent and the file count. The entry shows that percent as a
// fraction and counts only whole files as done. With four files each is 25 percent: 12.5 is half
// of the first, so 4 are still left, while 25 finishes one and leaves 3.
TEST(RunAnnouncer, TheTaskbarEntryFollowsTheOverallBarAndCountsTheFilesLeft) {
    Desktop run;
    // Four files: the first at 0 and half done, the second begun, the last done.
    for (double overall : {0.0, 12.5, 25.0, 100.0})
        run.announcer.progress(overall, 4);
    ASSERT_EQ(run.desktop.shown.size(), 4u);
    const std::vector<std::pair<double, int>> expected{{0.0, 4}, {0.125, 4}, {0.25, 3}, {1.0, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(run.desktop.shown[i].fraction, expected[i].first) << i;
        EXPECT_EQ(run.desktop.shown[i].left, expected[i].second) << i;
    }
    // An ended run clears the taskbar entry once; with an active window or a short run there is no
    // notice, so only the clear is checked here.
    run.announcer.ended({4, 0, 0});
    EXPECT_EQ(run.desktop.cleared, 1);
}

// One row of the ending table. lasted is how far the fake clock moves between the run's start and
// its end. The summary, body and critical fields are checked only when notified is true. The
// stream operator prints the row's name in failure messages.
struct Ending {
    const char* name;
    std::chrono::seconds lasted;
    bool windowActive;
    conversion::RunCounts counts;
    bool notified;
    const char* summary;
    const char* body;
    bool critical;
    friend std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.name; }
};

class RunEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(RunEnding, IsToldOnlyWhenLongAndTheUserIsElsewhere) {
    const Ending& ending = GetParam();
    Desktop run;
    run.desktop.active = ending.windowActive;
    // The first progress call marks the start of the run at the clock's zero value, so lasted is
    // the whole length of the run.
    run.announcer.progress(0, 3);
    run.now += ending.lasted;
    run.announcer.ended(ending.counts);
    EXPECT_EQ(run.desktop.cleared, 1);
    // ASSERT stops here when the count is wrong, so the notices[0] reads below never touch an
    // empty vector.
    ASSERT_EQ(run.desktop.notices.size(), ending.notified ? 1u : 0u);
    if (!ending.notified)
        return;
    EXPECT_EQ(run.desktop.notices[0].summary, ending.summary);
    EXPECT_EQ(run.desktop.notices[0].body, ending.body);
    EXPECT_EQ(run.desktop.notices[0].critical, ending.critical);
}

// Twelve seconds with the window inactive gives a notice. A failure in the counts makes it
// critical and changes the summary. An active window, two seconds, or exactly ten seconds give
// none, so a run must last longer than ten seconds. The body lists the counts as converted, failed
// and skipped.
INSTANTIATE_TEST_SUITE_P(
    , RunEnding,
    ::testing::Values(Ending{"LongBehindAnotherWindow",
                             12s,
                             false,
                             {3, 0, 0},
                             true,
                             "Conversion finished",
                             "3 converted, 0 failed, 0 skipped",
                             false},
                      Ending{"LongWithAFailure",
                             12s,
                             false,
                             {1, 1, 1},
                             true,
                             "Conversion finished with failures",
                             "1 converted, 1 failed, 1 skipped",
                             true},
                      Ending{"LongInTheActiveWindow", 12s, true, {3, 0, 0}, false, "", "", false},
                      Ending{"Short", 2s, false, {3, 0, 0}, false, "", "", false},
                      Ending{"TenSecondsExactly", 10s, false, {3, 0, 0}, false, "", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Sixty seconds pass before the cancel, and the cancel clears the entry without any notice.
TEST(RunAnnouncer, ACancelledRunClearsTheEntryAndSendsNoWord) {
    Desktop run;
    run.announcer.progress(40, 5);
    run.now += 60s;
    run.announcer.cancelled();
    EXPECT_EQ(run.desktop.cleared, 1);
    EXPECT_TRUE(run.desktop.notices.empty());
    // The next run is timed from its own start.
    run.announcer.progress(0, 5);
    // Only three seconds pass after the second run's start, though 63 have passed since the first.
    // The second run must therefore count as short and give no notice.
    run.now += 3s;
    run.announcer.ended({5, 0, 0});
    EXPECT_TRUE(run.desktop.notices.empty());
}

} // namespace
} // namespace kestrova::window
