#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::startup {

// Splits one command-line text into file names. Blanks and tabs separate names outside
// double quotes and belong to the name inside them; a quote never appears in a name and
// itself ends the name before it; empty names are dropped; an unclosed quote runs to the end.
// There is no escape character.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The arguments as the operating system delivered them, already split: every non-empty one is
// a file name, in order, made absolute against the current folder.
std::vector<std::string> fileNamesFromArguments(int argc, const char* const* argv);

} // namespace kestrova::startup
