#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "registry/RegistryStore.h"

namespace kestrova::registry {

// Registry operations that name their key by one text path, "ROOT\sub\key". Each opens what
// it needs, does one thing and closes the key again. None raises an error: failures show in
// the results of the reads and of DeleteValue, or not at all. A malformed path is the one
// failure reported, in a message box.
//
// Not re-entrant: like the platform calls it mirrors, it keeps its working state (the root of
// the current operation, the open key, the last status, the read buffer) in the object.
class CustomRegistry {
public:
    // A read starts with a buffer of this many bytes and grows it when the value is longer.
    static constexpr std::uint32_t bufferSize = 514;

    CustomRegistry(RegistryStore& store, platform::MessageBox& messageBox,
                   std::string programTitle);

    void CreateKey(const std::string& keyPath);
    void WriteStringValue(const std::string& keyPath, const std::string& valueName,
                          const std::string& text);
    // The value's text, whatever its length, up to its first NUL; "Error" when the key or value
    // cannot be read; nothing when the path selects no root.
    std::optional<std::string> ReadValue(const std::string& keyPath, const std::string& valueName);
    // As ReadValue, with the caller's default in place of "Error".
    std::optional<std::string> ReadValueOrDefault(const std::string& keyPath,
                                                  const std::string& valueName,
                                                  const std::string& defaultText);
    void DeleteKey(const std::string& keyPath);
    // "" when the key could be opened, "Error" otherwise.
    std::string DeleteValue(const std::string& keyPath, const std::string& valueName);

    // Makes the operations up to EndGroup one unit on the store (RegistryStore::beginGroup).
    // Both set lastStatus.
    Status BeginGroup(Group kind);
    Status EndGroup(bool keep);

    // Checks the path and splits it: `path` becomes the sub-key path, `root` the predefined
    // key (0 for none). A malformed path is reported and gives no root.
    void SplitKeyPath(std::string& path, Key& root);
    static Key RootKeyFromName(const std::string& rootName);

    Status lastStatus() const { return status_; }

private:
    std::optional<std::string> read(const std::string& keyPath, const std::string& valueName,
                                    const std::string& failureText);

    RegistryStore& store_;
    platform::MessageBox& messageBox_;
    std::string programTitle_;

    Key root_ = 0;
    Key openKey_ = 0;
    Status status_ = ERROR_SUCCESS;
    std::vector<unsigned char> buffer_;
};

} // namespace kestrova::registry
