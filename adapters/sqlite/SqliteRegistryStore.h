#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "registry/RegistryStore.h"

struct sqlite3;

namespace kestrova::registry {

// A registry hive in one SQLite database file: a tree of keys under the seven predefined
// roots, with values. Key and value names keep their letter case and compare without regard
// to it (ASCII letters). Every change is its own transaction, or part of its group's, so a crash
// never leaves a torn hive, and a busy timeout lets several processes share the file.
//
// The file, and its folder, are made by the first change (a key created, a value set, a change
// group begun), the file with permissions 0600. Until then nothing is written: a store whose
// file is not there reads as an empty hive, the predefined roots and nothing else, so every
// value is missing. A file that cannot be written makes every open for writing answer
// ERROR_ACCESS_DENIED. A file that is not a hive of ours (not a database, or another program's
// database) makes every open answer ERROR_BADDB and is never written to.
class SqliteRegistryStore final : public RegistryStore {
public:
    explicit SqliteRegistryStore(std::filesystem::path file);
    ~SqliteRegistryStore() override;

    SqliteRegistryStore(const SqliteRegistryStore&) = delete;
    SqliteRegistryStore& operator=(const SqliteRegistryStore&) = delete;

    // $KESTROVA_REGISTRY, else $XDG_CONFIG_HOME/kestrova/registry.db, else
    // ~/.config/kestrova/registry.db.
    static std::filesystem::path defaultLocation();

    const std::filesystem::path& file() const { return file_; }

    Status openKey(Key parent, const std::string& subKey, std::uint32_t options,
                   std::uint32_t access, Key& result) override;
    Status createKey(Key parent, const std::string& subKey, Key& result) override;
    Status queryValue(Key key, const std::string& valueName, std::uint32_t& type,
                      unsigned char* data, std::uint32_t& size) override;
    Status setValue(Key key, const std::string& valueName, std::uint32_t type,
                    const unsigned char* data, std::uint32_t size) override;
    Status deleteKey(Key parent, const std::string& subKey) override;
    Status deleteValue(Key key, const std::string& valueName) override;
    Status closeKey(Key key) override;
    Status beginGroup(Group kind) override;
    Status endGroup(bool keep) override;

private:
    struct Handle {
        std::int64_t id;
        std::uint32_t access;
    };
    struct DbCloser {
        void operator()(sqlite3* db) const;
    };
    class Statement;
    class Transaction;

    // Whether a call may make the file when it is not there.
    enum class Use { Read, Change };
    Status ensureOpen(Use use);
    // The steps of opening the file, in their order.
    bool makeFileFor(Use use);
    Status openFile(bool readOnly, std::unique_ptr<sqlite3, DbCloser>& db);
    Status countTables(sqlite3* db, std::int64_t& tables);
    Status makeSchema(sqlite3* db, bool readOnly);
    Status checkOwnFile(sqlite3* db);
    Status adopt(std::unique_ptr<sqlite3, DbCloser> db, bool readOnly);
    Status failOpen(Status status);
    // An empty hive in memory that answers the reads while the file is not there.
    Status openStandIn();
    Status createSchema(sqlite3* db);
    Status resolve(Key key, Handle& handle);
    // The open key whose values are read (KEY_QUERY_VALUE) or changed (KEY_SET_VALUE).
    Status valuesOf(Key key, std::uint32_t right, Use use, Handle& handle);
    Status findChild(std::int64_t parent, const std::string& name, std::int64_t& child);
    Status walk(std::int64_t from, const std::string& subKey, std::int64_t& id);
    Key newHandle(std::int64_t id, std::uint32_t access);
    Status statusOf(int sqliteCode) const;
    void setWait(int milliseconds);
    Status openTransaction(Group kind);
    // ERROR_SUCCESS unless the open group's transaction has ended under it.
    Status groupIntact() const;
    Status changeInTransaction(const std::function<Status()>& steps);

    std::filesystem::path file_;
    std::unique_ptr<sqlite3, DbCloser> db_;
    bool standIn_ = false;              // db_ is the in-memory hive, not the file
    std::optional<Status> openFailure_; // set when the file cannot serve as a hive
    bool readOnly_ = false;
    int waitMs_;
    std::optional<Group> group_;
    std::map<Key, Handle> handles_;
    Key nextHandle_ = 0x100;
};

} // namespace kestrova::registry
