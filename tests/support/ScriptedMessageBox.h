#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace kestrova::test {

// Records every message and answers from a script (OK or Yes when the script is empty).
class ScriptedMessageBox final : public platform::MessageBox {
public:
    struct Shown {
        std::string text;
        std::string caption;
        Buttons buttons;
        Icon icon;
    };

    Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override {
        shown.push_back({text, caption, buttons, icon});
        if (!answers.empty()) {
            const Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }

    std::vector<Shown> shown;
    std::deque<Answer> answers;
};

} // namespace kestrova::test
