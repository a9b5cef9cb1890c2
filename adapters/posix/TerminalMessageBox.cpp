/*
 * Shows a message on standard error and, for any box but a plain Ok one, reads one reply line from
 * the terminal; the icon is ignored.
 */
#include "adapters/posix/TerminalMessageBox.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace kestrova::posix {

platform::MessageBox::Answer TerminalMessageBox::show(const std::string& text,
                                                      const std::string& caption, Buttons buttons,
                                                      Icon) {
    std::cerr << caption << ": " << text << '\n';
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    if (!::isatty(STDIN_FILENO))
        return Answer::No;
    std::cerr << "[y/N] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        return Answer::No;
    // Only the first character counts: "yes" or "y" answers Yes, while an empty line means No.
    return (!line.empty() && (line[0] == 'y' || line[0] == 'Y')) ? Answer::Yes : Answer::No;
}

} // namespace kestrova::posix
