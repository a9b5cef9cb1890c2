// The on-disk hive: persistence, sharing between processes, and files it must not harm.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "adapters/sqlite/SqliteRegistryStore.h"
#include "registry/CustomRegistry.h"
#include "tests/support/ScriptedMessageBox.h"
#include "tests/support/TempDir.h"

// Passed to posix_spawn so each helper process gets the test's own environment.
extern char** environ;

using namespace kestrova;
using registry::CustomRegistry;
using registry::SqliteRegistryStore;

namespace {

// The path is backslash-separated with the root's name first. CreateKey makes it, and the values
// in every test are written under it.
const std::string key = "HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings";

// Members are built in declaration order. So store and messages exist before reg, which holds
// them, and reg is destroyed before them. Reordering the fields would hand reg objects not yet
// built.
struct Registry {
    explicit Registry(const std::filesystem::path& file) : store(file) {}
    SqliteRegistryStore store;
    test::ScriptedMessageBox messages;
    CustomRegistry reg{store, messages, "Kestrova Converter"};
};

// argv[0] is both the program to run and the child's first argument. posix_spawn does not search
// PATH, so it must be a path. The pointers borrow from args, which outlives the call. Returns -1
// if the spawn fails, which the callers' ASSERT_GT catches.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Returns the child's exit code, or -1 when it did not exit normally (for example after SIGKILL).
// A killed child can therefore never pass as exit code 0.
int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SqliteStore, ValuesOutliveTheProcessThatWroteThem) {
    test::TempDir dir;
    {
        // The scope closes this store before the second one opens, so the read below can only come
        // from the file on disk.
        Registry first(dir / "registry.db");
        first.reg.CreateKey(key);
        first.reg.WriteStringValue(key, "mp3PresetType", "3");
    }
    Registry second(dir / "registry.db");
    EXPECT_EQ(second.reg.ReadValue(key, "mp3PresetType"), "3");
}

// None of the folders on the path exist beforehand. The store must create them all, but only the
// file and its innermost folder (parent_path) have their modes checked.
TEST(SqliteStore, MadePrivateOnFirstUse) {
    test::TempDir dir;
    const auto file = dir / "sub" / "kestrova" / "registry.db";
    Registry r(file);
    r.reg.CreateKey(key);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Two separate processes each write 150 values into the same key at once, one with prefix a and
// one with prefix b. Each helper stops with exit 1 at its first failed write, so two exit codes of
// 0 plus all 300 values read back mean no write was refused or lost.
TEST(SqliteStore, TwoProcessesWritingAtOnceLoseNoWrite) {
    test::TempDir dir;
    const std::string file = (dir / "registry.db").string();
    constexpr int count = 150;
    const pid_t a = spawn({REGISTRY_WRITER, file, key, "a", std::to_string(count)});
    const pid_t b = spawn({REGISTRY_WRITER, file, key, "b", std::to_string(count)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(waitFor(a), 0);
    EXPECT_EQ(waitFor(b), 0);

    Registry r(file);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(r.reg.ReadValue(key, "a" + std::to_string(i)), std::to_string(i));
        EXPECT_EQ(r.reg.ReadValue(key, "b" + std::to_string(i)), std::to_string(i));
    }
}

// A writer killed at any moment leaves a store that passes SQLite's integrity check, holds
// every value it finished writing and none it did not (values are written in order, so what
// is there is an unbroken run from the first), and takes the next writer's values.
TEST(SqliteStore, SurvivesItsWriterBeingKilledMidWrite) {
    test::TempDir dir;
    const std::string file = (dir / "registry.db").string();
    // The fixed seed 7 gives the same sequence of kill delays on every run.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> delayMs(5, 400); // a write takes some 10 ms
    std::vector<int> written;
    for (int round = 0; round < 12; ++round) {
        const std::string prefix = "r" + std::to_string(round) + "_";
        // A million values is far more than can be written before the kill, which comes at most
        // 400 ms later. Each writer is therefore always interrupted partway.
        const pid_t writer = spawn({REGISTRY_WRITER, file, key, prefix, "1000000"});
        ASSERT_GT(writer, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(gen)));
        kill(writer, SIGKILL);
        // Reaps the killed child; its status is not checked.
        waitFor(writer);
        // Killed before it made the store (a slow start, under a sanitizer say): nothing to
        // check in this round.
        if (!std::filesystem::exists(file)) {
            // Pushing 0 keeps the index in written equal to the round number. The final loop
            // relies on this to rebuild each round's prefix.
            written.push_back(0);
            continue;
        }

        sqlite3* raw = nullptr;
        // Read-write: the next opener is who rolls back what the killed writer left unfinished.
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        std::string integrity;
        char* error = nullptr;
        // The callback appends column 0 of each row. integrity_check returns a single row "ok"
        // when the database is sound and one row per problem otherwise, so the joined text equals
        // "ok" only for a sound file.
        sqlite3_exec(
            db.get(), "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                return 0;
            },
            &integrity, &error);
        EXPECT_EQ(integrity, "ok") << "round " << round << ": " << (error ? error : "");
        sqlite3_free(error);
        // Closes this raw connection before the store opens the same file for the reads below.
        db.reset();

        Registry r(file);
        // Counts the unbroken run from 0. For example, if r3_0 through r3_41 are present, count
        // ends at 42. The loop below then requires r3_43 through r3_61 to be absent; r3_42 itself
        // is already known not to match.
        int count = 0;
        while (r.reg.ReadValueOrDefault(key, prefix + std::to_string(count), "") ==
               std::to_string(count))
            ++count;
        for (int gap = count + 1; gap < count + 20; ++gap)
            EXPECT_EQ(r.reg.ReadValueOrDefault(key, prefix + std::to_string(gap), "none"), "none")
                << "round " << round << " holds value " << gap << " but not " << count;
        written.push_back(count);
    }
    // Nothing of an earlier round was lost to a later kill, and the store still takes writes.
    EXPECT_EQ(waitFor(spawn({REGISTRY_WRITER, file, key, "after", "5"})), 0);
    Registry r(file);
    // Checks the last value each round's run reached (written[round] - 1). Rounds that recorded 0
    // have nothing to check.
    for (std::size_t round = 0; round < written.size(); ++round)
        if (written[round] > 0) {
            const std::string last = std::to_string(written[round] - 1);
            EXPECT_EQ(r.reg.ReadValue(key, "r" + std::to_string(round) + "_" + last), last);
        }
    // after4 is the last of the five values the final writer puts in.
    EXPECT_EQ(r.reg.ReadValue(key, "after4"), "4");
}

// The file is made with one value, then set to owner-read-only and its bytes saved. Reads must
// still work. Each change must fail with ERROR_ACCESS_DENIED, or "Error" from DeleteValue, without
// showing a message, and the bytes must not change.
TEST(SqliteStore, ReadOnlyFileKeepsItsValuesAndRefusesWritesSilently) {
    test::TempDir dir;
    const auto file = dir / "registry.db";
    {
        Registry r(file);
        r.reg.CreateKey(key);
        r.reg.WriteStringValue(key, "kept", "old");
    }
    const std::string before = test::readFile(file);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);

    Registry r(file);
    EXPECT_EQ(r.reg.ReadValue(key, "kept"), "old");
    EXPECT_EQ(r.reg.ReadValueOrDefault(key, "missing", "dflt"), "dflt");
    r.reg.WriteStringValue(key, "kept", "new");
    EXPECT_EQ(r.reg.lastStatus(), registry::ERROR_ACCESS_DENIED);
    r.reg.CreateKey(key + "\\New");
    EXPECT_EQ(r.reg.lastStatus(), registry::ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.reg.DeleteValue(key, "kept"), "Error");
    EXPECT_EQ(r.reg.ReadValue(key, "kept"), "old");
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_EQ(test::readFile(file), before);
}

TEST(SqliteStore, ReadOnlyFolderWithoutAStoreGivesDefaults) {
    test::TempDir dir;
    const auto folder = dir / "locked";
    std::filesystem::create_directory(folder);
    // The folder can be read and entered but not written, so the store file can never be created
    // inside it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    Registry r(folder / "registry.db");
    r.reg.CreateKey(key);
    r.reg.WriteStringValue(key, "v", "x");
    EXPECT_EQ(r.reg.ReadValueOrDefault(key, "v", "dflt"), "dflt");
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "registry.db"));
}

// Reading a store whose file is not there is the first run's state: every value missing, and
// nothing made on the disk, not even the folder. Only a change makes the file.
struct AbsentStoreCall {
    const char* name;
    // Gets both the registry and its store, so a row can work through either layer.
    std::function<void(CustomRegistry&, SqliteRegistryStore&)> call;
};

// Lets gtest print a failing row by its name.
void PrintTo(const AbsentStoreCall& call, std::ostream* os) {
    *os << call.name;
}

class AbsentStore : public ::testing::TestWithParam<AbsentStoreCall> {};

// The file sits under two folders that do not exist. After the call, even the outer folder
// "config" must still be missing.
TEST_P(AbsentStore, ReadsAsEmptyAndIsNotMade) {
    test::TempDir dir;
    const auto file = dir / "config" / "kestrova" / "registry.db";
    Registry r(file);
    GetParam().call(r.reg, r.store);
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));
    EXPECT_TRUE(r.messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AbsentStore,
    ::testing::Values(
        AbsentStoreCall{"ReadGroup",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            // A read group can begin with no file. A read inside it gives the
                            // default and sets lastStatus to ERROR_FILE_NOT_FOUND, and
                            // EndGroup(false) then succeeds.
                            EXPECT_EQ(reg.BeginGroup(registry::Group::Read),
                                      registry::ERROR_SUCCESS);
                            EXPECT_EQ(reg.ReadValueOrDefault(key, "mp3PresetType", "0"), "0");
                            EXPECT_EQ(reg.lastStatus(), registry::ERROR_FILE_NOT_FOUND);
                            EXPECT_EQ(reg.EndGroup(false), registry::ERROR_SUCCESS);
                        }},
        AbsentStoreCall{"ReadValue",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            EXPECT_EQ(reg.ReadValue(key, "mp3PresetType"), "Error");
                            EXPECT_EQ(reg.lastStatus(), registry::ERROR_FILE_NOT_FOUND);
                        }},
        AbsentStoreCall{"Deletes",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            // Deleting a value gives "Error", and deleting a key leaves
                            // ERROR_FILE_NOT_FOUND, with no file made.
                            EXPECT_EQ(reg.DeleteValue(key, "mp3PresetType"), "Error");
                            reg.DeleteKey(key);
                            EXPECT_EQ(reg.lastStatus(), registry::ERROR_FILE_NOT_FOUND);
                        }},
        // A root is in every hive; opening it, even for writing, changes nothing.
        AbsentStoreCall{"RootOpened",
                        [](CustomRegistry&, SqliteRegistryStore& store) {
                            // The empty subpath opens the root itself. KEY_ALL_ACCESS still
                            // creates nothing, and the value calls on it report
                            // ERROR_FILE_NOT_FOUND.
                            registry::Key root = 0;
                            ASSERT_EQ(store.openKey(registry::HKEY_CURRENT_USER, "", 0,
                                                    registry::KEY_ALL_ACCESS, root),
                                      registry::ERROR_SUCCESS);
                            std::uint32_t type = 0, size = 0;
                            EXPECT_EQ(store.queryValue(root, "v", type, nullptr, size),
                                      registry::ERROR_FILE_NOT_FOUND);
                            EXPECT_EQ(store.deleteValue(root, "v"), registry::ERROR_FILE_NOT_FOUND);
                            EXPECT_EQ(store.closeKey(root), registry::ERROR_SUCCESS);
                        }}),
    [](const auto& row) { return std::string(row.param.name); });

// Each kind of change makes the file and its folder, private, and keeps what it wrote.
class FirstChange : public ::testing::TestWithParam<AbsentStoreCall> {};

// The inner scope destroys the registry and its store before the file is checked. A fresh Registry
// then has to find "kept" on disk.
TEST_P(FirstChange, MakesTheStore) {
    test::TempDir dir;
    const auto file = dir / "config" / "kestrova" / "registry.db";
    {
        Registry r(file);
        ASSERT_EQ(r.reg.ReadValue(key, "v"), "Error"); // the read before changes nothing
        GetParam().call(r.reg, r.store);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Registry again(file);
    EXPECT_EQ(again.reg.ReadValue(key, "v"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FirstChange,
    ::testing::Values(
        // The window's start and quit.
        AbsentStoreCall{"ChangeGroup",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            ASSERT_EQ(reg.BeginGroup(registry::Group::Change),
                                      registry::ERROR_SUCCESS);
                            reg.CreateKey(key);
                            reg.WriteStringValue(key, "v", "kept");
                            EXPECT_EQ(reg.EndGroup(true), registry::ERROR_SUCCESS);
                        }},
        AbsentStoreCall{"CreateKey",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            reg.CreateKey(key);
                            reg.WriteStringValue(key, "v", "kept");
                        }},
        // A change inside a read group moves the group onto the file, and is kept with it.
        AbsentStoreCall{"InsideAReadGroup",
                        [](CustomRegistry& reg, SqliteRegistryStore&) {
                            ASSERT_EQ(reg.BeginGroup(registry::Group::Read),
                                      registry::ERROR_SUCCESS);
                            // Inside the group the value starts missing. Once written, it can be
                            // read within the same group, and EndGroup(true) keeps it.
                            EXPECT_EQ(reg.ReadValueOrDefault(key, "v", "none"), "none");
                            reg.CreateKey(key);
                            reg.WriteStringValue(key, "v", "kept");
                            EXPECT_EQ(reg.ReadValue(key, "v"), "kept");
                            EXPECT_EQ(reg.EndGroup(true), registry::ERROR_SUCCESS);
                        }}),
    [](const auto& row) { return std::string(row.param.name); });

// Another process makes the store after this one found it missing: the next read sees it, and
// a read group sees it from its next beginning on.
TEST(SqliteStore, AStoreMadeMeanwhileIsReadFromThen) {
    test::TempDir dir;
    const auto file = dir / "registry.db";
    // The reader opens the root and begins a read group before the file exists. The writer then
    // creates the file inside the scope below.
    Registry reader(file);
    registry::Key root = 0;
    ASSERT_EQ(reader.store.openKey(registry::HKEY_LOCAL_MACHINE, "", 0, registry::KEY_READ, root),
              registry::ERROR_SUCCESS);
    ASSERT_EQ(reader.reg.BeginGroup(registry::Group::Read), registry::ERROR_SUCCESS);
    {
        Registry writer(file);
        writer.reg.CreateKey(key);
        writer.reg.WriteStringValue(key, "v", "made");
        writer.reg.WriteStringValue("HKEY_LOCAL_MACHINE", "top", "root value");
    }
    // Inside the group that began before the file existed, the new value is not seen.
    EXPECT_EQ(reader.reg.ReadValueOrDefault(key, "v", "none"), "none");
    reader.reg.EndGroup(false);
    EXPECT_EQ(reader.reg.ReadValue(key, "v"), "made");
    // A root opened before the file was there is the file's root.
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(reader.store.queryValue(root, "top", type, nullptr, size), registry::ERROR_SUCCESS);
    // 10 is the length of "root value" without a terminating zero.
    EXPECT_EQ(size, 10u);
}

// An empty file (its maker ended before writing anything) reads as an empty store and stays
// empty until the first change.
TEST(SqliteStore, AnEmptyFileIsWrittenOnlyByAChange) {
    test::TempDir dir;
    const auto file = dir / "registry.db";
    // Creates a zero-byte file at the store's path.
    test::writeFile(file, "");
    Registry r(file);
    EXPECT_EQ(r.reg.BeginGroup(registry::Group::Read), registry::ERROR_SUCCESS);
    EXPECT_EQ(r.reg.ReadValueOrDefault(key, "v", "dflt"), "dflt");
    r.reg.EndGroup(false);
    // Beginning and ending a read group on the empty file must not write any bytes to it.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    r.reg.CreateKey(key);
    r.reg.WriteStringValue(key, "v", "x");
    // A new Registry opened on the file reads back the value written just above.
    EXPECT_EQ(Registry(file).reg.ReadValue(key, "v"), "x");
}

// Files at the store's path that are not a hive of ours are never written to.
class ForeignFile : public ::testing::TestWithParam<std::string> {};

// The fixed seed 42 gives the same bytes on every run. Each 32-bit draw is cut down to a single
// char.
std::string randomBytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

// Builds a genuine SQLite database holding another program's table. It is closed before its bytes
// are returned, so those bytes are what the later comparison uses.
std::string otherProgramsDatabase(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return test::readFile(file);
}

// For every kind of file, writes must change nothing. ReadValue and DeleteValue give "Error",
// ReadValueOrDefault gives the default, and DeleteKey leaves ERROR_BADDB. No message is shown and
// the file stays byte for byte the same.
TEST_P(ForeignFile, GivesDefaultsAndStaysByteForByte) {
    test::TempDir dir;
    const auto file = dir / "registry.db";
    std::string before;
    if (GetParam() == "garbage")
        test::writeFile(file, before = randomBytes(8192));
    else if (GetParam() == "text")
        test::writeFile(file, before = "[settings]\nmp3PresetType=3\n");
    else
        before = otherProgramsDatabase(file);

    Registry r(file);
    r.reg.CreateKey(key);
    r.reg.WriteStringValue(key, "mp3PresetType", "3");
    EXPECT_EQ(r.reg.ReadValue(key, "mp3PresetType"), "Error");
    EXPECT_EQ(r.reg.ReadValueOrDefault(key, "mp3PresetType", "0"), "0");
    EXPECT_EQ(r.reg.DeleteValue(key, "mp3PresetType"), "Error");
    r.reg.DeleteKey(key);
    EXPECT_EQ(r.reg.lastStatus(), registry::ERROR_BADDB);
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_EQ(test::readFile(file), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignFile,
                         ::testing::Values("garbage", "text", "other_programs_database"));

TEST(SqliteStore, HandleOfAKeyDeletedMeanwhileFails) {
    test::TempDir dir;
    SqliteRegistryStore store(dir / "registry.db");
    registry::Key created = 0, opened = 0, root = 0;
    // The key is created as "Software\\Gone" and opened as "software\\gone", so path lookup
    // ignores case.
    ASSERT_EQ(store.createKey(registry::HKEY_CURRENT_USER, "Software\\Gone", created), 0);
    ASSERT_EQ(store.closeKey(created), 0);
    ASSERT_EQ(
        store.openKey(registry::HKEY_CURRENT_USER, "software\\gone", 0, registry::KEY_READ, opened),
        0);
    ASSERT_EQ(store.openKey(registry::HKEY_CURRENT_USER, "", 0, registry::KEY_WRITE, root), 0);
    ASSERT_EQ(store.deleteKey(root, "Software\\Gone"), 0);
    std::uint32_t type = 0, size = 0;
    // Deleting the key through the root leaves the earlier handle open but stale. Queries on it
    // give ERROR_KEY_DELETED, and it can still be closed exactly once; a second close gives
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(store.queryValue(opened, "", type, nullptr, size), registry::ERROR_KEY_DELETED);
    EXPECT_EQ(store.closeKey(opened), 0);
    EXPECT_EQ(store.closeKey(opened), registry::ERROR_INVALID_HANDLE);
    // Predefined roots cannot be deleted; empty path components are refused.
    EXPECT_EQ(store.deleteKey(root, ""), registry::ERROR_ACCESS_DENIED);
    // The C++ literal is a\\b, an empty component between two separators.
    EXPECT_EQ(store.createKey(registry::HKEY_CURRENT_USER, "a\\\\b", created),
              registry::ERROR_BAD_PATHNAME);
    // A handle opened for reading cannot write.
    ASSERT_EQ(store.openKey(registry::HKEY_CURRENT_USER, "", 0, registry::KEY_READ, opened), 0);
    EXPECT_EQ(store.setValue(opened, "v", registry::REG_SZ,
                             reinterpret_cast<const unsigned char*>("x"), 1),
              registry::ERROR_ACCESS_DENIED);
}

// Order of lookup: KESTROVA_REGISTRY is used as the whole path. Otherwise an absolute
// XDG_CONFIG_HOME plus /kestrova/registry.db is used. Otherwise HOME plus
// /.config/kestrova/registry.db is used. Only EXPECT is used, so the restores at the end always
// run.
TEST(SqliteStore, DefaultLocation) {
    const auto restore = [](const char* name, const char* old) {
        if (old)
            setenv(name, old, 1);
        else
            unsetenv(name);
    };
    const char* oldRegistry = std::getenv("KESTROVA_REGISTRY");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copies are made because setenv may overwrite the strings getenv returned.
    const std::string savedRegistry = oldRegistry ? oldRegistry : "";
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("KESTROVA_REGISTRY", "/tmp/x/registry.db", 1);
    EXPECT_EQ(SqliteRegistryStore::defaultLocation(), "/tmp/x/registry.db");
    unsetenv("KESTROVA_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(SqliteRegistryStore::defaultLocation(), "/cfg/kestrova/registry.db");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as the XDG rules say
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(SqliteRegistryStore::defaultLocation(), "/home/someone/.config/kestrova/registry.db");

    // The restore passes the copies, or nullptr for a variable that was unset, which removes it
    // again.
    restore("KESTROVA_REGISTRY", oldRegistry ? savedRegistry.c_str() : nullptr);
    restore("XDG_CONFIG_HOME", oldXdg ? savedXdg.c_str() : nullptr);
    restore("HOME", oldHome ? savedHome.c_str() : nullptr);
}

} // namespace
