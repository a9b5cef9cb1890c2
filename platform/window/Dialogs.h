#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/window/Controls.h"

// The two dialogs of the file list, as the core sees them. The platform's adapters draw them.
namespace kestrova::filelist {

// The open-file dialog (`CommonDialog1` in its open mode).
class OpenFileDialog {
public:
    static constexpr int allowMultiSelect = 0x200;
    static constexpr int explorerLayout = 0x80000; // one list of names after the folder

    struct Request {
        std::string title;
        // Entries as "visible name|patterns|" pairs; patterns are separated by ";".
        std::string filter;
        int flags = 0;
        // The longest result text the dialog may answer, in characters.
        int maxFileSize = 260;
        std::string fileName; // the name the dialog starts with
        bool cancelError = false;
    };

    virtual ~OpenFileDialog() = default;

    // Shows the dialog modally and answers its file-name text: "" when the user cancelled, the
    // full path of the one chosen file, or the folder, then for every chosen file a NUL and its
    // name relative to the folder. The folder carries no trailing separator (the root is "").
    virtual std::string showOpen(const Request& request) = 0;
};

// The folder chooser.
class FolderDialog {
public:
    static constexpr int BIF_RETURNONLYFSDIRS = 1;  // only file-system folders can be confirmed
    static constexpr int BIF_DONTGOBELOWDOMAIN = 2; // no network folders below the domain
    static constexpr int BFFM_INITIALIZED = 1;      // the dialog has opened
    static constexpr int BFFM_SELCHANGED = 2;       // the selection changed

    // The open dialog, as its callback may address it.
    class Window {
    public:
        virtual ~Window() = default;
        // BFFM_SETSELECTION: selects the folder; the empty text selects nothing.
        virtual void setSelection(const std::string& path) = 0;
        // BFFM_SETSTATUSTEXT: the text shown under the prompt, where the dialog has a place.
        virtual void setStatusText(const std::string& text) = 0;
    };

    // Called with the dialog, the event, the file-system path of the newly selected item for
    // BFFM_SELCHANGED ("" when it has none, and for other events) and the request's data.
    using Callback = std::function<int(Window& dialog, int message, const std::string& selected,
                                       std::intptr_t data)>;

    struct Request {
        window::WindowHandle owner = 0; // 0: no owner
        std::string prompt;
        int flags = 0;
        Callback callback;
        std::intptr_t data = 0;
    };

    virtual ~FolderDialog() = default;

    // Shows the dialog modally. Answers the full path of the confirmed folder, without a
    // trailing separator except for the root, or nothing when the user cancelled.
    virtual std::optional<std::string> browse(const Request& request) = 0;
};

} // namespace kestrova::filelist
