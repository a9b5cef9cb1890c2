#pragma once

#include <string>
#include <vector>

namespace kestrova::window {

// The file list's side of the window's commands.
class FileListPart {
public:
    virtual ~FileListPart() = default;
    virtual void intilaizeForm(const std::vector<std::string>& fileNames) = 0;
    virtual void updateFlashList() = 0;
    virtual void addFilesFromDialog() = 0;
    virtual void removeCurrentFile() = 0;
    virtual void clearFileList() = 0;
};

// The output folder's side.
class OutputFolderPart {
public:
    virtual ~OutputFolderPart() = default;
    virtual void browseOutputFolder() = 0;
};

} // namespace kestrova::window
