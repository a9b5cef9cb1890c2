/*
 * Runs fdatasync on a worker thread as the file grows. grew() asks for a sync and starts the
 * thread when first needed, run() performs the syncs, and finish() stops and joins the thread,
 * then returns the first error. mutex_ guards the shared flags and counts.
 */
#include "adapters/codec/SyncBehind.h"

#include <cerrno>

#include <unistd.h>

namespace kestrova::codec {

SyncBehind::~SyncBehind() {
    finish();
}

void SyncBehind::grew(std::int64_t size) {
    // With every_ at 4 MiB and sizes of 5 then 8 MiB, 5 asks for a sync, and 8 returns because
    // only 3 MiB came after it.
    if (every_ <= 0 || fd_ < 0 || size - synced_ < every_)
        return;
    synced_ = size;
    std::lock_guard lock(mutex_);
    if (stop_)
        return;
    // A sync still under way when the next is due takes the new bytes along when it runs again.
    wanted_ = true;
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void SyncBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return wanted_ || stop_; });
        if (stop_)
            return;
        wanted_ = false;
        // The lock is released during fdatasync, so grew() never waits on the disk.
        lock.unlock();
        const int result = ::fdatasync(fd_);
        const int err = result == 0 ? 0 : errno;
        lock.lock();
        ++syncs_;
        if (err != 0 && error_ == 0)
            error_ = err;
    }
}

int SyncBehind::finish() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    return error_;
}

int SyncBehind::syncs() {
    std::lock_guard lock(mutex_);
    return syncs_;
}

} // namespace kestrova::codec
