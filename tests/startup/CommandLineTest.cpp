/*
 * Checks the two ways startup turns input into file names. splitCommandLine splits one line at
 * blanks and tabs, and a quote starts or ends a stretch in which those do not split; a quote also
 * ends the current word. fileNamesFromArguments skips the first argument and empty ones, and makes
 * each remaining argument an absolute, normalised path.
 */
#include <gtest/gtest.h>

#include "converter/startup/CommandLine.h"

#include <filesystem>

using kestrova::startup::splitCommandLine;

namespace {

struct SplitCase {
    const char* name;
    const char* line;
    std::vector<std::string> names;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

// Each row's line must give exactly the listed names in order.
TEST_P(SplitCommandLine, GivesTheNames) {
    EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"blanks_only", "   \t  ", {}},
                      SplitCase{"empty_quotes", "\"\"", {}},
                      SplitCase{"two_quoted_paths_with_blanks",
                                "\"/home/a b/one.wav\" \"/home/c d/two.mp3\"",
                                {"/home/a b/one.wav", "/home/c d/two.mp3"}},
                      SplitCase{"quoted_stretch_in_a_word", "a\"b c\"d", {"a", "b c", "d"}},
                      SplitCase{
                          "tabs_separate", "/x/one.wav\t/x/two.wav", {"/x/one.wav", "/x/two.wav"}},
                      SplitCase{"runs_of_separators", "  a \t\t b  ", {"a", "b"}},
                      SplitCase{"unclosed_quote_runs_to_the_end", "a \"b c  d", {"a", "b c  d"}},
                      SplitCase{"blank_and_tab_inside_quotes", "\"a \tb\"", {"a \tb"}},
                      SplitCase{"same_name_twice", "a.wav a.wav", {"a.wav", "a.wav"}},
                      SplitCase{"backslashes_are_ordinary", "C:\\x\\\"y z\"", {"C:\\x\\", "y z"}},
                      SplitCase{"adjacent_quoted_pieces", "\"a\"\"b\"", {"a", "b"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FileNamesFromArguments, EachNonEmptyArgumentIsOneFullPath) {
    const std::string here = std::filesystem::current_path().string();
    // The count 7 leaves out the trailing nullptr. "arvelle" in slot 0 and the empty string give
    // no name, and quotes inside an argument are kept as written.
    const char* argv[] = {"arvelle",    "a.wav",        "",     "b c.mp3", "\"q\".wav",
                          "/abs/x.mp3", "sub/../y.wav", nullptr};
    // Relative names are joined to the current directory and "sub/../y.wav" collapses to
    // here/y.wav; "/abs/x.mp3" is kept as it is.
    EXPECT_EQ(kestrova::startup::fileNamesFromArguments(7, argv),
              (std::vector<std::string>{here + "/a.wav", here + "/b c.mp3", here + "/\"q\".wav",
                                        "/abs/x.mp3", here + "/y.wav"}));
}

} // namespace
