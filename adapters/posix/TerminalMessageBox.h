#pragma once

#include "platform/MessageBox.h"

namespace kestrova::posix {

// Message boxes for programs without a window: the text goes to standard error; a question
// is asked on the terminal when standard input is one, and answered No otherwise.
class TerminalMessageBox final : public platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;
};

} // namespace kestrova::posix
