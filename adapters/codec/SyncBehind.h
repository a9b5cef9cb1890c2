#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrova::codec {

// Syncs a growing output file to the disk behind its writer, on a thread of its own, each time
// it has grown by `every` bytes. A writer whose caller syncs every finished output (the batch
// does, before the output takes its name) then finds nearly all of it on the disk already:
// that last sync otherwise waits for the whole file, a tenth of a second and more for a long
// WAV output, while the disk idles during the conversion. The thread only waits on the disk,
// so it takes no time from encoding; it starts once the file first reaches `every` bytes, so
// small outputs never meet it.
class SyncBehind {
public:
    SyncBehind(int fd, std::int64_t every) : fd_(fd), every_(every) {}
    ~SyncBehind();
    SyncBehind(const SyncBehind&) = delete;
    SyncBehind& operator=(const SyncBehind&) = delete;

    // The file now reaches `size` bytes.
    void grew(std::int64_t size);
    // Waits for a sync under way and stops; the errno of a sync that failed, or 0.
    int finish();
    // Syncs done so far (for tests).
    int syncs();

private:
    void run();

    int fd_;
    std::int64_t every_;      // 0: never
    std::int64_t synced_ = 0; // the size at the last sync asked for
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stop_ = false;
    int syncs_ = 0;
    int error_ = 0;
    std::thread thread_;
};

} // namespace kestrova::codec
