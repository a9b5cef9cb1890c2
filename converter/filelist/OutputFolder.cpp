/*
 * Runs the folder dialog for the output folder, stores the choice in the mainDecodePath setting
 * and shows it in the movie. browseFolder keeps the start folder in browseStartFolder_ before the
 * dialog opens, and the dialog's callback reads that field back, so the field must be set before
 * browse is called. browseOutputFolder always passes an empty start folder and keeps the old
 * setting when the user cancels.
 */
#include "converter/filelist/OutputFolder.h"

#include <exception>

#include "platform/window/MovieVariables.h"

namespace kestrova::filelist {
namespace {

// Cuts at the first NUL; with none, find yields npos and substr keeps the whole text, so "abc\0"
// gives "abc" and "abc" stays "abc".
std::string upToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

} // namespace

std::string FolderBrowse::browseFolder(window::WindowHandle owner, const std::string& prompt,
                                       const std::string& startFolder) {
    browseStartFolder_ = startFolder;
    // The trailing NUL is cut off again by upToNul in the callback, so the dialog's selection gets
    // the plain path.
    browseStartFolder_ += '\0';

    FolderDialog::Request request;
    request.owner = owner;
    request.prompt = prompt;
    request.flags = FolderDialog::BIF_RETURNONLYFSDIRS | FolderDialog::BIF_DONTGOBELOWDOMAIN;
    // The callback captures this, so this FolderBrowse must outlive the dialog's showing.
    request.callback = [this](FolderDialog::Window& dialog, int message,
                              const std::string& selected, std::intptr_t data) {
        return folderBrowseCallback(dialog, message, selected, data);
    };
    request.data = 0;

    const auto chosen = dialog_.browse(request);
    // An empty optional means the user cancelled and gives the empty text, which
    // browseOutputFolder reads as no choice.
    if (!chosen)
        return {};
    return upToNul(*chosen);
}

int FolderBrowse::folderBrowseCallback(FolderDialog::Window& dialog, int message,
                                       const std::string& selected, std::intptr_t) {
    // A failure of any action is ignored; the answer is 0 all the same.
    try {
        switch (message) {
        case FolderDialog::BFFM_INITIALIZED:
            dialog.setSelection(upToNul(browseStartFolder_));
            break;
        case FolderDialog::BFFM_SELCHANGED:
            // An empty selection leaves the status text as it was.
            if (!selected.empty())
                dialog.setStatusText(selected);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}

OutputFolder::OutputFolder(settings::Settings& settings, window::MoviePlayer& flash,
                           FolderDialog& dialog, window::WindowHandle owner)
    : settings_(settings), flash_(flash), browse_(dialog), owner_(owner) {}

void OutputFolder::browseOutputFolder() {
    const std::string chosen = browse_.browseFolder(owner_, prompt, "");
    // On cancel the setting keeps its earlier value, and both movie variables are still written
    // with it.
    if (!chosen.empty())
        settings_.mainDecodePath = chosen;
    flash_.SetVariable(window::var::browseText, settings_.mainDecodePath);
    flash_.SetVariable(window::var::mainOutPath, settings_.mainDecodePath);
}

} // namespace kestrova::filelist
