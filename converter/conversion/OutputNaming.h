#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/TagCarrier.h"
#include "shared/conversion/FileConversion.h"
#include "shared/naming/NameTemplate.h"

// The window's outputs named from a template (NameTemplate.h): each item's path below the output
// folder, or below its own folder when outputs go next to the originals. A window item has no
// folder of its own below a walked one, so {folder} is always "".
namespace kestrova::conversion {

// The template, or why it is refused, in words for the window ("unknown field ... at column 2").
std::variant<naming::NameTemplate, std::string> parseNameTemplate(const std::string& text);

// The item's output path relative to its output folder, from the item's tags when there is a
// carrier (none: as if the item had no tags).
std::string namedOutput(const naming::NameTemplate& name, const std::string& inputPath,
                        codec::TagCarrier* tags);

// Every item's output path, in list order, with the outputs that meet numbered in that order
// ("X", "X (2)", ...).
std::vector<std::string> namedOutputs(const naming::NameTemplate& name,
                                      const std::vector<std::string>& inputPaths,
                                      const OutputPlace& place, codec::TagCarrier* tags);

// Makes the folders an output's path goes through (the user's umask applies); a Failure naming
// the folder when the system refuses.
void makeOutputFolders(const std::string& outputPath);

} // namespace kestrova::conversion
