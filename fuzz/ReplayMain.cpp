// The fuzz targets' main outside fuzzing: runs LLVMFuzzerTestOneInput once on every file named
// on the command line and on every file under the folders named there (in name order). Fails
// when nothing at all was found, so a seed folder that the build forgot to fill is noticed, and
// when an input takes longer than fuzz/run lets one take, as libFuzzer would.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

// fuzz/run's -timeout.
constexpr int timeoutSeconds = 10;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    bool slow = false;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        std::error_code ec;
        if (fs::is_directory(given, ec)) {
            for (const auto& entry : fs::recursive_directory_iterator(given)) {
                // README files describe a fixture folder; they are no input.
                if (entry.is_regular_file() && entry.path().extension() != ".md")
                    inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(given, ec)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "skipped %s: no such file or folder\n", argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fs::path& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() > timeoutSeconds) {
            std::fprintf(stderr, "%s took %.1f s, more than the %d s an input may take\n",
                         input.c_str(), took.count(), timeoutSeconds);
            slow = true;
        }
    }
    if (slow)
        return 1;
    std::printf("%zu inputs replayed, none broke a property\n", inputs.size());
    return 0;
}
