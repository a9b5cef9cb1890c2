// The installer's desktop files for any program folder and data folder: what they name reads
// back, by the Desktop Entry rules, as exactly the converter's path (or the launcher's, which
// names the converter's in a shell word), or the folders are refused with a reason.
//
// The input is the program folder's path, then (after a NUL) the data folder's path below "/".
#include <filesystem>
#include <map>
#include <string>

#include "common/TextConversions.h"
#include "fuzz/FuzzSupport.h"
#include "install/DesktopMenus.h"
#include "tests/support/DesktopEntry.h"

using namespace kestrova;
using fuzz::printable;
using fuzz::require;
using install::DesktopMenus;
namespace fs = std::filesystem;
namespace desktop = test::desktop;

namespace {

// Bytes from 0x80 up are left to the UTF-8 test in nameable.
bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// A folder whose path holds, say, a tab or a stray 0xFF byte must be refused by the installer.
bool nameable(const std::string& path) {
    return text::isUtf8(path) && !hasControlCharacter(path);
}

// A desktop file's keys and values by group; every line is a group header, a blank line or a
// key=value line, and no key appears twice in a group.
std::map<std::string, std::map<std::string, std::string>>
readDesktopFile(const std::string& content, const std::string& what) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::string group;
    require(!content.empty() && content.back() == '\n', what + " does not end with a line end");
    // The final line end is cut off before splitting, and blank lines are skipped anyway.
    const std::string body = content.substr(0, content.size() - 1);
    for (std::string_view line : fuzz::split(body, '\n')) {
        if (line.empty())
            continue;
        if (line.front() == '[') {
            require(line.back() == ']', what + ": a broken group header " + printable(line));
            // "[]" yields an empty group name, and any key line after it is then refused by the
            // check below.
            group = std::string(line.substr(1, line.size() - 2));
            require(!groups.count(group), what + ": the group " + group + " twice");
            // Creates the group even when it gets no keys, so a second header of the same name is
            // caught.
            groups[group];
            continue;
        }
        const std::size_t eq = line.find('=');
        // Key lines before the first header are refused, because group stays empty until a header
        // is read.
        require(eq != std::string_view::npos && !group.empty(),
                what + ": a line that is no key=value line " + printable(line));
        const std::string key(line.substr(0, eq));
        for (const char c : key) {
            // Only A-Z, a-z, 0-9 and '-' are allowed, so a localised key such as Name[de] would be
            // reported.
            require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-',
                    what + ": a key with an odd character " + printable(key));
        }
        require(!groups[group].count(key), what + ": the key " + key + " twice");
        // The value is kept raw; Exec and Icon are unescaped only when they are compared.
        groups[group][key] = std::string(line.substr(eq + 1));
    }
    return groups;
}

void checkExec(const std::string& exec, const std::string& program, const std::string& what) {
    const auto command = desktop::parseExec(exec);
    require(command.has_value(),
            what + ": the Exec value " + printable(exec) + " breaks the Desktop Entry rules");
    // Exactly two words: the program's path, then the %F field code.
    require(command->size() == 2 && (*command)[0] == program && (*command)[1] == "%F",
            what + ": the Exec value " + printable(exec) + " does not read back as " +
                printable(program) + " %F");
}

// A script of ours: "exec <word> "$@"" names the converter.
void checkScript(const std::string& content, const std::string& converter,
                 const std::string& what) {
    const std::vector<std::string_view> lines = fuzz::split(content, '\n');
    // Four lines that end in a line end split into five pieces, the last of them empty.
    require(lines.size() == 5 && lines.back().empty(),
            what + ": " + std::to_string(lines.size() - 1) + " lines instead of 4");
    // The third line must be the marker comment.
    require(lines[2] == std::string("# ") + DesktopMenus::marker, what + ": the marker is missing");
    const std::string_view exec = lines[3];
    const std::string_view tail = " \"$@\"";
    // Needs the "exec " prefix, the quoted "$@" tail and at least one byte between them.
    require(exec.rfind("exec ", 0) == 0 && exec.size() > 5 + tail.size() &&
                exec.substr(exec.size() - tail.size()) == tail,
            what + ": the exec line is " + printable(exec));
    const auto word = desktop::unquoteShellWord(exec.substr(5, exec.size() - 5 - tail.size()));
    require(word == converter, what + ": the shell word " + printable(exec) +
                                   " does not read back as " + printable(converter));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    const std::size_t nul = input.find('\0');
    const std::string programFolder(input.substr(0, nul));
    // Without a NUL, the whole input is the program folder and a fixed data folder is used; the
    // "/" prefix makes any given data folder absolute.
    const std::string dataHome = nul == std::string_view::npos
                                     ? "/home/user/.local/share"
                                     : "/" + std::string(input.substr(nul + 1));
    const DesktopMenus menus(dataHome, programFolder);

    const std::string converter = (fs::path(programFolder) / DesktopMenus::converterName).string();
    const std::string launcher =
        (fs::path(dataHome) / DesktopMenus::launcherFolder / DesktopMenus::launcherName).string();
    // A '%' in the converter's path would clash with Exec field codes, so the desktop files are
    // expected to name the launcher instead; a program folder "/opt/50%" takes this path.
    const bool viaLauncher = converter.find('%') != std::string::npos;
    // When the launcher is used, its own path must be free of '%' and nameable too.
    const bool canBeNamed =
        fs::path(programFolder).is_absolute() && nameable(programFolder) &&
        (!viaLauncher || (launcher.find('%') == std::string::npos && nameable(launcher)));
    const std::string what =
        "program folder " + printable(programFolder) + ", data folder " + printable(dataHome);
    const std::string refusal = menus.refusal();
    if (!canBeNamed) {
        // An empty refusal counts as accepting the folders.
        require(!refusal.empty(), "no reason to refuse the " + what);
        return 0;
    }
    require(refusal.empty(), "the " + what + " is refused: " + refusal);

    // Every desktop file's Exec must read back as this one path.
    const std::string program = viaLauncher ? launcher : converter;
    const std::string icon = (fs::path(programFolder) / DesktopMenus::iconName).string();
    bool launcherWritten = false;
    for (const DesktopMenus::MenuFile& file : menus.files()) {
        const std::string name = file.path.filename().string();
        const std::string where = what + ", " + file.path.string();
        require(text::isUtf8(file.content), where + ": not UTF-8");
        if (file.path == fs::path(launcher)) {
            launcherWritten = true;
            checkScript(file.content, converter, where);
        } else if (file.path.parent_path().filename() == "scripts") {
            checkScript(file.content, converter, where);
        } else {
            const auto groups = readDesktopFile(file.content, where);
            require(!groups.empty(), where + ": no group");
            const auto& entries =
                groups.count("Desktop Entry") ? groups.at("Desktop Entry") : groups.begin()->second;
            // Exec is looked for in the "Desktop Action convert" group when there is one, else in
            // the main group.
            const auto& action = groups.count("Desktop Action convert")
                                     ? groups.at("Desktop Action convert")
                                     : entries;
            require(action.count("Exec") == 1, where + ": no Exec line");
            checkExec(action.at("Exec"), program, where);
            const auto& iconGroup = action.count("Icon") ? action : entries;
            // A file without an Icon key passes; one that has it must unescape to the program
            // folder's icon path.
            if (iconGroup.count("Icon")) {
                require(desktop::unescapeValue(iconGroup.at("Icon")) == icon,
                        where + ": the Icon value " + printable(iconGroup.at("Icon")) +
                            " does not read back as " + printable(icon));
            }
        }
    }
    // The launcher must be written exactly when the desktop files name it.
    require(launcherWritten == viaLauncher, "the launcher is " +
                                                std::string(launcherWritten ? "" : "not ") +
                                                "written for the " + what);
    return 0;
}
