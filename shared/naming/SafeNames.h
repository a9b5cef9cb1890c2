#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The rules every component of an output's path keeps, whatever it was built from: no name
// that climbs (".."), hides (".x") or reads as an option ("-rf"), none that ends in a space or
// a dot, none longer than the file system takes, none empty.
//
// Text from tags is UTF-8 by contract. Names from the file system are bytes: they are kept as
// they are, and shortening one never splits a well-formed UTF-8 sequence in it.
namespace kestrova::naming {

// The longest component the file systems take, in bytes.
inline constexpr std::size_t componentLimit = 255;

// "/" and the control characters (C0, DEL, and C1 as UTF-8) become "-": text put into a name
// never adds a folder and never carries a line break or a terminal's escape. Other bytes stay.
std::string withoutControls(std::string_view text);

// A tag's value made fit for a name: bytes that are not UTF-8 become U+FFFD (so every cut
// lands between characters), then as withoutControls.
std::string cleanTagText(std::string_view text);

// The component without its leading dots, dashes and spaces and without its trailing spaces
// and dots; "" when nothing is left. Taking the leading run away (rather than replacing it)
// keeps real titles readable ("...Baby" becomes "Baby") and can never leave "." or "..".
std::string tidyComponent(std::string_view component);

// The longest start of `text` of at most `limit` bytes that ends between characters: a
// well-formed UTF-8 sequence is never split, any other byte counts on its own.
std::string_view cutAtBoundary(std::string_view text, std::size_t limit);

// A folder's name: tidied and shortened to the limit; "" when nothing is left, for the caller
// to leave the folder out.
std::string safeFolderName(std::string_view name);

// A file's name: `stem` tidied (else `fallback` tidied, else "_"), then `suffix` and
// `extension` (with its dot) after it, the stem shortened at its end so that the whole fits
// the limit. Cutting at the end keeps a leading track number, the suffix and the extension.
std::string safeFileName(std::string_view stem, std::string_view fallback,
                         std::string_view extension, std::string_view suffix = {});

} // namespace kestrova::naming
