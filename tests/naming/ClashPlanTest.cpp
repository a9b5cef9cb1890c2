/*
 * Checks how numberClashes plans one distinct output path per input, and the numbered and
 * unnumbered pair it relies on. numberClashes takes output paths in walk order and returns a plan
 * of the same length. In that plan, an input whose path clashes with an earlier one gets a " (n)"
 * before its extension. The rows show three rules. Numbers skip names that another input holds as
 * its own. A difference in extension case alone still clashes, while name or folder case does not.
 * A file whose path is the folder of another input's path is numbered. numbered and unnumbered
 * must undo each other, and names that only look numbered are refused.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shared/naming/ClashPlan.h"

using namespace kestrova::naming;

namespace {

// Each row of a table is named by its label in the test's name.
const auto byLabel = [](const auto& info) { return std::string(info.param.label); };

using Paths = std::vector<std::string>;

// One row: outputs are the paths in walk order as handed to numberClashes, and plan is what it
// must return for each of them in the same order.
struct ClashCase {
    const char* label;
    Paths outputs;
    Paths plan;
};

// Prints only the label, so a failing row is named by it rather than by its long path lists.
void PrintTo(const ClashCase& c, std::ostream* os) {
    *os << c.label;
}

class Clashes : public ::testing::TestWithParam<ClashCase> {};

TEST_P(Clashes, NumberTheLaterInputsInWalkOrder) {
    EXPECT_EQ(numberClashes(GetParam().outputs), GetParam().plan);
}

// 251 bytes plus ".mp3" is a 255-byte name, so the numbered twin must give up 4 bytes of stem for
// " (2)": 247 + 4 + 4 = 255, as the last row expects.
const std::string longStem(251, 'a');

// In number_that_is_another_inputs_own_name, the second "01 Intro.mp3" skips (2) because the third
// input, though later in the walk, holds "01 Intro (2).mp3" as its own name.
// own_name_after_numbers_given shows two such held numbers, so the twins get (4) and (5).
INSTANTIATE_TEST_SUITE_P(
    Table, Clashes,
    ::testing::Values(
        ClashCase{
            "no_clash", {"A/01 Intro.mp3", "B/01 Intro.mp3"}, {"A/01 Intro.mp3", "B/01 Intro.mp3"}},
        ClashCase{"three_twins_among_others",
                  {"X/01 Intro.mp3", "X/02 Song.mp3", "X/01 Intro.mp3", "X/01 Intro.mp3"},
                  {"X/01 Intro.mp3", "X/02 Song.mp3", "X/01 Intro (2).mp3", "X/01 Intro (3).mp3"}},
        ClashCase{"number_that_is_another_inputs_own_name",
                  {"01 Intro.mp3", "01 Intro.mp3", "01 Intro (2).mp3"},
                  {"01 Intro.mp3", "01 Intro (3).mp3", "01 Intro (2).mp3"}},
        ClashCase{"own_name_after_numbers_given",
                  {"a.mp3", "a.mp3", "a.mp3", "a (3).mp3", "a (2).mp3"},
                  {"a.mp3", "a (4).mp3", "a (5).mp3", "a (3).mp3", "a (2).mp3"}},
        ClashCase{"numbered_name_twinned_too",
                  {"a (2).mp3", "a.mp3", "a (2).mp3", "a.mp3"},
                  {"a (2).mp3", "a.mp3", "a (2) (2).mp3", "a (3).mp3"}},
        ClashCase{"extension_case_is_one_output",
                  {"Intro.mp3", "Intro.MP3"},
                  {"Intro.mp3", "Intro (2).MP3"}},
        ClashCase{
            "name_case_is_two_outputs", {"Intro.mp3", "intro.mp3"}, {"Intro.mp3", "intro.mp3"}},
        ClashCase{"folder_case_is_two_folders",
                  {"Abba/x.mp3", "ABBA/x.mp3"},
                  {"Abba/x.mp3", "ABBA/x.mp3"}},
        ClashCase{"different_formats_do_not_meet", {"a.mp3", "a.wav"}, {"a.mp3", "a.wav"}},
        ClashCase{"file_where_a_folder_goes",
                  {"Live.mp3", "Live.mp3/01 Intro.mp3"},
                  {"Live (2).mp3", "Live.mp3/01 Intro.mp3"}},
        ClashCase{"whole_paths_with_bytes_kept",
                  {"/music/out/caf\xE9.mp3", "/music/out/caf\xE9.mp3"},
                  {"/music/out/caf\xE9.mp3", "/music/out/caf\xE9 (2).mp3"}},
        ClashCase{"name_without_extension", {"a", "a"}, {"a", "a (2)"}},
        ClashCase{"long_name_cut_to_fit_the_number",
                  {longStem + ".mp3", longStem + ".mp3"},
                  {longStem + ".mp3", std::string(247, 'a') + " (2).mp3"}}),
    byLabel);

// 300 inputs over 3 albums and 7 tracks, with " (2)" on every 11th and the extension switching
// between .mp3 and .MP3, so they clash both exactly and by extension case alone.
TEST(Clashes, EveryInputGetsAnOutputOfItsOwnAndARerunTheSame) {
    Paths outputs;
    for (int i = 0; i < 300; ++i)
        outputs.push_back("Album " + std::to_string(i % 3) + "/Track " + std::to_string(i % 7) +
                          (i % 11 == 0 ? " (2)" : "") + (i % 2 ? ".mp3" : ".MP3"));
    const Paths plan = numberClashes(outputs);
    ASSERT_EQ(plan.size(), outputs.size());
    std::set<std::string> lowered;
    // Extensions are folded to lower case before the uniqueness check, because paths differing
    // only in extension case count as one output.
    for (std::string path : plan) {
        path.replace(path.size() - 3, 3, "mp3");
        EXPECT_TRUE(lowered.insert(path).second) << path;
    }
    // A second call must give the same plan, so the numbering depends only on the inputs and their
    // order.
    EXPECT_EQ(numberClashes(outputs), plan);
    // Each name's first input keeps it.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::string key = outputs[i];
        key.replace(key.size() - 3, 3, "mp3");
        if (seen.insert(key).second) {
            EXPECT_EQ(plan[i], outputs[i]);
        }
    }
}

// 125 two-byte sequences make a 250-byte stem. With " (2).mp3" the stem has room for 247 bytes, an
// odd count, so the cut stops at 246 and the name is 254 bytes rather than 255.
TEST(Clashes, NumberedNameKeepsMultiByteCharactersWhole) {
    std::string stem;
    for (int i = 0; i < 125; ++i)
        stem += "\xC3\xA9"; // 250 bytes
    const std::string name = numbered(stem + ".mp3", 2);
    EXPECT_EQ(name.size(), 254u);
    EXPECT_EQ(name.substr(name.size() - 8), " (2).mp3");
    EXPECT_EQ(name.substr(0, 246), stem.substr(0, 246));
}

// A numbered name leads back to the name it was numbered from, so that a walk tells the outputs
// of an earlier run; names that only look alike do not.
TEST(Clashes, UnnumberedUndoesNumbered) {
    // Paths with folders, without an extension and starting with a dot all come back whole,
    // including for multi-digit numbers.
    for (const std::string path : {"a.wav", "Album/01 Intro.mp3", "/out/x y/caf\xE9", ".hidden"})
        for (const unsigned n : {2u, 3u, 10u, 123u})
            EXPECT_EQ(unnumbered(numbered(path, n)), path) << path << " " << n;
    // Each of these returns nullopt: a number 0, a leading zero, an empty or non-digit number, no
    // space before the parenthesis, no stem, text after the number, or a number on a folder
    // instead of the file.
    for (const std::string path : {"a.wav", "a (0).wav", "a (02).wav", "a ().wav", "a (x).wav",
                                   "a(2).wav", " (2).wav", "a (2) b.wav", "x (2)/a.wav"})
        EXPECT_EQ(unnumbered(path), std::nullopt) << path;
}

} // namespace
