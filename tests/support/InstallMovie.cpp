/*
 * Creates the program folder, then recursively copies KESTROVA_MOVIE_DIR into it, overwriting
 * existing files.
 */
#include "tests/support/InstallMovie.h"

namespace kestrova::test {

void installMovie(const std::filesystem::path& programFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(programFolder);
    fs::copy(KESTROVA_MOVIE_DIR, programFolder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

} // namespace kestrova::test
