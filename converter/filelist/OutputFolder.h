#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Controls.h"
#include "platform/window/Dialogs.h"
#include "platform/window/MoviePlayer.h"
#include "platform/window/WindowParts.h"
#include "shared/settings/Settings.h"

namespace kestrova::filelist {

// The module `FolderBrowse`: the folder dialog and its callback.
class FolderBrowse {
public:
    explicit FolderBrowse(FolderDialog& dialog) : dialog_(dialog) {}

    // The full path of the chosen folder, or "" when the user cancelled.
    std::string browseFolder(window::WindowHandle owner, const std::string& prompt,
                             const std::string& startFolder);
    // The dialog's events: selects the start folder when it opens, offers the selection's
    // path as status text when it changes. Always 0.
    int folderBrowseCallback(FolderDialog::Window& dialog, int message, const std::string& selected,
                             std::intptr_t data);

    // The start folder followed by one NUL, kept between browseFolder and its callback.
    const std::string& browseStartFolder() const { return browseStartFolder_; }

private:
    FolderDialog& dialog_;
    std::string browseStartFolder_;
};

// The output folder, the in-memory `mainDecodePath` setting.
class OutputFolder final : public window::OutputFolderPart {
public:
    static constexpr const char* prompt = "Output Path";

    // owner: the main window, the dialog's owner.
    OutputFolder(settings::Settings& settings, window::MoviePlayer& flash, FolderDialog& dialog,
                 window::WindowHandle owner);

    void browseOutputFolder() override;

    FolderBrowse& folderBrowse() { return browse_; }

private:
    settings::Settings& settings_;
    window::MoviePlayer& flash_;
    FolderBrowse browse_;
    window::WindowHandle owner_;
};

} // namespace kestrova::filelist
