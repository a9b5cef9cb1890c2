#pragma once

#include <stdexcept>
#include <string>

namespace kestrova {

// A failure inside a conversion: a number and a description, as the user sees them in the
// conversion error message. Library errors are turned into one of these once, where they
// leave the library.
class Failure : public std::runtime_error {
public:
    Failure(long number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    long number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

private:
    long number_;
    std::string description_;
};

} // namespace kestrova
