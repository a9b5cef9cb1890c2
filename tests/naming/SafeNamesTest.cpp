/*
 * Checks the rules that turn text into single path components. Tidying strips leading dots, dashes
 * and spaces and trailing dots and spaces. Tag text has slashes and control characters turned to
 * dashes and bytes that are not UTF-8 replaced, while names from the file system keep their bytes.
 * Cuts for length end between characters. File and folder names are held to 255 bytes, and a
 * shortened file name keeps the front of its stem and its whole extension.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/TextConversions.h"
#include "shared/naming/SafeNames.h"

using namespace kestrova;
using namespace kestrova::naming;

namespace {

// Each row of a table is named by its label in the test's name.
const auto byLabel = [](const auto& info) { return std::string(info.param.label); };

struct TidyCase {
    const char* component;
    const char* tidy;
};

void PrintTo(const TidyCase& c, std::ostream* os) {
    *os << '"' << c.component << '"';
}

class ComponentRules : public ::testing::TestWithParam<TidyCase> {};

TEST_P(ComponentRules, NeverClimbsHidesOrReadsAsAnOption) {
    EXPECT_EQ(tidyComponent(GetParam().component), GetParam().tidy);
}

// Dots alone or dashes alone tidy to empty. " .- -x" loses its whole leading run of spaces, dots
// and dashes. Inner dots and a dash at the end stay.
INSTANTIATE_TEST_SUITE_P(Table, ComponentRules,
                         ::testing::Values(TidyCase{"..", ""}, TidyCase{".", ""},
                                           TidyCase{"...", ""}, TidyCase{".hidden", "hidden"},
                                           TidyCase{"-rf", "rf"}, TidyCase{"--", ""},
                                           TidyCase{" .- -x", "x"}, TidyCase{"Intro. . ", "Intro"},
                                           TidyCase{"a..b", "a..b"}, TidyCase{"a - b", "a - b"},
                                           TidyCase{"Intro-", "Intro-"}, TidyCase{"", ""}));

TEST(TagText, SlashesAndControlCharactersBecomeDashes) {
    // C0 (tab, line feed, NUL), DEL and C1 (U+0085, U+009B) each become one dash.
    EXPECT_EQ(cleanTagText("AC/DC\tLive\n\x7F|\xC2\x85|\xC2\x9B|"), "AC-DC-Live--|-|-|");
    // Built with an explicit length so the NUL is part of the text.
    EXPECT_EQ(cleanTagText(std::string("a\0b", 3)), "a-b");
    // U+00A0 and U+00E9 start with C2 and C3 too, and are no control characters.
    EXPECT_EQ(cleanTagText("\xC2\xA0\xC3\xA9"), "\xC2\xA0\xC3\xA9");
}

TEST(TagText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(cleanTagText("caf\xE9"), "caf\xEF\xBF\xBD");
    // A lone C2 before a byte that does not continue it is no C1 character.
    EXPECT_EQ(cleanTagText("\xC2"
                           "A"),
              "\xEF\xBF\xBD"
              "A");
}

TEST(TagText, NamesFromTheFileSystemKeepTheirBytes) {
    // Unlike cleanTagText, withoutControls leaves bytes that are not UTF-8 as they are.
    EXPECT_EQ(withoutControls("caf\xE9 \xFF\xFE"), "caf\xE9 \xFF\xFE");
}

struct CutCase {
    const char* label;
    std::string text;
    std::size_t limit;
    std::string cut;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.label;
}

class Shortening : public ::testing::TestWithParam<CutCase> {};

TEST_P(Shortening, EndsBetweenCharacters) {
    EXPECT_EQ(cutAtBoundary(GetParam().text, GetParam().limit), GetParam().cut);
}

const std::string eAcute = "\xC3\xA9";
const std::string clef = "\xF0\x9D\x84\x9E"; // U+1D11E, four bytes

// A UTF-8 sequence is kept only whole and only if it fits. Bytes that start no valid sequence, or
// a sequence cut off by the end of the text, are taken one byte at a time. valid_after_invalid
// keeps the lone byte and drops the two-byte sequence.
INSTANTIATE_TEST_SUITE_P(
    Table, Shortening,
    ::testing::Values(CutCase{"fits", "abc", 3, "abc"}, CutCase{"ascii", "abcdef", 4, "abcd"},
                      CutCase{"two_byte_kept_whole", "a" + eAcute + "b", 2, "a"},
                      CutCase{"four_byte_kept_whole", "ab" + clef, 5, "ab"},
                      CutCase{"four_byte_fits", "ab" + clef + "c", 6, "ab" + clef},
                      CutCase{"latin1_bytes_one_by_one", "\xE9\xE9\xE9\xE9", 3, "\xE9\xE9\xE9"},
                      CutCase{"cut_utf8_sequence_is_bytes", "ab\xC3", 2, "ab"},
                      CutCase{"valid_after_invalid", "\xFF" + eAcute, 2, "\xFF"}),
    byLabel);

// 255 minus ".mp3" leaves 251 bytes for the stem: "03 " plus 124 two-byte sequences fills it
// exactly.
TEST(FileNames, LongNameKeepsItsFrontAndItsExtension) {
    std::string title = "03 ";
    for (int i = 0; i < 200; ++i)
        title += eAcute; // 403 bytes
    const std::string name = safeFileName(title, "fallback", ".mp3");
    EXPECT_EQ(name.size(), 255u);
    EXPECT_EQ(name.substr(0, 3), "03 ");
    EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
    EXPECT_TRUE(text::isUtf8(name));
}

// The 251-byte room takes the 250 'a' and one space, and that trailing space is then dropped.
TEST(FileNames, ShortenedNameLosesTheSpacesItWouldEndIn) {
    const std::string stem = std::string(250, 'a') + "   tail";
    EXPECT_EQ(safeFileName(stem, "x", ".mp3"), std::string(250, 'a') + ".mp3");
}

TEST(FileNames, EmptyNameTakesTheFallbackThenAnUnderscore) {
    // " .. " tidies to empty so the fallback is used; when "..." also tidies to empty, "_" is the
    // name.
    EXPECT_EQ(safeFileName(" .. ", "03 Intro", ".mp3"), "03 Intro.mp3");
    EXPECT_EQ(safeFileName("...", "...", ".wav"), "_.wav");
}

// Unlike safeFileName there is no fallback here: the caller must handle an empty folder name.
TEST(FolderNames, LongFolderIsShortenedAndEmptyOneIsLeftForTheCaller) {
    EXPECT_EQ(safeFolderName(std::string(300, 'b')), std::string(255, 'b'));
    EXPECT_EQ(safeFolderName(".."), "");
}

} // namespace
