/*
 * Tests NameTemplate::parse and render against tables of template text and the paths they must
 * give below the output folder. parse returns either a NameTemplate or a TemplateRefusal carrying
 * a column and a message. A parsed template renders tags, the walked input's name and folder, and
 * an extension into a relative path. The rendering tables cover fields, widths, alternatives,
 * literal braces, missing values, hostile tag text, file system bytes and length limits. The
 * refusal tables pin the exact column and message for bad fields, bad widths and bad path shapes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "common/TextConversions.h"
#include "shared/naming/NameTemplate.h"

using namespace kestrova;
using namespace kestrova::naming;

namespace {

// Each row of a table is named by its label in the test's name.
const auto byLabel = [](const auto& info) { return std::string(info.param.label); };

// Every tag is filled, so each row changes only what it is about; track and disc use the "n/total"
// form, which renders as the bare number.
codec::TagFields fullTags() {
    codec::TagFields tags;
    tags.artist = "Nadia Ferreira";
    tags.albumArtist = "Various Artists";
    tags.album = "Night Songs";
    tags.title = "Intro";
    tags.track = "3/12";
    tags.disc = "1/2";
    tags.year = "2001";
    tags.genre = "Jazz";
    return tags;
}

// Input facts read by {name} and {folder}; the name also becomes the file name whenever the
// template renders an empty one, as the Missing rows show.
const InputFacts walked{"03 intro", "Jazz/Night"};

// Parses and renders in one step, turning a refusal into a "refused: " string so a row expecting a
// path fails with the message shown instead of throwing from std::get.
std::string rendered(std::string_view text, const codec::TagFields& tags,
                     const InputFacts& input = walked, std::string_view extension = ".mp3") {
    const auto parsed = NameTemplate::parse(text);
    if (const auto* refusal = std::get_if<TemplateRefusal>(&parsed))
        return "refused: " + refusal->message;
    return std::get<NameTemplate>(parsed).render(tags, input, extension);
}

// Builds long values out of multi-byte sequences so their byte lengths are exact multiples.
std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string eAcute = "\xC3\xA9";

// One row: the template, what differs from the full tags and the walked input, the path.
struct RenderCase {
    const char* label;
    const char* templateText;
    // Edits the full tags and the walked input before rendering; rows with nothing to change pass
    // none.
    std::function<void(codec::TagFields&, InputFacts&)> change;
    std::string path;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.label;
}

class Rendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Rendering, GivesThePathBelowTheOutputFolder) {
    codec::TagFields tags = fullTags();
    InputFacts input = walked;
    if (GetParam().change)
        GetParam().change(tags, input);
    EXPECT_EQ(rendered(GetParam().templateText, tags, input), GetParam().path);
}

// For rows that render the full tags and input unchanged.
void none(codec::TagFields&, InputFacts&) {}

// Values are trimmed before use, so an albumartist of one space counts as missing and falls back
// to artist. An empty folder adds no leading folder to the path.
INSTANTIATE_TEST_SUITE_P(
    Fields, Rendering,
    ::testing::Values(
        RenderCase{"every_field",
                   "{folder}/{artist}-{albumartist}-{album}/"
                   "{track}-{disc}-{year}-{genre}-{title}-{name}",
                   none,
                   "Jazz/Night/Nadia Ferreira-Various Artists-Night Songs/"
                   "3-1-2001-Jazz-Intro-03 intro.mp3"},
        RenderCase{"albumartist_falls_back_to_artist", "{albumartist}",
                   [](auto& tags, auto&) { tags.albumArtist = " "; }, "Nadia Ferreira.mp3"},
        RenderCase{"track_of_total_gives_the_number", "{track}.{disc}",
                   [](auto& tags, auto&) { tags.track = " 7 / 9 "; }, "7.1.mp3"},
        RenderCase{"values_trimmed", "{artist}/{title}",
                   [](auto& tags, auto&) { tags.title = "\t Intro \n"; },
                   "Nadia Ferreira/Intro.mp3"},
        RenderCase{"folder_of_a_file_named_directly_adds_none", "{folder}/{title}",
                   [](auto&, auto& input) { input.folder = ""; }, "Intro.mp3"},
        RenderCase{"non_ascii_values", "{artist}/{album}/{title}",
                   [](auto& tags, auto&) {
                       // Multi-byte UTF-8 values in tags pass through unchanged.
                       tags.artist = "Bj\xC3\xB6rk";
                       tags.album = "\xE6\x9D\xB1\xE4\xBA\xAC";
                       tags.title = "\xCE\xA9 \xF0\x9F\x8E\xB5";
                   },
                   "Bj\xC3\xB6rk/\xE6\x9D\xB1\xE4\xBA\xAC/\xCE\xA9 \xF0\x9F\x8E\xB5.mp3"}),
    byLabel);

// A width pads a numeric value with zeros, written with or without a leading 0. A longer value is
// not cut and a non-numeric value is left alone. An empty value stays empty, so in "{track:02}
// {title}" the space before the title is trimmed away too.
INSTANTIATE_TEST_SUITE_P(
    Widths, Rendering,
    ::testing::Values(RenderCase{"zero_padded", "{disc:02}-{track:03} {title}", none,
                                 "01-003 Intro.mp3"},
                      RenderCase{"width_without_zero", "{track:2}", none, "03.mp3"},
                      RenderCase{"wider_value_kept_whole", "{year:02}", none, "2001.mp3"},
                      RenderCase{"non_numeric_value_as_it_is", "{track:02} {title}",
                                 [](auto& tags, auto&) { tags.track = "A1"; }, "A1 Intro.mp3"},
                      RenderCase{"missing_number_pads_nothing", "{track:02} {title}",
                                 [](auto& tags, auto&) { tags.track = ""; }, "Intro.mp3"},
                      RenderCase{"input_name_padded", "{name:03}",
                                 [](auto&, auto& input) { input.name = "7"; }, "007.mp3"}),
    byLabel);

// Alternatives separated by | are tried left to right and the first with a value wins. Only the
// last may be a literal, which may hold spaces and a colon. A slash in a literal becomes a dash,
// not a folder, and an empty literal drops the folder. A width written after the last alternative
// applies to whichever one was chosen, a literal included. When every alternative is an empty
// field, the last field's default is used.
INSTANTIATE_TEST_SUITE_P(
    Alternatives, Rendering,
    ::testing::Values(
        RenderCase{"first_with_a_value", "{albumartist|artist|Unknown}", none,
                   "Various Artists.mp3"},
        RenderCase{"literal_fills_the_gap", "{genre|Misc}/{title}",
                   [](auto& tags, auto&) { tags.genre = ""; }, "Misc/Intro.mp3"},
        RenderCase{"literal_with_spaces_and_colon", "{year|Live: undated}/{title}",
                   [](auto& tags, auto&) { tags.year = ""; }, "Live: undated/Intro.mp3"},
        RenderCase{"empty_literal_leaves_the_folder_out", "{genre|}/{title}",
                   [](auto& tags, auto&) { tags.genre = ""; }, "Intro.mp3"},
        RenderCase{"literal_slash_adds_no_folder", "{genre|Misc/Other}/{title}",
                   [](auto& tags, auto&) { tags.genre = ""; }, "Misc-Other/Intro.mp3"},
        RenderCase{"width_on_the_chosen_alternative", "{track|disc:02}",
                   [](auto& tags, auto&) { tags.track = ""; }, "01.mp3"},
        RenderCase{"width_on_a_literal", "{track|0:02} {title}",
                   [](auto& tags, auto&) { tags.track = ""; }, "00 Intro.mp3"},
        RenderCase{"folder_or_literal", "{folder|Loose}/{title}",
                   [](auto&, auto& input) { input.folder = ""; }, "Loose/Intro.mp3"},
        RenderCase{"last_field_gives_the_default", "{title|album}",
                   [](auto& tags, auto&) { tags.title = tags.album = ""; }, "Unknown Album.mp3"}),
    byLabel);

// Doubled braces write one brace each, inside and outside fields; a control character typed in the
// template becomes a dash as one in a tag does.
INSTANTIATE_TEST_SUITE_P(
    Literals, Rendering,
    ::testing::Values(RenderCase{"doubled_braces", "{{{title}}} }}x{{", none, "{Intro} }x{.mp3"},
                      RenderCase{"plain_text_and_folders", "Library/{artist} - {title}", none,
                                 "Library/Nadia Ferreira - Intro.mp3"},
                      RenderCase{"control_character_in_the_template", "a\tb/{title}", none,
                                 "a-b/Intro.mp3"}),
    byLabel);

// With every tag empty, artist, albumartist and album fall back to "Unknown" names, while the
// empty file name from "{track:02} {title}" becomes the input's name. Empty folder segments are
// dropped, and a track of "/12" has no number, so it counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Missing, Rendering,
    ::testing::Values(RenderCase{"unknown_names",
                                 "{albumartist}/{artist}/{album}/{track:02} {title}",
                                 [](auto& tags, auto&) { tags = {}; },
                                 "Unknown Artist/Unknown Artist/Unknown Album/03 intro.mp3"},
                      RenderCase{"empty_folder_left_out", "{genre}/{year}/{artist}/{title}",
                                 [](auto& tags, auto&) { tags.genre = tags.year = ""; },
                                 "Nadia Ferreira/Intro.mp3"},
                      RenderCase{"empty_file_name_is_the_input_name", "{genre}",
                                 [](auto& tags, auto&) { tags.genre = ""; }, "03 intro.mp3"},
                      RenderCase{"track_without_number", "{track}",
                                 [](auto& tags, auto&) { tags.track = "/12"; }, "03 intro.mp3"}),
    byLabel);

// Slashes and control characters in values become dashes, so a value can never add a folder.
// Components made only of dots vanish. Leading dots and dashes are stripped, so no name is hidden
// or reads as an option, and trailing dots and spaces go. A title that vanishes gives the input
// name, and an artist folder that vanishes is left out.
INSTANTIATE_TEST_SUITE_P(
    UnsafeValues, Rendering,
    ::testing::Values(RenderCase{"slash_and_controls_in_values", "{artist}/{title}",
                                 [](auto& tags, auto&) {
                                     tags.artist = "AC/DC";
                                     // Each control character becomes one dash, while the
                                     // printable "[31m" between them stays.
                                     tags.title = "Live\nat\x1B[31m\xC2\x9B";
                                 },
                                 "AC-DC/Live-at-[31m-.mp3"},
                      RenderCase{"dotdot_title_never_climbs", "{title}",
                                 [](auto& tags, auto&) { tags.title = ".."; }, "03 intro.mp3"},
                      RenderCase{"dotdot_artist_leaves_no_folder", "{artist}/{title}",
                                 [](auto& tags, auto&) { tags.artist = ".."; }, "Intro.mp3"},
                      RenderCase{"dotdot_slash_title", "{artist}/{title}",
                                 [](auto& tags, auto&) { tags.title = "../../etc"; },
                                 "Nadia Ferreira/etc.mp3"},
                      RenderCase{"hidden_title", "{title}",
                                 [](auto& tags, auto&) { tags.title = ".hidden"; }, "hidden.mp3"},
                      RenderCase{"option_title", "{title}",
                                 [](auto& tags, auto&) { tags.title = "-rf"; }, "rf.mp3"},
                      RenderCase{"option_after_empty_track", "{track}{title}",
                                 [](auto& tags, auto&) {
                                     // With the track empty the title starts the component, so its
                                     // leading dashes are stripped and "help" remains.
                                     tags.track = "";
                                     tags.title = "--help";
                                 },
                                 "help.mp3"},
                      RenderCase{"trailing_dots_and_spaces", "{album}/{title}",
                                 [](auto& tags, auto&) {
                                     // Trailing dots and spaces go from each component: "Vol. 2."
                                     // keeps its inner dot, and "Intro . " becomes "Intro".
                                     tags.album = "Vol. 2.";
                                     tags.title = "Intro . ";
                                 },
                                 "Vol. 2/Intro.mp3"},
                      RenderCase{"hidden_walked_folder", "{folder}/{name}",
                                 [](auto&, auto& input) { input.folder = ".config/-x/.."; },
                                 "config/x/03 intro.mp3"},
                      RenderCase{"bad_utf8_in_a_tag", "{title}",
                                 [](auto& tags, auto&) { tags.title = "caf\xE9"; },
                                 "caf\xEF\xBF\xBD.mp3"}),
    byLabel);

// Values from the walked input keep bytes that are not UTF-8, unlike tag values, which turn them
// into replacement characters. When such a name is too long it is cut byte by byte: 300 such bytes
// leave 251 beside ".mp3".
INSTANTIATE_TEST_SUITE_P(
    FileSystemNames, Rendering,
    ::testing::Values(RenderCase{"latin1_name_and_folder_kept", "{folder}/{name}",
                                 [](auto&, auto& input) {
                                     input.folder = "M\xFCsik/Caf\xE9";
                                     input.name = "caf\xE9 \xFF";
                                 },
                                 "M\xFCsik/Caf\xE9/caf\xE9 \xFF.mp3"},
                      RenderCase{"latin1_name_as_missing_title", "{title}",
                                 [](auto& tags, auto& input) {
                                     tags.title = "";
                                     input.name = "caf\xE9";
                                 },
                                 "caf\xE9.mp3"},
                      RenderCase{"long_latin1_name_cut_by_bytes", "{name}",
                                 [](auto&, auto& input) { input.name = std::string(300, '\xE9'); },
                                 std::string(251, '\xE9') + ".mp3"},
                      RenderCase{"long_name_never_splits_utf8_in_it", "{name}",
                                 [](auto&, auto& input) {
                                     // 253 bytes plus ".mp3" is too long. The 251 bytes of room
                                     // would end inside the two-byte sequence, so the cut stops at
                                     // 250 and the trailing odd byte goes with it.
                                     input.name = std::string(250, 'a') + "\xC3\xA9\xFF";
                                 },
                                 std::string(250, 'a') + ".mp3"}),
    byLabel);

// "03 " and ".mp3" take 7 of 255 bytes, leaving 248, exactly 124 two-byte sequences. With an extra
// "x" only 247 remain, an odd count, so 123 fit and the name is 254 bytes. A folder component is
// cut to 255 bytes on its own.
INSTANTIATE_TEST_SUITE_P(
    LongValues, Rendering,
    ::testing::Values(RenderCase{"title_of_400_bytes", "{track:02} {title}",
                                 [](auto& tags, auto&) { tags.title = repeated(eAcute, 200); },
                                 "03 " + repeated(eAcute, 124) + ".mp3"},
                      RenderCase{
                          "odd_room_leaves_a_byte_unused", "{track:02} {title}",
                          [](auto& tags, auto&) { tags.title = "x" + repeated(eAcute, 200); },
                          "03 x" + repeated(eAcute, 123) + ".mp3"},
                      RenderCase{"long_folder", "{album}/{title}",
                                 [](auto& tags, auto&) { tags.album = std::string(300, 'b'); },
                                 std::string(255, 'b') + "/Intro.mp3"}),
    byLabel);

// Four-byte characters may leave up to three bytes unused when the cut ends on a character
// boundary, hence the range 252 to 255.
TEST(Rendering, LongTitleStaysWithinTheLimitWithTrackAndExtension) {
    codec::TagFields tags = fullTags();
    tags.title = repeated("\xF0\x9F\x8E\xB5", 100); // 400 bytes of four-byte characters
    const std::string path = rendered("{artist}/{track:02} {title}", tags);
    // The length limit is checked on the file name component alone, not on the whole path.
    const std::string name = path.substr(path.find('/') + 1);
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 252u);
    EXPECT_EQ(name.substr(0, 3), "03 ");
    EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
    EXPECT_TRUE(text::isUtf8(name));
}

// The extension gets exactly one dot whether or not the caller's string starts with one.
TEST(Rendering, ExtensionIsTheCallersWithOrWithoutItsDot) {
    EXPECT_EQ(rendered("{title}", fullTags(), walked, "wav"), "Intro.wav");
    EXPECT_EQ(rendered("{title}", fullTags(), walked, ".wav"), "Intro.wav");
}

// The same parsed object renders inputs with different tags and extensions, so render keeps
// nothing from one call to the next.
TEST(Rendering, OneTemplateRendersManyInputs) {
    const auto parsed = NameTemplate::parse("{artist}/{track:02} {title}");
    const auto& compiled = std::get<NameTemplate>(parsed);
    codec::TagFields other = fullTags();
    other.track = "4";
    other.title = "Outro";
    EXPECT_EQ(compiled.render(fullTags(), walked, ".mp3"), "Nadia Ferreira/03 Intro.mp3");
    EXPECT_EQ(compiled.render(other, walked, ".wav"), "Nadia Ferreira/04 Outro.wav");
}

// The list every unknown-field message ends with, so each row checks the full text.
const std::string fields = "; the fields are {artist}, {albumartist}, {album}, {title}, "
                           "{track}, {disc}, {year}, {genre}, {name}, {folder}";

struct RefusalCase {
    const char* label;
    std::string templateText;
    // Column of the character at fault, counted in characters from 1; it is 0 for the empty
    // template.
    std::size_t column;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheColumnAndWhatIsWrong) {
    const auto parsed = NameTemplate::parse(GetParam().templateText);
    ASSERT_TRUE(std::holds_alternative<TemplateRefusal>(parsed));
    const auto& refusal = std::get<TemplateRefusal>(parsed);
    EXPECT_EQ(refusal.column, GetParam().column);
    EXPECT_EQ(refusal.message, GetParam().message);
}

// A field name's column is its first letter, one past the brace. In columns_count_characters the
// two leading two-byte characters count one column each, so "artst" is at column 5, not 7. Names
// match in lower case only, and since only the last alternative may be a literal, "Various" in the
// middle is read as an unknown field.
INSTANTIATE_TEST_SUITE_P(
    Fields, Refusals,
    ::testing::Values(
        RefusalCase{"unknown_field", "{artst}", 2, "unknown field \"artst\" at column 2" + fields},
        RefusalCase{"unknown_field_later", "{artist}/{albm}", 11,
                    "unknown field \"albm\" at column 11" + fields},
        RefusalCase{"columns_count_characters", "\xC3\x9C\xC3\x9C {artst}", 5,
                    "unknown field \"artst\" at column 5" + fields},
        RefusalCase{"field_names_are_lower_case", "{Artist}", 2,
                    "unknown field \"Artist\" at column 2" + fields},
        RefusalCase{"only_the_last_alternative_is_literal", "{albumartist|Various|artist}", 14,
                    "unknown field \"Various\" at column 14" + fields},
        RefusalCase{"field_without_a_name", "{}", 2, "a field without a name at column 2" + fields},
        RefusalCase{"empty_first_alternative", "{|artist}", 2,
                    "a field without a name at column 2" + fields}),
    byLabel);

// The width's value must be 1 to 9, so "00" (zero) and "010" (ten) are refused. The column is the
// first character after the colon, and a width followed by | is refused at the colon itself,
// column 7.
INSTANTIATE_TEST_SUITE_P(
    Widths, Refusals,
    ::testing::Values(
        RefusalCase{"width_not_a_number", "{track:x}", 8,
                    "the width \"x\" at column 8 is not a number from 1 to 9, as in {track:02}"},
        RefusalCase{"width_empty", "{track:}", 8,
                    "the width \"\" at column 8 is not a number from 1 to 9, as in {track:02}"},
        RefusalCase{"width_zero", "{track:00}", 8,
                    "the width \"00\" at column 8 is not a number from 1 to 9, as in {track:02}"},
        RefusalCase{"width_too_wide", "{track:010}", 8,
                    "the width \"010\" at column 8 is not a number from 1 to 9, as in {track:02}"},
        RefusalCase{"width_not_at_the_end", "{track:02|disc}", 7,
                    "the width at column 7 goes at the end of the field, as in {track|disc:02}"}),
    byLabel);

// The column points at what is wrong: the brace of an unclosed field, the stray brace, the first
// of two slashes, the trailing slash, or the start of a "." or ".." component. Path shape is
// refused at parse time, before any tags are seen.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Refusals,
    ::testing::Values(
        RefusalCase{"unclosed", "{artist}/{title", 10,
                    "the field opened at column 10 has no \"}\""},
        RefusalCase{"brace_inside_a_field", "{ti{tle}", 4,
                    "\"{\" at column 4 inside the field opened at column 1; \"{{\" writes a \"{\" "
                    "outside fields"},
        RefusalCase{"stray_closing_brace", "a}b", 2,
                    "\"}\" at column 2 closes no field; \"}}\" writes a \"}\""},
        RefusalCase{"empty", "", 0, "the template is empty"},
        RefusalCase{"absolute", "/music/{title}", 1,
                    "\"/\" at column 1 makes the path absolute; the template names a path below "
                    "the output folder"},
        RefusalCase{"empty_folder", "a//b", 2, "\"//\" at column 2 makes a folder without a name"},
        RefusalCase{"no_file_name", "{artist}/", 9,
                    "\"/\" at column 9 ends the template; the part after the last \"/\" names "
                    "the file"},
        RefusalCase{"climbing", "../{title}", 1,
                    "\"..\" at column 1 would leave the output folder"},
        RefusalCase{"dot_folder", "{artist}/./{title}", 10,
                    "\".\" at column 10 names no file or folder"}),
    byLabel);

} // namespace
