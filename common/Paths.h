#pragma once

#include <string>
#include <string_view>

// The system's path rules, written once for the native separator. They differ on purpose from
// std::filesystem's stem() and extension(): the extension is whatever follows the last dot of
// the last component, so ".hidden" has the base name "" and the extension "hidden", and "a."
// has the base name "a" and no extension.
namespace kestrova::paths {

inline constexpr char separator = '/';

// The last component: everything after the last separator.
std::string_view fileName(std::string_view path);

// The path without its last component and the separator before it; a file directly in the
// root gives the root with its separator ("/"). A path without a separator has no folder ("").
std::string parentFolder(std::string_view path);

// The last component without its last dot and what follows it.
std::string baseName(std::string_view path);

// What follows the last dot of the last component, without the dot; empty when there is none.
std::string extension(std::string_view path);

// The folder, a separator unless the folder already ends with one, then the name. An empty
// folder gives the separator followed by the name.
std::string join(std::string_view folder, std::string_view name);

// ASCII lower case, for comparing extensions.
std::string lowerAscii(std::string_view text);

} // namespace kestrova::paths

namespace kestrova::paths {
// True when the path names something that exists and is not a folder.
bool fileExists(const std::string& path);
} // namespace kestrova::paths

namespace kestrova::paths {
// The user's home folder: $HOME when it is an absolute path, else the home the password
// database gives the user; "" when neither is known.
std::string homeFolder();
// A per-user base folder by the desktop's base-directory rules: the environment variable's
// value when it is an absolute path, else `underHome` inside the home folder; "" when there is
// no home folder either.
std::string userFolder(const char* variable, std::string_view underHome);
} // namespace kestrova::paths
