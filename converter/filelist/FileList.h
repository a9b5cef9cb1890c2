#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialogs.h"
#include "platform/window/MoviePlayer.h"
#include "platform/window/WindowParts.h"

namespace kestrova::filelist {

// The converter's ordered list of input files, held in the list control `lstFiles`,
// and its push into the movie as one text. Paths are the file system's exact bytes, which need
// not be UTF-8: duplicates are equal bytes, and the movie, which shows text, decodes them.
class FileList final : public window::FileListPart {
public:
    // Item numbers are 16-bit: the list holds at most this many items.
    static constexpr int maxItems = 32767;
    // The longest result text the open-file dialog may answer.
    static constexpr int maxDialogResult = 9000;
    static constexpr const char* openTitle = "Open Input Audio or Video File";
    static constexpr const char* openFilter =
        "All Supported files (*.wav;*.mp1;*.mp2;*.mp3;*.mpg;)|*.wav;*.mp1;*.mp2;*.mp3;*.mpg;|";

    FileList(window::ListControl& lstFiles, window::MoviePlayer& flash,
             OpenFileDialog& CommonDialog1, platform::MessageBox& messageBox);

    // window::FileListPart
    void intilaizeForm(const std::vector<std::string>& fileNames) override;
    void updateFlashList() override;
    void addFilesFromDialog() override;
    void removeCurrentFile() override;
    void clearFileList() override;

    // True when the list holds exactly this text (case-sensitive, whole text).
    bool checkForRedundant(const std::string& path) const;
    // Shows the open-file dialog; the chosen paths, none when the user cancelled (or the
    // result was refused as too long).
    std::vector<std::string> showOpenDialog(const std::string& title);
    // Turns the dialog's result text into full paths.
    static std::vector<std::string> GetArrayOfFilenames(const std::string& result);
    // Adds the paths the list lacks, then pushes the list.
    void addFileArray(const std::vector<std::string>& paths);
    // Handler of files dropped on the window: adds MP3 and WAV files, without a test for
    // duplicates and without a push.
    void onFilesDropped(const std::vector<std::string>& paths);

    // The list string: every item's text, joined by "|".
    std::string listString() const;

private:
    // The texts of all items, in order.
    std::vector<std::string> itemTexts() const;
    static std::string joined(const std::vector<std::string>& texts);
    // The push of updateFlashList, from the texts of all items.
    void push(const std::vector<std::string>& texts);
    // Adds at the end unless the list is full; false when it was full.
    bool addAtEnd(const std::string& path);
    void tellListFull(std::size_t refused);

    window::ListControl& lstFiles_;
    window::MoviePlayer& flash_;
    OpenFileDialog& CommonDialog1_;
    platform::MessageBox& messageBox_;
    int dialogFlags_ = 0; // the dialog keeps its flags from one showing to the next
};

} // namespace kestrova::filelist
