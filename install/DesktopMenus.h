#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::install {

// The per-user files through which the desktop's file managers offer "Convert to ...." on
// MPEG audio and WAV files: a desktop entry for the five types, a KDE service menu, a Nautilus
// script and a Nemo action, all under the user's data folder. Every file carries our marker;
// removal takes only marked files, so a user's own file of the same name is never touched.
//
// A percent sign in the converter's path has no form in an Exec line that every file manager
// accepts (GLib refuses the escaped one), so the entries then start a small launcher of ours,
// kept in the data folder, which starts the converter.
class DesktopMenus {
public:
    struct MenuFile {
        std::filesystem::path path;
        std::string content;
        std::filesystem::perms mode;
    };
    enum class Refresh { NotRun, Ran, ToolMissing, Failed };

    static constexpr const char* marker = "X-Kestrova-Installed-By=install";
    static constexpr const char* menuName = "Convert to ....";
    static constexpr const char* converterName = "arvelle";
    static constexpr const char* iconName = "icon.png";
    static constexpr const char* launcherFolder = "kestrova";
    static constexpr const char* launcherName = "start-arvelle";

    // `dataHome` empty means unknown: nothing can be written there.
    DesktopMenus(std::filesystem::path dataHome, std::filesystem::path programFolder);

    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty when neither is
    // known.
    static std::filesystem::path dataHomeFromEnvironment();

    // Writes (or rewrites) our files and refreshes the desktop's database. False when one of
    // them could not be written; a user's file in our place is left as it is.
    bool install();
    // Removes our marked files and refreshes the desktop's database.
    void remove();

    // Why install() would write nothing, for the user: the data folder is unknown, or the
    // entries could not name the converter in that folder. "" when it would write the files.
    std::string refusal() const;
    // The files install() writes: the entries, and the launcher when they need one.
    std::vector<MenuFile> files() const;
    // A regular file (not a link) with our marker on a line of its own.
    static bool carriesMarker(const std::filesystem::path& file);
    Refresh lastRefresh() const { return refresh_; }

    // One argument of an Exec line, quoted by the Desktop Entry rules, before the
    // string-value escapes.
    static std::string quoteExecArgument(const std::string& argument);
    // The escapes of a string value in a desktop file.
    static std::string escapeValue(const std::string& value);
    // A shell word that stands for `text` exactly.
    static std::string shellQuote(const std::string& text);

private:
    std::filesystem::path converterPath() const;
    std::filesystem::path launcherPath() const;
    bool needsLauncher() const;
    std::string execLine() const;
    void refreshDatabase();

    std::filesystem::path dataHome_;
    std::filesystem::path programFolder_;
    Refresh refresh_ = Refresh::NotRun;
};

} // namespace kestrova::install
