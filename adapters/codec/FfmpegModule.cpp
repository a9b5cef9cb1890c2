// FFmpeg's libraries are loaded when a file first needs them: a separate module, so that the
// programs start without mapping and initializing the hundred and more libraries that
// libavformat and libavcodec pull in, for the MP3, MP2 and WAV files that never need them.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "adapters/codec/Decoder.h"
#include "adapters/codec/Errors.h"

namespace kestrova::codec {

namespace {

constexpr const char* moduleName = "libkestrova_ffmpeg.so";

struct Module {
    Decoder* (*openDecoder)(const char*) = nullptr;
    int (*probesMpegAudio)(const char*) = nullptr;
    std::string error; // why it could not be loaded
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The module lies beside the program, in the program folder. A program of the build tree that
// lies elsewhere (a test) takes it from the build tree's program folder; an installed program
// never looks there.
std::string modulePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string self = n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    const std::string beside = folderOf(self) + "/" + moduleName;
#ifdef KESTROVA_BUILD_TREE
    const std::string tree = KESTROVA_BUILD_TREE;
    if (self.rfind(tree + "/", 0) == 0 && ::access(beside.c_str(), F_OK) != 0)
        return std::string(KESTROVA_BUILD_PROGRAM_DIR) + "/" + moduleName;
#endif
    return beside;
}

const Module& module() {
    static Module loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = modulePath();
        // Never unloaded: decoders it made may live until the program ends.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            loaded.error = why ? why : path;
            return;
        }
        loaded.openDecoder = reinterpret_cast<Decoder* (*)(const char*)>(
            ::dlsym(handle, "kestrova_ffmpeg_open_decoder"));
        loaded.probesMpegAudio = reinterpret_cast<int (*)(const char*)>(
            ::dlsym(handle, "kestrova_ffmpeg_probes_mpeg_audio"));
        if (!loaded.openDecoder || !loaded.probesMpegAudio)
            loaded.error = path + " is not the converter's FFmpeg module";
    });
    return loaded;
}

const Module& loadedModule(const std::string& path) {
    const Module& m = module();
    if (!m.error.empty())
        throw Failure(errors::notAudio, "Cannot read " + errors::quoted(path) +
                                            ": the FFmpeg reader could not be loaded (" + m.error +
                                            ")");
    return m;
}

} // namespace

std::unique_ptr<Decoder> openFfmpegDecoder(const std::string& path) {
    return std::unique_ptr<Decoder>(loadedModule(path).openDecoder(path.c_str()));
}

bool ffmpegProbesMpegAudio(const std::string& path) {
    const Module& m = module();
    // Without the module, a file that is not plainly MPEG audio is refused when it is opened.
    return m.error.empty() && m.probesMpegAudio(path.c_str()) != 0;
}

} // namespace kestrova::codec
