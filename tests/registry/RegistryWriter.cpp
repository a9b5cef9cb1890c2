// registry_writer STORE KEYPATH PREFIX COUNT: writes COUNT values PREFIX0.. into KEYPATH.
#include <cstdio>
#include <string>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"

namespace {
// Prints each message's text to stderr and answers Ok without waiting, so a failed store write
// shows in the test log and never blocks the helper.
class SilentMessageBox final : public kestrova::platform::MessageBox {
public:
    Answer show(const std::string& text, const std::string&, Buttons, Icon) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        return Answer::Ok;
    }
};
} // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2. This keeps it apart from 1, the code for a failed
    // write, and from 0.
    if (argc != 5)
        return 2;
    kestrova::registry::SqliteRegistryStore store(argv[1]);
    SilentMessageBox messageBox;
    kestrova::registry::CustomRegistry registry(store, messageBox, "registry_writer");
    const std::string key = argv[2];
    const std::string prefix = argv[3];
    const int count = std::stoi(argv[4]);
    registry.CreateKey(key);
    for (int i = 0; i < count; ++i) {
        registry.WriteStringValue(key, prefix + std::to_string(i), std::to_string(i));
        // The status is checked after every write. The first write that fails ends the run with
        // exit code 1 and prints that write's index, so exit 0 means each of the COUNT writes
        // reported success.
        if (registry.lastStatus() != 0) {
            std::fprintf(stderr, "write %d failed with %ld\n", i, registry.lastStatus());
            return 1;
        }
    }
    return 0;
}
