#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/Dialogs.h"

namespace kestrova::test {

// An open-file dialog that answers scripted result texts ("" when the script is empty) and
// notes every request.
class ScriptedOpenDialog final : public filelist::OpenFileDialog {
public:
    std::string showOpen(const Request& request) override {
        requests.push_back(request);
        if (answers.empty())
            return {};
        std::string answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers;
    std::vector<Request> requests;
};

// What the folder dialog's callback sent to the dialog.
class RecordingFolderWindow final : public filelist::FolderDialog::Window {
public:
    void setSelection(const std::string& path) override {
        if (fail)
            throw std::runtime_error("gone");
        sent.emplace_back("selection", path);
    }
    void setStatusText(const std::string& text) override {
        if (fail)
            throw std::runtime_error("gone");
        sent.emplace_back("status", text);
    }
    std::vector<std::pair<std::string, std::string>> sent;
    bool fail = false;
};

// A folder dialog that raises "opened", then scripted selection changes, then answers.
class ScriptedFolderDialog final : public filelist::FolderDialog {
public:
    std::optional<std::string> browse(const Request& request) override {
        requests.push_back(request);
        if (request.callback) {
            results.push_back(request.callback(window, BFFM_INITIALIZED, {}, request.data));
            for (const std::string& path : selections)
                results.push_back(request.callback(window, BFFM_SELCHANGED, path, request.data));
        }
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> selections;
    RecordingFolderWindow window;
    std::vector<Request> requests;
    std::vector<int> results; // what the callback answered
};

} // namespace kestrova::test
