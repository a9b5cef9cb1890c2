#pragma once

#include <string>
#include <vector>

#include "converter/conversion/RunWindow.h"
#include "platform/window/WindowParts.h"

namespace kestrova::test {

// The window's parts for tests that leave them alone: every command they carry does nothing.
class UnusedFileList final : public window::FileListPart {
public:
    void intilaizeForm(const std::vector<std::string>&) override {}
    void updateFlashList() override {}
    void addFilesFromDialog() override {}
    void removeCurrentFile() override {}
    void clearFileList() override {}
};

class UnusedOutputFolder final : public window::OutputFolderPart {
public:
    void browseOutputFolder() override {}
};

class UnusedQueue final : public conversion::QueuePart {
public:
    void processCurrentItem() override {}
    void updateProgress(int) override {}
};

} // namespace kestrova::test
