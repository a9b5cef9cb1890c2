/*
 * Owns one file descriptor and closes it when destroyed; ownership moves but is never copied, and
 * -1 marks an object that owns none and tests false.
 */
#pragma once

// A file descriptor that closes itself.
namespace kestrova {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace kestrova
