/*
 * Gives each C handle of libsndfile, libmpg123, LAME, FFmpeg and libswresample an owner that calls
 * that library's release function. A POSIX descriptor gets the move-only Fd. Ownership travels
 * with the owner when it is moved, and the release runs once, when the last owner goes away.
 */
#pragma once

#include <memory>

#include <unistd.h>

#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// Owners of the libraries' C handles: every handle lives in a unique_ptr with its deleter.
namespace kestrova::codec::handles {

struct SndfileClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct Mpg123Delete {
    // Closes any open stream first, while the handle it belongs to still exists, then deletes the
    // handle.
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
struct LameClose {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
struct FormatClose {
    // The close function nulls only this local copy of the pointer; the unique_ptr forgets the
    // handle itself.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using Sndfile = std::unique_ptr<SNDFILE, SndfileClose>;
using Mpg123 = std::unique_ptr<mpg123_handle, Mpg123Delete>;
using Lame = std::unique_ptr<lame_global_flags, LameClose>;
using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Swr = std::unique_ptr<SwrContext, SwrFree>;

// A POSIX file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so only one Fd ever closes a given descriptor.
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this check, reset would close the very descriptor about to be taken over.
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    // Zero is a valid descriptor; only negative values mean empty.
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes and reports close's own result, which can carry a delayed write error.
    int reset() {
        int result = 0;
        if (fd_ >= 0)
            result = ::close(fd_);
        // Cleared even when close fails, so neither a later reset nor the destructor closes that
        // number again.
        fd_ = -1;
        return result;
    }

private:
    int fd_ = -1;
};

} // namespace kestrova::codec::handles
