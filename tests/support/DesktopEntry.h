#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Desktop files read back as the desktop reads them, written from the Desktop Entry rules and
// independently of the code that writes them. Strict: whatever the rules leave undefined is
// refused (nullopt), so a writer that relies on one reader's leniency is caught.
namespace kestrova::test::desktop {

// A string value with its escapes undone: \s, \n, \t, \r and \\. Any other escape, or a
// backslash at the end, is refused.
inline std::optional<std::string> unescapeValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return text;
}

// The characters that an argument of an Exec line may hold only inside quotes.
inline bool reservedInExec(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// The field codes of an Exec line, the deprecated ones included.
inline bool fieldCode(char c) {
    return std::string_view("fFuUickdDnNvm").find(c) != std::string_view::npos;
}

// An Exec value as a launcher reads it: the string escapes undone first, then the command line
// split into arguments at blanks. An argument is either quoted whole, "...", inside which only
// \", \`, \$ and \\ are escapes (and no percent sign: a field code there is undefined), or plain,
// without reserved characters, where "%%" stands for a percent sign and a field code (kept as
// written, "%F") stands alone.
inline std::optional<std::vector<std::string>> parseExec(std::string_view value) {
    const std::optional<std::string> unescaped = unescapeValue(value);
    if (!unescaped)
        return std::nullopt;
    const std::string& text = *unescaped;
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (text[i] == '"') {
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 == text.size() ||
                        std::string_view("\"`$\\").find(text[i + 1]) == std::string_view::npos)
                        return std::nullopt;
                    argument += text[++i];
                } else if (c == '`' || c == '$' || c == '%') {
                    return std::nullopt;
                } else {
                    argument += c;
                }
            }
            if (!closed || (i < text.size() && text[i] != ' '))
                return std::nullopt;
        } else {
            for (; i < text.size() && text[i] != ' '; ++i) {
                const char c = text[i];
                if (c != '%') {
                    if (reservedInExec(c))
                        return std::nullopt;
                    argument += c;
                    continue;
                }
                if (i + 1 == text.size())
                    return std::nullopt;
                const char code = text[++i];
                if (code == '%') {
                    argument += '%';
                } else if (fieldCode(code) && argument.empty() &&
                           (i + 1 == text.size() || text[i + 1] == ' ')) {
                    argument = {'%', code};
                } else {
                    return std::nullopt;
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// A word of the POSIX shell made of single-quoted pieces joined by \' (as in 'it'\''s'), the
// one form that leaves every other character as it is.
inline std::optional<std::string> unquoteShellWord(std::string_view word) {
    if (word.empty())
        return std::nullopt;
    std::string text;
    std::size_t i = 0;
    while (i < word.size()) {
        if (word[i] == '\'') {
            const std::size_t close = word.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            text += word.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '\'') {
            text += '\'';
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace kestrova::test::desktop
