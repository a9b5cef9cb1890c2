#pragma once

#include <cstdint>
#include <string>

namespace kestrova::registry {

// A key handle. The predefined roots have fixed values; opened keys get others from the store.
using Key = std::uint32_t;

inline constexpr Key HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr Key HKEY_CURRENT_USER = 0x80000001u;
inline constexpr Key HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr Key HKEY_USERS = 0x80000003u;
inline constexpr Key HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr Key HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr Key HKEY_DYN_DATA = 0x80000006u;

// Access masks.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0x3F;

// Value types.
inline constexpr std::uint32_t REG_SZ = 1;

// Status codes: 0 for success, otherwise the platform's error numbers.
using Status = long;
inline constexpr Status ERROR_SUCCESS = 0;
inline constexpr Status ERROR_FILE_NOT_FOUND = 2;
inline constexpr Status ERROR_ACCESS_DENIED = 5;
inline constexpr Status ERROR_INVALID_HANDLE = 6;
inline constexpr Status ERROR_INVALID_PARAMETER = 87;
inline constexpr Status ERROR_MORE_DATA = 234;
inline constexpr Status ERROR_BADDB = 1009;
inline constexpr Status ERROR_CANTREAD = 1012;
inline constexpr Status ERROR_CANTWRITE = 1013;
inline constexpr Status ERROR_KEY_DELETED = 1018;
inline constexpr Status ERROR_BUSY = 170;
inline constexpr Status ERROR_BAD_PATHNAME = 161;

// What a group of calls does (see RegistryStore::beginGroup).
enum class Group { Read, Change };

// The registry calls the library makes, one to one, and a way to group them. Key paths are sub-key
// paths below an open key, components separated by backslashes; names compare without regard to
// letter case. Texts are in the system code page (UTF-8 here).
class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Opens an existing key; an empty sub-key path opens the key itself again.
    virtual Status openKey(Key parent, const std::string& subKey, std::uint32_t options,
                           std::uint32_t access, Key& result) = 0;
    // Creates the key and any missing keys above it, or opens it when it exists.
    virtual Status createKey(Key parent, const std::string& subKey, Key& result) = 0;
    // Copies the value's data into the caller's buffer of `size` bytes. Answers
    // ERROR_MORE_DATA when the data does not fit; appends a NUL when room remains. On return
    // `size` holds the number of bytes written (or needed) and `type` the stored type.
    virtual Status queryValue(Key key, const std::string& valueName, std::uint32_t& type,
                              unsigned char* data, std::uint32_t& size) = 0;
    virtual Status setValue(Key key, const std::string& valueName, std::uint32_t type,
                            const unsigned char* data, std::uint32_t size) = 0;
    // Deletes a key that has no sub-keys, with its values.
    virtual Status deleteKey(Key parent, const std::string& subKey) = 0;
    virtual Status deleteValue(Key key, const std::string& valueName) = 0;
    virtual Status closeKey(Key key) = 0;

    // Makes the calls up to endGroup one unit: the reads in it see one state of the store, and
    // its changes are kept all together or not at all, also when the process ends in between.
    // A store that another process holds is waited for once, briefly, here (then ERROR_BUSY);
    // no call inside waits longer than that. Groups do not nest.
    virtual Status beginGroup(Group kind) = 0;
    // Ends the group, keeping its changes when `keep` is true and dropping them otherwise. The
    // status says whether they were kept.
    virtual Status endGroup(bool keep) = 0;
};

} // namespace kestrova::registry
