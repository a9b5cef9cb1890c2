#include "adapters/sqlite/SqliteRegistryStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/Paths.h"

namespace kestrova::registry {
namespace {

// "KSTR": marks a database as a hive of ours, so that another program's database that happens
// to lie at our path is left alone.
constexpr int applicationId = 0x4B535452;
constexpr int schemaVersion = 1;
// How long a single call waits for a store that another process holds, and how long a group
// waits at its beginning: the reads at start-up must not keep the user waiting.
constexpr int busyTimeoutMs = 10000;
constexpr int groupWaitMs = 1500;
constexpr std::uint32_t KEY_DELETE = 0x10000;
constexpr std::uint32_t writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_DELETE;

constexpr struct {
    Key key;
    const char* name;
} predefinedRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
};

// Row id of a predefined root: 1 for HKEY_CLASSES_ROOT and so on.
std::int64_t rootRowId(Key key) {
    return static_cast<std::int64_t>(key - HKEY_CLASSES_ROOT) + 1;
}
bool isPredefined(Key key) {
    return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA;
}

// Root's access() grants everything, so a store that its user marked read-only (no write bit
// at all) is honoured as read-only too.
bool writable(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

bool splitComponents(const std::string& subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (subKey.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const auto slash = subKey.find('\\', start);
        std::string part =
            subKey.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty())
            return false;
        parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// One statement (or several) with no results to read.
int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

void SqliteRegistryStore::DbCloser::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

class SqliteRegistryStore::Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_stmt* raw = nullptr;
        code_ = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        stmt_.reset(raw);
    }
    int prepareCode() const { return code_; }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_.get(), index, value);
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int index, const unsigned char* data, std::uint32_t size) {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(stmt_.get(), index, size ? data : reinterpret_cast<const void*>(""),
                          static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return code_ == SQLITE_OK ? sqlite3_step(stmt_.get()) : code_; }
    std::int64_t int64(int column) { return sqlite3_column_int64(stmt_.get(), column); }
    const void* blob(int column) { return sqlite3_column_blob(stmt_.get(), column); }
    int bytes(int column) { return sqlite3_column_bytes(stmt_.get(), column); }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    int code_;
};

// BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy timeout), so two
// writers never deadlock on a lock upgrade; destruction without commit rolls back. Inside a
// group's transaction it is a savepoint, which the group's end keeps or drops with the rest.
class SqliteRegistryStore::Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
        code_ = exec(nested_ ? "SAVEPOINT change" : "BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (code_ == SQLITE_OK && !done_)
            rollback();
    }
    int beginCode() const { return code_; }
    int commit() {
        done_ = true;
        const int code = exec(nested_ ? "RELEASE change" : "COMMIT");
        if (code != SQLITE_OK)
            rollback();
        return code;
    }

private:
    int exec(const char* sql) { return registry::exec(db_, sql); }
    void rollback() {
        if (!nested_)
            exec("ROLLBACK");
        else if (sqlite3_get_autocommit(db_) == 0) // a failed statement may have ended it all
            exec("ROLLBACK TO change; RELEASE change");
    }

    sqlite3* db_;
    bool nested_;
    int code_;
    bool done_ = false;
};

SqliteRegistryStore::SqliteRegistryStore(std::filesystem::path file)
    : file_(std::move(file)), waitMs_(busyTimeoutMs) {}

SqliteRegistryStore::~SqliteRegistryStore() = default;

std::filesystem::path SqliteRegistryStore::defaultLocation() {
    if (const char* explicitPath = std::getenv("KESTROVA_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    std::filesystem::path config = paths::userFolder("XDG_CONFIG_HOME", ".config");
    if (config.empty()) // no home folder at all: the current folder stands in for it
        config = std::filesystem::current_path() / ".config";
    return config / "kestrova" / "registry.db";
}

Status SqliteRegistryStore::statusOf(int code) const {
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return ERROR_CANTWRITE;
    default:
        return ERROR_BADDB;
    }
}

Status SqliteRegistryStore::ensureOpen(Use use) {
    if (db_ && !standIn_)
        return ERROR_SUCCESS;
    if (openFailure_)
        return *openFailure_;
    // The reads of a group see one state: the file made meanwhile waits for the group's end.
    if (standIn_ && use == Use::Read && group_)
        return ERROR_SUCCESS;
    struct stat st {};
    const bool missing = ::stat(file_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (missing && use == Use::Read)
        return openStandIn();

    const bool folderWritable = makeFileFor(use);
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
        return ERROR_ACCESS_DENIED; // not cached: the folder may become writable later
    const bool readOnly = !folderWritable || !writable(file_);
    std::unique_ptr<sqlite3, DbCloser> db;
    if (const Status status = openFile(readOnly, db); status != ERROR_SUCCESS)
        return status;
    std::int64_t tables = 0;
    if (const Status status = countTables(db.get(), tables); status != ERROR_SUCCESS)
        return status;
    // An empty file (its maker died before the first change) is not there yet for a read.
    if (tables == 0 && use == Use::Read)
        return openStandIn();
    const Status ready = tables == 0 ? makeSchema(db.get(), readOnly) : checkOwnFile(db.get());
    if (ready != ERROR_SUCCESS)
        return ready;
    return adopt(std::move(db), readOnly);
}

// The file made by us for a change, so that it is private from its first byte on (its folder
// too, when that is missing); answers whether the folder may be written.
bool SqliteRegistryStore::makeFileFor(Use use) {
    std::error_code ec;
    const auto folder = file_.parent_path();
    if (use == Use::Change && !folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (!ec)
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    const bool folderWritable = writable(folder.empty() ? "." : folder);
    if (use == Use::Change && folderWritable && !std::filesystem::exists(file_, ec)) {
        const int fd = ::open(file_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    return folderWritable;
}

Status SqliteRegistryStore::openFile(bool readOnly, std::unique_ptr<sqlite3, DbCloser>& db) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(
        file_.c_str(), &raw, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    db.reset(raw);
    if (code != SQLITE_OK)
        return failOpen(statusOf(code));
    sqlite3_busy_timeout(db.get(), waitMs_);
    return ERROR_SUCCESS;
}

// Reading the schema is the first access to the file; it fails for anything that is not a
// database, and it writes nothing.
Status SqliteRegistryStore::countTables(sqlite3* db, std::int64_t& tables) {
    Statement count(db, "SELECT count(*) FROM sqlite_master");
    const int code = count.step();
    if (code != SQLITE_ROW) {
        if ((code & 0xFF) == SQLITE_BUSY)
            return ERROR_BUSY; // another writer holds the file; the next call tries again
        return failOpen(ERROR_BADDB);
    }
    tables = count.int64(0);
    return ERROR_SUCCESS;
}

// The schema of a file made for a change, unless another process made it meanwhile.
Status SqliteRegistryStore::makeSchema(sqlite3* db, bool readOnly) {
    if (readOnly)
        return ERROR_ACCESS_DENIED;
    Transaction tx(db);
    if (tx.beginCode() != SQLITE_OK)
        return statusOf(tx.beginCode());
    Statement again(db, "SELECT count(*) FROM sqlite_master");
    if (again.step() == SQLITE_ROW && again.int64(0) == 0) {
        if (const Status status = createSchema(db); status != ERROR_SUCCESS)
            return status;
    }
    const int code = tx.commit();
    return code == SQLITE_OK ? ERROR_SUCCESS : statusOf(code);
}

// A database that is not the store's own is never read or written as one.
Status SqliteRegistryStore::checkOwnFile(sqlite3* db) {
    Statement id(db, "PRAGMA application_id");
    if (id.step() != SQLITE_ROW || id.int64(0) != applicationId)
        return failOpen(ERROR_BADDB);
    return ERROR_SUCCESS;
}

// The opened file takes the stand-in's place; a change inside a read group moves the group onto
// the file.
Status SqliteRegistryStore::adopt(std::unique_ptr<sqlite3, DbCloser> db, bool readOnly) {
    if (standIn_ && group_) {
        std::swap(db_, db);
        if (const Status status = openTransaction(*group_); status != ERROR_SUCCESS) {
            std::swap(db_, db);
            return status;
        }
    } else {
        db_ = std::move(db);
    }
    standIn_ = false;
    readOnly_ = readOnly;
    return ERROR_SUCCESS;
}

// A failure to open that the next call would meet again: kept, and answered from then on.
Status SqliteRegistryStore::failOpen(Status status) {
    openFailure_ = status;
    return status;
}

Status SqliteRegistryStore::createSchema(sqlite3* db) {
    const std::string schema = "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, "
                               "  name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
                               "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL "
                               "  COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, "
                               "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
                               "PRAGMA application_id = " +
                               std::to_string(applicationId) +
                               ";"
                               "PRAGMA user_version = " +
                               std::to_string(schemaVersion) + ";";
    int code = exec(db, schema.c_str());
    for (const auto& root : predefinedRoots) {
        if (code != SQLITE_OK)
            break;
        Statement insert(db, "INSERT INTO keys(id, parent, name) VALUES(?, NULL, ?)");
        insert.bind(1, rootRowId(root.key)).bind(2, std::string(root.name));
        code = insert.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    return statusOf(code);
}

Status SqliteRegistryStore::openStandIn() {
    if (standIn_)
        return ERROR_SUCCESS;
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(
        ":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY, nullptr);
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (code != SQLITE_OK)
        return statusOf(code);
    if (const Status status = createSchema(db.get()); status != ERROR_SUCCESS)
        return status;
    db_ = std::move(db);
    standIn_ = true;
    readOnly_ = false; // a change opens the file first
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::resolve(Key key, Handle& handle) {
    if (isPredefined(key)) {
        handle = {rootRowId(key), KEY_ALL_ACCESS | KEY_DELETE};
        return ERROR_SUCCESS;
    }
    const auto found = handles_.find(key);
    if (found == handles_.end())
        return ERROR_INVALID_HANDLE;
    // Another process may have deleted the key since it was opened.
    Statement exists(db_.get(), "SELECT 1 FROM keys WHERE id = ?");
    exists.bind(1, found->second.id);
    const int code = exists.step();
    if (code == SQLITE_DONE)
        return ERROR_KEY_DELETED;
    if (code != SQLITE_ROW)
        return statusOf(code);
    handle = found->second;
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::valuesOf(Key key, std::uint32_t right, Use use, Handle& handle) {
    if (const Status status = ensureOpen(use); status != ERROR_SUCCESS)
        return status;
    if (const Status status = resolve(key, handle); status != ERROR_SUCCESS)
        return status;
    if (!(handle.access & right) || (right == KEY_SET_VALUE && readOnly_))
        return ERROR_ACCESS_DENIED;
    return right == KEY_SET_VALUE ? groupIntact() : ERROR_SUCCESS;
}

Status SqliteRegistryStore::groupIntact() const {
    // SQLite ends a transaction by itself on some failures (a full disk, for one); the changes
    // after that would each be kept on their own, and the group would be torn.
    if (group_ && sqlite3_get_autocommit(db_.get()) != 0)
        return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

// Runs a change's steps in one transaction (a savepoint inside a group, which must still be
// whole): kept when every step succeeds, rolled back otherwise.
Status SqliteRegistryStore::changeInTransaction(const std::function<Status()>& steps) {
    if (const Status status = groupIntact(); status != ERROR_SUCCESS)
        return status;
    Transaction tx(db_.get());
    if (tx.beginCode() != SQLITE_OK)
        return statusOf(tx.beginCode());
    if (const Status status = steps(); status != ERROR_SUCCESS)
        return status;
    return statusOf(tx.commit());
}

Status SqliteRegistryStore::findChild(std::int64_t parent, const std::string& name,
                                      std::int64_t& child) {
    Statement find(db_.get(), "SELECT id FROM keys WHERE parent = ? AND name = ?");
    find.bind(1, parent).bind(2, name);
    const int code = find.step();
    if (code == SQLITE_ROW) {
        child = find.int64(0);
        return ERROR_SUCCESS;
    }
    return code == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : statusOf(code);
}

Status SqliteRegistryStore::walk(std::int64_t from, const std::string& subKey, std::int64_t& id) {
    std::vector<std::string> parts;
    if (!splitComponents(subKey, parts))
        return ERROR_BAD_PATHNAME;
    id = from;
    for (const auto& part : parts) {
        if (const Status status = findChild(id, part, id); status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

Key SqliteRegistryStore::newHandle(std::int64_t id, std::uint32_t access) {
    const Key key = nextHandle_++;
    handles_[key] = {id, access};
    return key;
}

Status SqliteRegistryStore::openKey(Key parent, const std::string& subKey, std::uint32_t,
                                    std::uint32_t access, Key& result) {
    // Opening is no change, whatever the rights asked for: the file waits for the first one.
    if (const Status status = ensureOpen(Use::Read); status != ERROR_SUCCESS)
        return status;
    if (readOnly_ && (access & writeRights))
        return ERROR_ACCESS_DENIED;
    Handle from{};
    if (const Status status = resolve(parent, from); status != ERROR_SUCCESS)
        return status;
    std::int64_t id = 0;
    if (const Status status = walk(from.id, subKey, id); status != ERROR_SUCCESS)
        return status;
    result = newHandle(id, access);
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::createKey(Key parent, const std::string& subKey, Key& result) {
    if (const Status status = ensureOpen(Use::Change); status != ERROR_SUCCESS)
        return status;
    Handle from{};
    if (const Status status = resolve(parent, from); status != ERROR_SUCCESS)
        return status;
    std::vector<std::string> parts;
    if (!splitComponents(subKey, parts))
        return ERROR_BAD_PATHNAME;

    std::int64_t existing = 0;
    const Status found = walk(from.id, subKey, existing);
    if (found == ERROR_SUCCESS) {
        result = newHandle(existing, readOnly_ ? KEY_READ : KEY_ALL_ACCESS | KEY_DELETE);
        return ERROR_SUCCESS;
    }
    if (found != ERROR_FILE_NOT_FOUND)
        return found;
    if (readOnly_ || !(from.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    std::int64_t id = from.id;
    const Status made = changeInTransaction([&]() -> Status {
        for (const auto& part : parts) {
            std::int64_t child = 0;
            const Status status = findChild(id, part, child);
            if (status == ERROR_FILE_NOT_FOUND) {
                Statement insert(db_.get(), "INSERT INTO keys(parent, name) VALUES(?, ?)");
                insert.bind(1, id).bind(2, part);
                if (const int code = insert.step(); code != SQLITE_DONE)
                    return statusOf(code);
                child = sqlite3_last_insert_rowid(db_.get());
            } else if (status != ERROR_SUCCESS) {
                return status;
            }
            id = child;
        }
        return ERROR_SUCCESS;
    });
    if (made != ERROR_SUCCESS)
        return made;
    result = newHandle(id, KEY_ALL_ACCESS | KEY_DELETE);
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::queryValue(Key key, const std::string& valueName, std::uint32_t& type,
                                       unsigned char* data, std::uint32_t& size) {
    Handle handle{};
    if (const Status status = valuesOf(key, KEY_QUERY_VALUE, Use::Read, handle);
        status != ERROR_SUCCESS)
        return status;
    Statement query(db_.get(), "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    query.bind(1, handle.id).bind(2, valueName);
    const int code = query.step();
    if (code == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (code != SQLITE_ROW)
        return statusOf(code);
    type = static_cast<std::uint32_t>(query.int64(0));
    const auto length = static_cast<std::uint32_t>(query.bytes(1));
    if (length > size || data == nullptr) {
        size = length;
        return data == nullptr ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }
    if (length > 0)
        std::memcpy(data, query.blob(1), length);
    if (length < size)
        data[length] = '\0';
    size = length;
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::setValue(Key key, const std::string& valueName, std::uint32_t type,
                                     const unsigned char* data, std::uint32_t size) {
    Handle handle{};
    if (const Status status = valuesOf(key, KEY_SET_VALUE, Use::Change, handle);
        status != ERROR_SUCCESS)
        return status;
    Statement upsert(db_.get(), "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?) "
                                "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, "
                                "data = excluded.data");
    upsert.bind(1, handle.id).bind(2, valueName).bind(3, static_cast<std::int64_t>(type));
    upsert.bindBlob(4, data, size);
    return statusOf(upsert.step());
}

Status SqliteRegistryStore::deleteKey(Key parent, const std::string& subKey) {
    // A store that is not there has nothing to delete: it is not made for that.
    if (const Status status = ensureOpen(Use::Read); status != ERROR_SUCCESS)
        return status;
    Handle from{};
    if (const Status status = resolve(parent, from); status != ERROR_SUCCESS)
        return status;
    if (readOnly_)
        return ERROR_ACCESS_DENIED;
    return changeInTransaction([&]() -> Status {
        std::int64_t id = 0;
        if (const Status status = walk(from.id, subKey, id); status != ERROR_SUCCESS)
            return status;
        if (id <= rootRowId(HKEY_DYN_DATA))
            return ERROR_ACCESS_DENIED; // the predefined roots stay
        Statement children(db_.get(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        children.bind(1, id);
        if (const int code = children.step(); code == SQLITE_ROW)
            return ERROR_ACCESS_DENIED;
        else if (code != SQLITE_DONE)
            return statusOf(code);
        Statement values(db_.get(), "DELETE FROM vals WHERE key = ?");
        values.bind(1, id);
        if (const int code = values.step(); code != SQLITE_DONE)
            return statusOf(code);
        Statement keyRow(db_.get(), "DELETE FROM keys WHERE id = ?");
        keyRow.bind(1, id);
        return statusOf(keyRow.step());
    });
}

Status SqliteRegistryStore::deleteValue(Key key, const std::string& valueName) {
    Handle handle{};
    if (const Status status = valuesOf(key, KEY_SET_VALUE, Use::Read, handle);
        status != ERROR_SUCCESS)
        return status;
    Statement erase(db_.get(), "DELETE FROM vals WHERE key = ? AND name = ?");
    erase.bind(1, handle.id).bind(2, valueName);
    if (const int code = erase.step(); code != SQLITE_DONE)
        return statusOf(code);
    return sqlite3_changes(db_.get()) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

void SqliteRegistryStore::setWait(int milliseconds) {
    waitMs_ = milliseconds;
    if (db_)
        sqlite3_busy_timeout(db_.get(), waitMs_);
}

Status SqliteRegistryStore::beginGroup(Group kind) {
    if (group_)
        return ERROR_INVALID_PARAMETER;
    setWait(groupWaitMs);
    Status status = ensureOpen(kind == Group::Change ? Use::Change : Use::Read);
    if (status == ERROR_SUCCESS && kind == Group::Change && readOnly_)
        status = ERROR_ACCESS_DENIED;
    if (status == ERROR_SUCCESS)
        status = openTransaction(kind);
    if (status != ERROR_SUCCESS) {
        setWait(busyTimeoutMs);
        return status;
    }
    group_ = kind;
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::openTransaction(Group kind) {
    sqlite3* db = db_.get();
    if (kind == Group::Change)
        return statusOf(exec(db, "BEGIN IMMEDIATE"));
    // A deferred transaction takes its read lock at its first read: take it now, so that the
    // one wait is here.
    int code = exec(db, "BEGIN");
    if (code != SQLITE_OK)
        return statusOf(code);
    Statement first(db, "SELECT count(*) FROM keys");
    code = first.step();
    if (code != SQLITE_ROW) {
        exec(db, "ROLLBACK");
        return statusOf(code);
    }
    return ERROR_SUCCESS;
}

Status SqliteRegistryStore::endGroup(bool keep) {
    if (!group_)
        return ERROR_INVALID_PARAMETER;
    group_.reset();
    Status status = ERROR_SUCCESS;
    sqlite3* db = db_.get();
    if (sqlite3_get_autocommit(db) != 0) {
        status = keep ? ERROR_CANTWRITE : ERROR_SUCCESS; // ended by a failure: nothing kept
    } else if (keep) {
        if (const int code = exec(db, "COMMIT"); code != SQLITE_OK) {
            exec(db, "ROLLBACK");
            status = statusOf(code);
        }
    } else {
        exec(db, "ROLLBACK");
    }
    setWait(busyTimeoutMs);
    return status;
}

Status SqliteRegistryStore::closeKey(Key key) {
    if (isPredefined(key))
        return ERROR_SUCCESS;
    return handles_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace kestrova::registry
