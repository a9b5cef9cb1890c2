/*
 * Builds, writes and deletes the per-user files that put a convert menu into file managers for
 * MPEG audio and WAV files. refusal() decides whether install() writes anything, and files()
 * builds every MenuFile from execLine(), escapeValue() and the content builders below. install()
 * writes each file with writeAtomically() only when its place is empty or already holds a marked
 * file. remove() deletes only marked files. Both end in refreshDatabase(), which runs
 * update-desktop-database and keeps the outcome in refresh_ for lastRefresh().
 */
#include "install/DesktopMenus.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Paths.h"
#include "common/TextConversions.h"

// Passed to posix_spawnp so the database tool runs with this process's environment.
extern char** environ;

namespace kestrova::install {

namespace fs = std::filesystem;

namespace {

// The MIME types of .mp3, .mp2, .mp1, .mpg and .wav, with the aliases older databases use.
constexpr const char* mimeTypes = "audio/mpeg;audio/x-mpeg;audio/mp3;audio/x-mp3;audio/mp2;"
                                  "audio/x-mp2;audio/x-mp1;audio/x-wav;audio/wav;audio/vnd.wave;"
                                  "video/mpeg;";

// Mode 0644: the owner reads and writes, everyone else reads.
constexpr fs::perms readable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
// Mode 0755: the read bits plus execute for all, for scripts and for service menus that must be
// executable.
constexpr fs::perms executable =
    readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Flags bytes 0x00 to 0x1F and DEL, tab among them; bytes from 0x80 up pass, so multibyte UTF-8 is
// never flagged.
bool hasControlCharacter(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool writeAtomically(const fs::path& target, const std::string& content, fs::perms mode) {
    // A hidden sibling such as ".kestrova-convert.desktop.XXXXXX" keeps the temporary file on the
    // target's filesystem, where rename() replaces the target in one step.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    // mkstemp rewrites the X's in place, so it needs a writable NUL-terminated buffer, not the
    // string's own storage.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file as 0600; the perms values are the POSIX mode bits, so the cast
    // gives e.g. 0755 directly.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    std::size_t written = 0;
    // Repeats short writes until every byte is out; EINTR retries, and a zero-byte write counts as
    // failure so the loop cannot spin.
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    // close() runs even after a failed write, and its own error also fails the write, since it can
    // report delayed write errors.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(name.data(), target.c_str()) == 0;
    // Any failure after mkstemp deletes the temporary file; after a successful rename that name no
    // longer exists.
    if (!ok)
        ::unlink(name.data());
    return ok;
}

} // namespace

DesktopMenus::DesktopMenus(fs::path dataHome, fs::path programFolder)
    : dataHome_(std::move(dataHome)), programFolder_(std::move(programFolder)) {}

fs::path DesktopMenus::dataHomeFromEnvironment() {
    return paths::userFolder("XDG_DATA_HOME", ".local/share");
}

fs::path DesktopMenus::converterPath() const {
    return programFolder_ / converterName;
}

fs::path DesktopMenus::launcherPath() const {
    return dataHome_ / launcherFolder / launcherName;
}

// E.g. a program folder "/opt/50%" needs the launcher; any other path is named directly in the
// entries.
bool DesktopMenus::needsLauncher() const {
    return converterPath().string().find('%') != std::string::npos;
}

// Trace: "/opt/a$b" gives "\"/opt/a\\$b\"", and "50%" gives "\"50%%\"". The result still passes
// through escapeValue(), which doubles each backslash again.
std::string DesktopMenus::quoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A literal percent sign would otherwise start a field code.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// Only backslash, newline, tab and carriage return are escaped; other bytes, quotes and semicolons
// included, pass unchanged.
std::string DesktopMenus::escapeValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    // A leading blank would be taken for padding around the '='.
    if (!escaped.empty() && escaped.front() == ' ')
        escaped.replace(0, 1, "\\s");
    return escaped;
}

// Each single quote closes the word, adds an escaped quote and reopens it: "it's" gives 'it'\''s'.
std::string DesktopMenus::shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// E.g. "/opt/k/arvelle" gives the value "\"/opt/k/arvelle\" %F", where %F becomes the selected
// files as separate arguments.
std::string DesktopMenus::execLine() const {
    const fs::path program = needsLauncher() ? launcherPath() : converterPath();
    return escapeValue(quoteExecArgument(program.string()) + " %F");
}

// Checks run in order and the first failing one is the answer; the data folder is checked only
// when a launcher is needed.
std::string DesktopMenus::refusal() const {
    if (dataHome_.empty())
        return "the folder for the desktop's files is unknown: neither XDG_DATA_HOME nor HOME "
               "names an absolute path";
    // Desktop files are UTF-8 text, one value a line; a path that is not cannot be named there.
    const auto unnameable = [](const std::string& what, const std::string& path) -> std::string {
        if (!text::isUtf8(path))
            return what + " is not UTF-8 text, and desktop files hold nothing else";
        if (hasControlCharacter(path))
            return what + " holds a control character, which no line of a desktop file can";
        return {};
    };
    if (!programFolder_.is_absolute())
        return "the program folder " + programFolder_.string() + " is not an absolute path";
    if (std::string why = unnameable("the program folder's path", programFolder_.string());
        !why.empty())
        return why;
    if (!needsLauncher())
        return {};
    // The converter's path has a percent sign: the entries name the launcher instead.
    const std::string launcher = launcherPath().string();
    // The launcher sits under the data folder, so a percent sign there leaves no path the Exec
    // line could name.
    if (launcher.find('%') != std::string::npos)
        return "both the program folder's path and the data folder's hold a percent sign, "
               "which no Exec line of a desktop file can name";
    return unnameable("the data folder's path", launcher);
}

namespace {

// What each file says. `exec` and `icon` are escaped desktop-file values; `mark` is the marker
// line that tells our files from a user's own.

// A script that starts the converter with its arguments. The path is one single-quoted shell
// word, so no character of it is interpreted.
std::string startScript(const std::string& why, const fs::path& converter,
                        const std::string& mark) {
    // The marker line starts with "# " so the shell skips it, and carriesMarker() accepts that
    // form; exec replaces the shell and "$@" passes each argument unchanged.
    return "#!/bin/sh\n# " + why + "\n# " + mark + "exec " +
           DesktopMenus::shellQuote(converter.string()) + " \"$@\"\n";
}

std::string applicationEntry(const std::string& exec, const std::string& icon,
                             const std::string& mark) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.4\n"
                       "Name=") +
           DesktopMenus::menuName +
           "\n"
           "GenericName=Audio Converter\n"
           "Comment=Convert MP3 and other MPEG audio to WAV, and WAV to MP3\n"
           "Exec=" +
           exec + "\nIcon=" + icon +
           "\n"
           "Terminal=false\n"
           // Offered for the file types only, not as an application to start.
           "NoDisplay=true\n"
           "MimeType=" +
           mimeTypes + "\n" + mark;
}

std::string serviceMenu(const std::string& exec, const std::string& icon, const std::string& mark) {
    // The marker goes into the [Desktop Entry] group; the extra newline after it leaves a blank
    // line before the action group.
    return std::string("[Desktop Entry]\n"
                       "Type=Service\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=") +
           mimeTypes +
           "\n"
           "Actions=convert;\n"
           "X-KDE-Priority=TopLevel\n" +
           mark +
           "\n"
           "[Desktop Action convert]\n"
           "Name=" +
           DesktopMenus::menuName + "\nIcon=" + icon + "\nExec=" + exec + "\n";
}

std::string nemoAction(const std::string& exec, const std::string& mark) {
    return std::string("[Nemo Action]\n"
                       "Active=true\n"
                       "Name=") +
           DesktopMenus::menuName +
           "\n"
           "Comment=Convert the selected files\n"
           "Exec=" +
           exec +
           "\n"
           "Selection=notnone\n"
           "Extensions=mp3;mp2;mp1;mpg;wav;\n" +
           mark;
}

} // namespace

// Icon is a plain string value, so it gets only the value escapes, not the Exec quoting.
std::vector<DesktopMenus::MenuFile> DesktopMenus::files() const {
    const std::string exec = execLine();
    const std::string icon = escapeValue((programFolder_ / iconName).string());
    const std::string mark = std::string(marker) + "\n";

    std::vector<MenuFile> result;
    // Written first: the entries name it.
    if (needsLauncher())
        result.push_back(
            {launcherPath(),
             startScript("Starts the converter, whose path the desktop entries cannot name.",
                         converterPath(), mark),
             executable});
    result.push_back({dataHome_ / "applications" / "kestrova-convert.desktop",
                      applicationEntry(exec, icon, mark), readable});
    // File managers of the KDE desktop run service menus from the user's folder only when
    // they are executable.
    result.push_back({dataHome_ / "kio" / "servicemenus" / "kestrova-convert.desktop",
                      serviceMenu(exec, icon, mark), executable});
    // The script names the converter through shellQuote(), which copes with a percent sign, so it
    // never needs the launcher.
    result.push_back(
        {dataHome_ / "nautilus" / "scripts" / menuName,
         startScript("Starts the converter with the selected files.", converterPath(), mark),
         executable});
    result.push_back({dataHome_ / "nemo" / "actions" / "kestrova-convert.nemo_action",
                      nemoAction(exec, mark), readable});
    return result;
}

// symlink_status does not follow links, so a link or an unreadable path gives false; a line must
// equal the marker exactly, and a CRLF line ending does not.
bool DesktopMenus::carriesMarker(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return false;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line == marker || line == std::string("# ") + marker)
            return true;
    }
    return false;
}

bool DesktopMenus::install() {
    if (!refusal().empty())
        return false;
    std::error_code probe;
    const bool launcherPresent =
        fs::symlink_status(launcherPath(), probe).type() != fs::file_type::not_found;
    // A foreign file at the launcher's place stops install() before anything is written, and
    // refreshDatabase() is not run.
    if (needsLauncher() && launcherPresent && !carriesMarker(launcherPath()))
        return false; // the entries would start a file that is not ours
    if (!needsLauncher() && carriesMarker(launcherPath()))
        fs::remove(launcherPath(), probe); // left by an install from another folder
    bool ok = true;
    for (const MenuFile& file : files()) {
        std::error_code ec;
        const bool present = fs::symlink_status(file.path, ec).type() != fs::file_type::not_found;
        // A user's file in our place is skipped without failing the install.
        if (present && !carriesMarker(file.path))
            continue;
        // One error_code serves both steps: a folder that cannot be made fails this file without
        // trying the write.
        fs::create_directories(file.path.parent_path(), ec);
        if (ec || !writeAtomically(file.path, file.content, file.mode))
            ok = false;
    }
    refreshDatabase();
    return ok;
}

// Uses files() for the current program folder, so only the paths of the current setup and the
// launcher are tried.
void DesktopMenus::remove() {
    if (dataHome_.empty())
        return;
    const auto removeIfOurs = [](const fs::path& file) {
        if (carriesMarker(file)) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    };
    for (const MenuFile& file : files())
        removeIfOurs(file.path);
    // The launcher of an install from another folder, too.
    removeIfOurs(launcherPath());
    std::error_code ec;
    // fs::remove fails with an error code on a folder that is not empty, so the folder stays while
    // anything else is in it.
    fs::remove(launcherPath().parent_path(), ec); // only when empty
    refreshDatabase();
}

void DesktopMenus::refreshDatabase() {
    const fs::path applications = dataHome_ / "applications";
    std::error_code ec;
    // Without the applications folder there is nothing to index, so the tool is not started.
    if (!fs::is_directory(applications, ec)) {
        refresh_ = Refresh::NotRun;
        return;
    }
    // Started directly with its arguments: no shell ever sees the folder's name.
    std::string tool = "update-desktop-database";
    std::string quiet = "-q";
    std::string folder = applications.string();
    // posix_spawnp takes non-const char*, hence the writable strings behind each argument.
    char* argv[] = {tool.data(), quiet.data(), folder.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, tool.c_str(), nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        // ENOENT from the PATH search means the tool is not installed; any other spawn error is a
        // failure.
        refresh_ = spawned == ENOENT ? Refresh::ToolMissing : Refresh::Failed;
        return;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A nonzero exit or death by a signal counts as Failed.
    refresh_ = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Refresh::Ran : Refresh::Failed;
}

} // namespace kestrova::install
