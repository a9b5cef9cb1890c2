#include <gtest/gtest.h>

#include "common/TextConversions.h"

using namespace kestrova;

namespace {

struct Case {
    const char* text;
    std::optional<std::int16_t> int16;
    std::optional<bool> boolean;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TextConversion : public ::testing::TestWithParam<Case> {};

TEST_P(TextConversion, ConvertsOrRefuses) {
    const Case& c = GetParam();
    EXPECT_EQ(text::toInt16(c.text), c.int16);
    EXPECT_EQ(text::toBoolean(c.text), c.boolean);
}

constexpr auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, TextConversion,
    ::testing::Values(Case{"TRUE", none, true}, Case{"false", none, false},
                      Case{"True", none, true}, Case{"fAlSe", none, false}, Case{"0", 0, false},
                      Case{"-1", -1, true}, Case{"2.5", 2, true}, Case{"3.5", 4, true},
                      Case{"-2.5", -2, true}, Case{"0.4", 0, true}, Case{"-32768", -32768, true},
                      Case{"-32768.5", -32768, true}, Case{"32767", 32767, true},
                      // rounds to the even 32768, which is out of range
                      Case{"32767.5", none, true}, Case{"32768", none, true},
                      Case{"-32769", none, true}, Case{"1e3", 1000, true}, Case{"+7", 7, true},
                      Case{"007", 7, true},
                      // blanks around a text are accepted
                      Case{" 7 ", 7, true}, Case{"\ttrue ", none, true}, Case{"", none, none},
                      Case{"   ", none, none}, Case{"abc", none, none}, Case{"7 8", none, none},
                      Case{"1e", none, none}, Case{".", none, none}, Case{"inf", none, none},
                      Case{"nan", none, none}, Case{"0x10", none, none}, Case{"truee", none, none},
                      Case{"1e400", none, true}));

// Too small for a double: the nearest one is 0.
INSTANTIATE_TEST_SUITE_P(Underflow, TextConversion,
                         ::testing::Values(Case{"1e-400", 0, false}, Case{"-0.0001e-330", 0, false},
                                           Case{"6732e-768", 0, false}));

TEST(TextConversion, StoredForms) {
    EXPECT_EQ(text::fromBoolean(true), "True");
    EXPECT_EQ(text::fromBoolean(false), "False");
    EXPECT_EQ(text::fromInt(-32768), "-32768");
    EXPECT_EQ(text::fromInt(0), "0");
    EXPECT_EQ(text::fromInt(100), "100");
}

TEST(TextConversion, RoundsHalvesToEven) {
    EXPECT_EQ(text::roundHalfEven(0.5), 0);
    EXPECT_EQ(text::roundHalfEven(1.5), 2);
    EXPECT_EQ(text::roundHalfEven(-1.5), -2);
    EXPECT_EQ(text::roundHalfEven(-0.5), 0);
    EXPECT_EQ(text::roundHalfEven(2.5000001), 3);
    EXPECT_EQ(text::roundHalfEven(16.6666666666667), 17);
}

// File names are bytes: only well-formed UTF-8 passes for text.
TEST(TextConversion, Utf8SequencesAreWellFormedOnly) {
    const struct {
        std::string text;
        std::size_t length; // of the sequence at the start
    } cases[] = {
        {"a", 1},
        {"\xc3\xa9", 2},         // é
        {"\xe2\x82\xac", 3},     // €
        {"\xf0\x9f\x8e\xb5", 4}, // a note
        {"\xc2\x85", 2},         // a C1 control is UTF-8 all the same
        {"\xff", 0},             // never in UTF-8
        {"\xc0\x80", 0},         // overlong NUL
        {"\xe0\x80\xaf", 0},     // overlong '/'
        {"\xed\xa0\x80", 0},     // a surrogate
        {"\xf4\x90\x80\x80", 0}, // past U+10FFFF
        {"\xe2\x82", 0},         // cut short
        {"\xc3"
         "a",
         0}, // a lead byte without its continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::utf8SequenceLength(c.text, 0), c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(text::isUtf8(c.text), c.length == c.text.size())
            << testing::PrintToString(c.text);
    }
    EXPECT_TRUE(text::isUtf8("caf\xc3\xa9 #1.wav"));
    EXPECT_FALSE(text::isUtf8("caf\xe9.wav"));
}

} // namespace
