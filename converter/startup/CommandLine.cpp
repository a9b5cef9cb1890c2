#include "converter/startup/CommandLine.h"

#include <filesystem>

namespace kestrova::startup {

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> names;
    std::string piece;
    bool inQuotes = false;
    auto endPiece = [&] {
        if (!piece.empty())
            names.push_back(std::move(piece));
        piece.clear();
    };
    for (const char c : commandLine) {
        if (c == '"')
            inQuotes = !inQuotes;
        const bool taken = c != '"' && (inQuotes || (c != ' ' && c != '\t'));
        if (taken)
            piece += c;
        else
            endPiece();
    }
    endPiece();
    return names;
}

std::vector<std::string> fileNamesFromArguments(int argc, const char* const* argv) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !*argv[i])
            continue;
        // The list holds full paths: a name relative to the folder the program was started in
        // would otherwise send its output to the root.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(argv[i], ec);
        names.push_back(ec ? std::string(argv[i]) : absolute.lexically_normal().string());
    }
    return names;
}

} // namespace kestrova::startup
