#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One run's outputs with no two on one file. The inputs come in the walk's order, which is the
// same on every run, and the first input to reach a name keeps it; each later one is numbered
// ("01 Intro (2).mp3", "01 Intro (3).mp3"), so a rerun maps every input to the output it had.
//
// Names compare as Linux compares them, byte for byte, with one exception the batch makes:
// names that differ only in the letter case of their extension are one output, because the
// batch takes an existing "03 Intro.WAV" for "03 Intro.wav" (a run in place must never convert
// its own outputs back). "Intro" and "intro" are two files and stay two names.
namespace kestrova::naming {

// The path each input writes, at the same places as `outputs`, which holds each input's own
// output path (rendered from a template, or its plain name: relative or whole paths alike).
// A numbered name takes the first number that is nobody's: neither another input's own name
// nor a number given before. An output whose name is a folder another output goes into is
// numbered too, since the file and the folder cannot both be made.
std::vector<std::string> numberClashes(const std::vector<std::string>& outputs);

// The path as the batch tells outputs apart: byte for byte but for the extension's letter case.
std::string clashKey(std::string_view path);

// `path` with " (n)" before the extension of its last component, the name before it shortened
// on a character boundary where the whole would pass the file system's limit. The name's bytes
// are otherwise kept as they are.
std::string numbered(std::string_view path, unsigned n);

// The path `numbered` would have made `path` of ("a (2).wav" of "a.wav"); nothing when `path`
// carries no number. A name shortened for its number is not told.
std::optional<std::string> unnumbered(std::string_view path);

} // namespace kestrova::naming
