#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// An output being written: a hidden temporary beside it, named like the output so that it
// plays ("/music/.partial.01 Intro.mp3" for "/music/01 Intro.mp3"; a name with no room for the
// prefix within the file system's 255 bytes is shortened, with a hash of the whole name before
// its extension), and renamed onto the
// output's name only when complete. Creating the temporary exclusively is the claim; the
// claimant holds an exclusive flock on it while it converts, so that several runs (on one
// machine or on several sharing a folder) never write one output at once. A temporary whose
// lock can be had was left by a run that ended before it finished (killed, a power loss, a
// stop): it is taken over and written again.
namespace kestrova::conversion {

// The temporary's name for an output path.
std::string temporaryFor(std::string_view output);
// True for names temporaryFor makes: a walk never takes them as inputs.
bool isTemporaryName(std::string_view fileName);

// Where a file written "at" `output` really goes: the file a symbolic link leads to (followed
// link by link, so a link that leads nowhere gives the path it names), else the output itself.
std::string writeTarget(const std::string& output);

class OutputClaim {
public:
    // Claims `output` (links followed as writeTarget says). Nothing when another run holds
    // it. Throws a Failure naming the output when the temporary cannot be made.
    static std::optional<OutputClaim> take(const std::string& output);

    OutputClaim(OutputClaim&& other) noexcept;
    OutputClaim& operator=(OutputClaim&& other) noexcept;
    OutputClaim(const OutputClaim&) = delete;
    ~OutputClaim(); // a claim still held is given up: its temporary is removed

    // Where the writer writes, and the file that the complete output replaces.
    const std::string& temporary() const { return temporary_; }
    const std::string& target() const { return target_; }
    // True when the temporary was left by an earlier run and is written again.
    bool tookOver() const { return tookOver_; }
    // Until complete, keep or giveUp.
    bool held() const { return fd_ >= 0; }

    // The writer closed a complete file: it reaches the disk, then takes the output's name, then
    // the folder's new entry reaches the disk. Throws a Failure when the system refuses.
    void complete();
    // What was written stays under the temporary name; the lock goes.
    void keep();
    // The temporary is removed; the lock goes.
    void giveUp();

private:
    OutputClaim(int fd, std::string temporary, std::string target, bool tookOver)
        : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)),
          tookOver_(tookOver) {}
    void release();

    int fd_ = -1;
    std::string temporary_;
    std::string target_;
    bool tookOver_ = false;
};

} // namespace kestrova::conversion
