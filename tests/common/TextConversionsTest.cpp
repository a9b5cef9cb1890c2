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

} // namespace
