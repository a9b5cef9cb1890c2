/*
 * Turns one text path, such as "HKEY_CURRENT_USER\Software\x", into a predefined root and a
 * sub-key path, then runs each operation as open, one store call and close on the injected
 * RegistryStore. Every public operation passes its path through SplitKeyPath first and stops when
 * root_ is left at 0. The root, the open key, the status and the read buffer live in members, so
 * each call overwrites what the one before left there.
 */
#include "registry/CustomRegistry.h"

#include <algorithm>
#include <utility>

namespace kestrova::registry {
namespace {

struct RootName {
    const char* name;
    Key key;
};

constexpr RootName rootNames[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

} // namespace

CustomRegistry::CustomRegistry(RegistryStore& store, platform::MessageBox& messageBox,
                               std::string programTitle)
    : store_(store), messageBox_(messageBox), programTitle_(std::move(programTitle)) {}

// Linear search with exact, case-sensitive comparison. An unknown name such as "HKEY_FOO" gives 0,
// the value callers treat as no root.
Key CustomRegistry::RootKeyFromName(const std::string& rootName) {
    for (const auto& root : rootNames) {
        if (rootName == root.name)
            return root.key;
    }
    return 0;
}

void CustomRegistry::SplitKeyPath(std::string& path, Key& root) {
    const auto backslash = path.find('\\');
    // Only the prefix and a trailing backslash are checked here. "HKEY_FOO\x" passes without a
    // message and still ends with root 0 from RootKeyFromName.
    if (path.compare(0, 5, "HKEY_") != 0 || path.back() == '\\') {
        messageBox_.show("Incorrect Format:\n\n" + path, programTitle_,
                         platform::MessageBox::Buttons::Ok, platform::MessageBox::Icon::None);
        root = 0;
        return;
    }
    // A bare root like "HKEY_USERS" leaves an empty sub-key path. "HKEY_USERS\a\b" gives root
    // HKEY_USERS and path "a\b", split at the first backslash only.
    if (backslash == std::string::npos) {
        root = RootKeyFromName(path);
        path.clear();
    } else {
        root = RootKeyFromName(path.substr(0, backslash));
        path.erase(0, backslash + 1);
    }
}

void CustomRegistry::CreateKey(const std::string& keyPath) {
    std::string subKey = keyPath;
    SplitKeyPath(subKey, root_);
    if (root_ == 0)
        return;
    // The key is only created, then closed at once; after a successful create, status_ holds the
    // close's answer.
    status_ = store_.createKey(root_, subKey, openKey_);
    if (status_ == ERROR_SUCCESS)
        status_ = store_.closeKey(openKey_);
}

void CustomRegistry::WriteStringValue(const std::string& keyPath, const std::string& valueName,
                                      const std::string& text) {
    std::string subKey = keyPath;
    SplitKeyPath(subKey, root_);
    if (root_ == 0)
        return;
    status_ = store_.openKey(root_, subKey, 0, KEY_WRITE, openKey_);
    if (status_ != ERROR_SUCCESS)
        return;
    // The length is the number of characters, no terminator counted.
    status_ = store_.setValue(openKey_, valueName, REG_SZ,
                              reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<std::uint32_t>(text.size()));
    store_.closeKey(openKey_);
}

std::optional<std::string> CustomRegistry::read(const std::string& keyPath,
                                                const std::string& valueName,
                                                const std::string& failureText) {
    std::string subKey = keyPath;
    SplitKeyPath(subKey, root_);
    if (root_ == 0)
        return std::nullopt;
    status_ = store_.openKey(root_, subKey, 0, KEY_READ, openKey_);
    if (status_ != ERROR_SUCCESS)
        return failureText;

    // Refilled with blanks on every read, so no bytes of an earlier value survive past the new
    // data.
    buffer_.assign(bufferSize, ' ');
    std::uint32_t size = bufferSize;
    std::uint32_t type = REG_SZ;
    status_ = store_.queryValue(openKey_, valueName, type, buffer_.data(), size);
    // A longer value is read again into a buffer of the size the store asks for; it asks again
    // should another process lengthen the value in between.
    for (int attempt = 0; status_ == ERROR_MORE_DATA && attempt < 4; ++attempt) {
        // For a 600-byte value, the first query answers ERROR_MORE_DATA with size 600. The buffer
        // becomes 600 blanks, and the second query fills it exactly, leaving no room for a NUL.
        // Still ERROR_MORE_DATA after four retries ends the loop with failureText.
        buffer_.assign(size, ' ');
        status_ = store_.queryValue(openKey_, valueName, type, buffer_.data(), size);
    }
    if (status_ != ERROR_SUCCESS) {
        store_.closeKey(openKey_);
        return failureText;
    }
    store_.closeKey(openKey_);

    // The whole buffer is the text when it holds no NUL: blanks past the data included.
    const auto end = std::find(buffer_.begin(), buffer_.end(), '\0');
    return std::string(buffer_.begin(), end);
}

std::optional<std::string> CustomRegistry::ReadValue(const std::string& keyPath,
                                                     const std::string& valueName) {
    return read(keyPath, valueName, "Error");
}

std::optional<std::string> CustomRegistry::ReadValueOrDefault(const std::string& keyPath,
                                                              const std::string& valueName,
                                                              const std::string& defaultText) {
    return read(keyPath, valueName, defaultText);
}

void CustomRegistry::DeleteKey(const std::string& keyPath) {
    std::string subKey = keyPath;
    SplitKeyPath(subKey, root_);
    if (root_ == 0)
        return;
    // The root itself is opened through an empty sub-key path, because the store deletes a key by
    // name below an open parent, and only a key without sub-keys.
    status_ = store_.openKey(root_, "", 0, KEY_WRITE, openKey_);
    if (status_ != ERROR_SUCCESS)
        return;
    status_ = store_.deleteKey(openKey_, subKey);
    store_.closeKey(openKey_);
}

Status CustomRegistry::BeginGroup(Group kind) {
    status_ = store_.beginGroup(kind);
    return status_;
}

Status CustomRegistry::EndGroup(bool keep) {
    status_ = store_.endGroup(keep);
    return status_;
}

std::string CustomRegistry::DeleteValue(const std::string& keyPath, const std::string& valueName) {
    std::string subKey = keyPath;
    SplitKeyPath(subKey, root_);
    if (root_ == 0)
        return "Error";
    // Once the key opens, the result is "" whatever deleteValue answers; that status is left for
    // lastStatus.
    status_ = store_.openKey(root_, subKey, 0, KEY_ALL_ACCESS, openKey_);
    if (status_ != ERROR_SUCCESS)
        return "Error";
    status_ = store_.deleteValue(openKey_, valueName);
    store_.closeKey(openKey_);
    return "";
}

} // namespace kestrova::registry
