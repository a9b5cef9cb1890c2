#pragma once

#include <filesystem>

namespace kestrova::test {

// Puts the whole movie, as the build assembles it, into a program folder: the root document as
// mp3towav.swf, the skin, and the folders of parts the root imports by relative path.
void installMovie(const std::filesystem::path& programFolder);

} // namespace kestrova::test
