/*
 * Splits and builds paths by plain string search for the separator, without touching the disk, and
 * asks the system only whether a file exists and where the user's folders are. baseName and
 * extension both search fileName's result, so a dot in a folder name ("dir.d/file") is never taken
 * for an extension's.
 */
#include "common/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kestrova::paths {

std::string_view fileName(std::string_view path) {
    // A path ending in a separator gives an empty name: "a/b/" gives "".
    const auto slash = path.rfind(separator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(std::string_view path) {
    const auto slash = path.rfind(separator);
    if (slash == std::string_view::npos)
        return {};
    // Without this case "/a" would give the empty folder rather than the root.
    if (slash == 0)
        return std::string(1, separator);
    return std::string(path.substr(0, slash));
}

std::string baseName(std::string_view path) {
    const std::string_view name = fileName(path);
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string extension(std::string_view path) {
    const std::string_view name = fileName(path);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string join(std::string_view folder, std::string_view name) {
    std::string result(folder);
    // An empty folder gets the separator too, so "" and "x" give "/x", while "/" and "x" also give
    // "/x", with no doubled separator.
    if (result.empty() || result.back() != separator)
        result += separator;
    result += name;
    return result;
}

std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Only the 26 ASCII capitals change; every other byte, those of UTF-8 sequences included,
        // stays as it is.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

} // namespace kestrova::paths

#include <filesystem>
#include <system_error>

namespace kestrova::paths {
bool fileExists(const std::string& path) {
    // The error-code overload keeps a missing or unreadable path from throwing: any error counts
    // as no file. status follows links, so a link to a file counts as a file.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
} // namespace kestrova::paths

namespace kestrova::paths {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == separator)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry && entry->pw_dir && entry->pw_dir[0] == separator)
        return entry->pw_dir;
    return {};
}

std::string userFolder(const char* variable, std::string_view underHome) {
    if (const char* value = std::getenv(variable); value && value[0] == separator)
        return value;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : join(home, underHome);
}

} // namespace kestrova::paths
