#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/TagCarrier.h"
#include "codec/TagFields.h"

// An output's path built from a template, the input's tags and the input's own name, relative
// to the output folder. Nothing here touches the file system.
//
// The template's rules:
// - Fields in braces: {artist}, {albumartist} (the album artist, else the artist), {album},
//   {title}, {track}, {disc}, {year}, {genre}, and from the input {name} (its file name
//   without extension) and {folder} (its folder below the folder named on the command line,
//   as -r mirrors it; nothing for a file named directly). Names are lower case.
// - {track} and {disc} give the number before a "/" ("3/12" gives "3").
// - A width zero-pads a value made only of digits: {track:02} and {track:2} give "03"; other
//   values stay as they are, and a longer one is never cut. It is 1 to 9 and goes at the end
//   of the field, after the last alternative; a ":" followed by digits there is always a width.
// - Alternatives fill a gap, the first with a value winning: {albumartist|artist|Unknown}.
//   Every alternative but the last must be a field; the last one is a field when it names
//   one and otherwise literal text, which may be empty ({genre|} renders nothing). A field on
//   its own must name a field, so a typo is refused rather than written into every name.
// - A field without a value and without a literal alternative gives "Unknown Artist" for
//   {artist} and {albumartist}, "Unknown Album" for {album}, the input's name for {title},
//   and nothing for the others; with several field alternatives, the last one's.
// - "{{" is a literal "{", "}}" a literal "}". "/" separates folders.
// - The extension is not part of the template: the output format's own is added.
// - Refused: an empty template, one that starts with "/", an empty folder ("a//b", a "/" at
//   the end), "." or ".." as a folder, an unknown field, a brace left open or never opened,
//   a bad width.
//
// Tag values lose the blanks around them; a value of blanks alone counts as missing.
// Values never add folders: "/" and control characters in tags and literal alternatives
// become "-" ({folder} alone brings its own folders). Each component of the path then keeps
// the rules of SafeNames.h. A folder left empty (a missing {genre}, or {folder} of a file
// named directly) is left out; a file name left empty becomes the input's name.
namespace kestrova::naming {

// What an output's name is built from besides the input's tags.
struct InputFacts {
    // The input's file name without its extension, bytes as the file system gave them.
    std::string name;
    // The input's folder below the folder named on the command line ("Artist/Album"), as -r
    // mirrors it; "" for a file named directly.
    std::string folder;
};

// Why a template is refused. `column` counts characters from 1 (0: the template as a whole);
// the message names it and reads after the option's name ("--name: unknown field ...").
struct TemplateRefusal {
    std::size_t column = 0;
    std::string message;
    bool operator==(const TemplateRefusal&) const = default;
};

enum class Field { Artist, AlbumArtist, Album, Title, Track, Disc, Year, Genre, Name, Folder };

class NameTemplate {
public:
    // The compiled template, or why it is refused; a refusal comes before anything is
    // converted, so a run never stops halfway on its own template.
    static std::variant<NameTemplate, TemplateRefusal> parse(std::string_view text);

    // The output's path relative to the output folder, ending in `extension` ("mp3" or
    // ".mp3"). Never absolute, never climbing, each component within the file system's limit.
    std::string render(const codec::TagFields& tags, const InputFacts& input,
                       std::string_view extension) const;

    // One piece of the template: literal text, a folder separator, or a field.
    struct Part {
        enum class Kind { Text, Separator, Field } kind = Kind::Text;
        std::string text;                    // Text: already cleaned
        std::vector<Field> fields;           // Field: its field alternatives, in order
        std::optional<std::string> fallback; // Field: the literal last alternative, cleaned
        std::size_t width = 0;               // Field: 0 for none
    };

private:
    explicit NameTemplate(std::vector<Part> parts) : parts_(std::move(parts)) {}
    std::vector<Part> parts_;
};

// The output's path below `base` ("" for a relative one) for the input at `inputPath`, named
// from the tags read through `tags` (none: as if the input had none) and from its own name and
// `folder` (InputFacts); what cannot be read is added to `warnings`, and the name does without.
std::string namedPath(const NameTemplate& name, const std::string& base,
                      const std::string& inputPath, const std::string& folder,
                      std::string_view extension, codec::TagCarrier* tags,
                      std::vector<std::string>& warnings);

} // namespace kestrova::naming
