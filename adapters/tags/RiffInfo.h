#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The INFO list of a RIFF file (the content of its "LIST" chunk): four-letter field ids
// ("INAM", "IART", ...), each with a text.
namespace kestrova::tags {

struct InfoField {
    std::string id;
    std::string text; // UTF-8
};

struct InfoList {
    std::vector<InfoField> fields;
    std::optional<std::string> damage; // why the reading stopped early, for the user
};

// Reads a list from "INFO" on (anything else gives no fields). Nothing says how INFO text is
// encoded: it is taken as UTF-8 where it is valid UTF-8, else as Latin-1, which every byte is.
// A text ends at its first NUL. A field whose size runs past the list ends the reading.
InfoList parseInfo(std::string_view list);

// "INFO" and the fields in order, each text in UTF-8 (what readers that cannot tell take it for)
// with its NUL, padded to an even size; empty texts are left out, and nothing at all is left
// when no field has one. Long texts are written whole.
std::vector<std::uint8_t> renderInfo(const std::vector<InfoField>& fields);

// The text as UTF-8: itself when it is valid UTF-8, else read as Latin-1.
std::string utf8OrLatin1(std::string_view text);

} // namespace kestrova::tags
