/*
 * Gives the descriptor to one owner at a time, so it is closed exactly once, at that owner's end.
 */
#include "common/Descriptor.h"

#include <utility>

#include <unistd.h>

namespace kestrova {

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Self-assignment skips the close, which would otherwise shut the descriptor being kept.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kestrova
