#pragma once

#include <string>

namespace kestrova::platform {

// A modal message box: a fixed text, a caption, OK or Yes/No, and an icon.
class MessageBox {
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Critical, Exclamation, Information, Question };
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBox() = default;
    virtual Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                        Icon icon) = 0;
};

} // namespace kestrova::platform
