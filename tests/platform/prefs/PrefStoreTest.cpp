/*
 * Exercises PrefStore against real files in temporary folders and compares what it keeps in
 * memory, what it leaves on disk and what it logs. Most persistence tests open a store in an inner
 * block and change it, let the destructor commit, then read the file back through a second store
 * or a plain SQLite connection. Damaged, foreign, locked and unwritable files are set up
 * beforehand, and the Log handed to open is checked for the expected error lines. A fixture uses
 * SQL triggers to see which rows a commit touches, and a separate writer process is killed mid-run
 * to show that frames are committed whole.
 */
#include "platform/prefs/PrefStore.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Log.h"

// POSIX leaves this declaration to the program. runAndKillWriter passes it on, so the spawned
// writer gets the environment of the test process.
extern char** environ;

namespace vm {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing X characters in place, so the template must be a mutable
        // string. The pointer it returns points into tmpl and is copied into dir_ before tmpl goes
        // out of scope.
        std::string tmpl = (fs::temp_directory_path() / "vm-prefs-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        dir_ = made;
    }
    // The error_code overload keeps a failed cleanup from throwing out of a destructor, which
    // would end the test run. Locals are destroyed in reverse order, so declare a TempDir before
    // any store that uses it: the store then closes its file before the folder goes.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Only builds a path and creates nothing. The name may contain subfolders, and an empty name
    // gives the folder itself.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

// A file that cannot be opened gives an empty string, the same result as an empty file. Callers
// that care about the difference check for existence first, as holdsBytes does.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares a file's bytes without dumping binary contents into the test output.
::testing::AssertionResult holdsBytes(const std::string& path, const std::string& expected) {
    // Needed because readBytes gives an empty string for a missing file, which would match an
    // empty expectation.
    if (!fs::exists(path)) return ::testing::AssertionFailure() << path << " does not exist";
    const std::string actual = readBytes(path);
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one content is a prefix of the other, the scan stops at the shorter length: "abc"
    // against "abcd" reports byte 3.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected "
                                         << expected.size() << "; first difference at byte " << at;
}

// Replaces whatever the file held. The stream closes on return, so a store opened on the next line
// sees the bytes.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Pseudo-random bytes that depend only on n and seed, so a failing damage test can be repeated
// exactly. The unsigned arithmetic wraps around by definition.
std::string garbage(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat
        // after very short cycles.
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// A plain connection to the file, as another tool (or the sqlite3 shell) would open it.
class RawDb {
public:
    // Reports through ADD_FAILURE because the fatal ASSERT macros return from the function and
    // cannot be used in a constructor. A missing file is created rather than refused.
    explicit RawDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    // Closing rolls back a transaction that is still open, which also gives up its locks.
    // sqlite3_close refuses to close while statements are unfinalized, so rows() finalizes its
    // own.
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Accepts several statements separated by semicolons and stops at the first that fails. The
    // message is allocated by SQLite and has to go back through sqlite3_free.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "?");
            sqlite3_free(err);
        }
    }
    // Every row, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        // Compiles only the first statement of the text, so a query passed here should be a single
        // one.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = sqlite3_column_text(st, c);
                // The length comes from sqlite3_column_bytes, asked after the text conversion, so
                // a value with an embedded NUL is kept whole instead of ending at the NUL.
                row.push_back(t ? std::string(reinterpret_cast<const char*>(t),
                                              static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                                : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }
    std::string value(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<none>" : r[0][0];
    }

private:
    sqlite3* db_ = nullptr;
};

// Filters by level, so messages of other levels do not disturb a count of errors. Tests that
// expect complete silence look at log.lines() directly instead.
std::vector<std::string> errorLines(const Log& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
        if (l.level == LogLevel::Error) out.push_back(l.text);
    return out;
}

// "prefix<n>", built without operator+ on a literal (which trips a false -Wrestrict in g++ 12).
std::string numbered(std::string_view prefix, std::size_t n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// Comparing floats with == cannot tell -0.0f from 0.0f, but their bits differ. memcpy reads the
// representation without breaking the aliasing rules.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// --- Values, types and defaults -------------------------------------------------------------------

TEST(PrefStore, ReadsGiveTheValueOnlyForTheStoredTypeAndTheDefaultOtherwise) {
    auto store = PrefStore::inMemory();
    store->setInt("i", 7);
    store->setFloat("f", 2.5f);
    store->setString("s", "text");

    // Expected results of reads without an explicit default. Here 0, 0.f and "" also mean "this
    // type does not match", and the checks with explicit defaults rely on that, so the values
    // stored above must not be zero or empty.
    struct Row {
        const char* key;
        bool present;
        int asInt;
        float asFloat;
        std::string asString;
    };
    // Visible at once, before any commit; a read with another type behaves like an absent key.
    const Row rows[] = {
        {"i", true, 7, 0.f, ""},
        {"f", true, 0, 2.5f, ""},
        {"s", true, 0, 0.f, "text"},
        {"absent", false, 0, 0.f, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(store->hasKey(r.key), r.present);
        EXPECT_EQ(store->getInt(r.key), r.asInt);
        EXPECT_EQ(store->getFloat(r.key), r.asFloat);
        EXPECT_EQ(store->getString(r.key), r.asString);
        // With explicit defaults, the matching type still wins and every other read gives the default.
        EXPECT_EQ(store->getInt(r.key, -1), r.asInt ? r.asInt : -1);
        EXPECT_EQ(store->getFloat(r.key, -1.f), r.asFloat != 0.f ? r.asFloat : -1.f);
        EXPECT_EQ(store->getString(r.key, "def"), r.asString.empty() ? "def" : r.asString);
    }

    // A stored zero is a value, not an absent key.
    store->setInt("zero", 0);
    // getInt without a default gives 0 for an absent key as well, so only hasKey and a non-zero
    // default can tell a stored zero apart.
    EXPECT_TRUE(store->hasKey("zero"));
    EXPECT_EQ(store->getInt("zero", 5), 0);
    store->setString("empty", "");
    EXPECT_EQ(store->getString("empty", "def"), "");
}

TEST(PrefStore, OverwritingWithAnotherTypeReplacesTheValueOnDiskToo) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    {
        auto store = PrefStore::open(path, nullptr);
        // Committing both keys with their first type puts rows in the file, so the second commit
        // has to change the type of existing rows and not just insert new ones.
        store->setInt("k", 5);
        store->setString("m", "was a string");
        store->commit();
        store->setString("k", "now text");
        store->setFloat("m", 0.25f);
        store->commit();
        EXPECT_EQ(store->getInt("k", -1), -1);
        EXPECT_EQ(store->getString("m", "def"), "def");
    }
    {
        // Read through SQLite directly, after the store has closed, to see the type column itself.
        // A second store would show only its own interpretation of the row.
        RawDb raw(path);
        EXPECT_EQ(raw.rows("SELECT key, type, value FROM prefs ORDER BY key"),
                  (std::vector<std::vector<std::string>>{{"k", "string", "now text"}, {"m", "float", "0.25"}}));
    }
    auto store = PrefStore::open(path, nullptr);
    EXPECT_EQ(store->getString("k"), "now text");
    EXPECT_EQ(store->getInt("k", -1), -1);
    EXPECT_EQ(store->getFloat("m"), 0.25f);
    EXPECT_EQ(store->getString("m", "def"), "def");
}

TEST(PrefStore, FloatsRoundTripBitExactlyThroughTheFile) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    // Covers values that decimal text easily spoils: 0.1f and a third are rounded in binary,
    // 16777215 is 2^24 - 1 and fills the whole significand, and the rest are negative zero, the
    // smallest denormal, both ends of the range and the infinities.
    const float values[] = {0.1f,
                            -0.0f,
                            1.0f / 3.0f,
                            3.14159274f,
                            -2.5e-8f,
                            16777215.f,
                            std::numeric_limits<float>::denorm_min(),
                            FLT_MIN,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    {
        auto store = PrefStore::open(path, nullptr);
        for (std::size_t i = 0; i < std::size(values); ++i) store->setFloat(numbered("f", i), values[i]);
        // Kept out of the table because it is checked with isnan and not by equal bits. SQLite
        // turns a NaN bound as a REAL into NULL, so this value cannot travel through the file as a
        // plain number.
        store->setFloat("nan", std::numeric_limits<float>::quiet_NaN());
    }
    Log log;
    auto store = PrefStore::open(path, &log);
    EXPECT_TRUE(log.lines().empty());
    // The default 42 is not among the values, so a key that was lost or came back with another
    // type cannot pass by accident.
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(bitsOf(store->getFloat(numbered("f", i), 42.f)), bitsOf(values[i])) << values[i];
    EXPECT_TRUE(std::isnan(store->getFloat("nan")));
}

TEST(PrefStore, KeysAndStringsWithQuotesNulsAndSqlAreStoredVerbatim) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    // Each string serves as a key and as a value, including the empty one. The explicit length of
    // 10 is needed because construction from a literal alone would stop at the NUL, after 3
    // characters. The last string is longer than SQLite's largest page of 65536 bytes, so it
    // cannot fit in one page.
    const std::string tricky[] = {
        "it's",
        "\"; DROP TABLE prefs; --",
        "'); DELETE FROM prefs; --",
        std::string("nul\0inside", 10),
        "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93",
        "",
        std::string(100000, 'z'),
    };
    {
        auto store = PrefStore::open(path, nullptr);
        for (std::size_t i = 0; i < std::size(tricky); ++i) {
            store->setString(tricky[i], tricky[i]);
            store->setString(numbered("value", i), tricky[i]);
        }
    }
    auto store = PrefStore::open(path, nullptr);
    // Seven strings, each stored once as a key and once under "value0" to "value6", make 14
    // entries. A lower count would mean that two keys had been merged.
    EXPECT_EQ(store->entries().size(), 2 * std::size(tricky));
    for (std::size_t i = 0; i < std::size(tricky); ++i) {
        EXPECT_TRUE(store->hasKey(tricky[i])) << i;
        EXPECT_EQ(store->getString(tricky[i]), tricky[i]) << i;
        EXPECT_EQ(store->getString(numbered("value", i)), tricky[i]) << i;
    }
}

TEST(PrefStore, EntriesAreSortedWithTypeNamesAndValueText) {
    auto store = PrefStore::inMemory();
    // The keys are set out of order, so the comparison below shows that entries() sorts them. It
    // also fixes the text of floats: a whole number keeps its ".0", and 0.1f reads "0.1" and not a
    // longer expansion.
    store->setString("c", "x y");
    store->setInt("b", -3);
    store->setFloat("a", 1.5f);
    store->setFloat("d", 1.0f);
    store->setFloat("e", 0.1f);
    store->setInt("gone", 1);
    store->deleteKey("gone");
    EXPECT_EQ(store->entries(), (std::vector<PrefStore::Entry>{{"a", "float", "1.5"},
                                                               {"b", "int", "-3"},
                                                               {"c", "string", "x y"},
                                                               {"d", "float", "1.0"},
                                                               {"e", "float", "0.1"}}));
}

// --- Deleting ---------------------------------------------------------------------------------------

TEST(PrefStore, DeleteKeyAndDeleteAllArePersisted) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    {
        auto store = PrefStore::open(path, nullptr);
        store->setInt("a", 1);
        store->setInt("b", 2);
        store->setFloat("c", 3.f);
        store->setString("d", "four");
        // Puts the four rows on disk first, so that the deletes below have real rows to remove and
        // are not merely cancelling unsaved sets.
        store->commit();
        store->deleteKey("b");
        store->deleteKey("never-there");
        // Deleted and set again in the same frame: the new value is what counts.
        store->deleteKey("d");
        store->setString("d", "four again");
        EXPECT_FALSE(store->hasKey("b"));
        EXPECT_EQ(store->getInt("b", -1), -1);
    }
    {
        auto store = PrefStore::open(path, nullptr);
        EXPECT_EQ(store->entries(), (std::vector<PrefStore::Entry>{
                                        {"a", "int", "1"}, {"c", "float", "3.0"}, {"d", "string", "four again"}}));
        store->deleteAll();
        EXPECT_FALSE(store->hasKey("a"));
        store->setInt("after", 9);  // a set after deleteAll in the same frame survives it
        store->commit();
    }
    {
        auto store = PrefStore::open(path, nullptr);
        EXPECT_EQ(store->entries(), (std::vector<PrefStore::Entry>{{"after", "int", "9"}}));
        // Keys set and then wiped in the same frame are not written back by the commit.
        store->setInt("wiped", 5);
        store->setString("wiped too", std::string(64, 'w'));
        // "after" already has a row with 9 and now has a pending 10, while the two other keys have
        // no row yet. deleteAll has to drop the pending insert and the pending update along with
        // the stored row.
        store->setInt("after", 10);
        store->deleteAll();
        store->commit();
    }
    auto store = PrefStore::open(path, nullptr);
    EXPECT_TRUE(store->entries().empty());
    // Counts rows in the file as well, because a store can skip rows on loading and entries()
    // alone would not reveal them.
    RawDb raw(path);
    EXPECT_EQ(raw.value("SELECT count(*) FROM prefs"), "0");
}

TEST(PrefStore, DestructorCommitsPendingChanges) {
    TempDir dir;
    const std::string path = dir.file("nested/folders/prefs.db");  // parents are created
    {
        auto store = PrefStore::open(path, nullptr);
        EXPECT_TRUE(store->durable());
        store->setInt("soundsPref", 1);
        store->setFloat("flyAmount", 0.75f);
        // Shows that nothing has been committed so far, so the values found below can only have
        // been written by the destructor.
        EXPECT_TRUE(store->hasPendingChanges());
    }
    auto store = PrefStore::open(path, nullptr);
    EXPECT_EQ(store->getInt("soundsPref"), 1);
    EXPECT_EQ(store->getFloat("flyAmount"), 0.75f);
}

// --- What a commit writes ---------------------------------------------------------------------------

// Records every row change the store's connection makes, through triggers kept in the file itself.
class PrefStoreCommit : public ::testing::Test {
protected:
    // Seeds k0 to k4 with the values 0 to 4 through a first store, and only then adds the
    // triggers, so the audit starts empty. The store under test is opened last and runs beside the
    // raw connection.
    void SetUp() override {
        {
            auto store = PrefStore::open(path, nullptr);
            for (int i = 0; i < 5; ++i) store->setInt(numbered("k", i), i);
        }
        raw = std::make_unique<RawDb>(path);
        // Triggers belong to the file's schema, so they also fire for the store's own connection.
        // Their inserts are part of the same transaction, so a commit that is rolled back leaves
        // no audit rows.
        raw->exec(
            "CREATE TABLE audit(op TEXT, key TEXT);"
            "CREATE TRIGGER a_ins AFTER INSERT ON prefs BEGIN INSERT INTO audit VALUES('insert', new.key); END;"
            "CREATE TRIGGER a_upd AFTER UPDATE ON prefs BEGIN INSERT INTO audit VALUES('update', new.key); END;"
            "CREATE TRIGGER a_del AFTER DELETE ON prefs BEGIN INSERT INTO audit VALUES('delete', old.key); END;");
        store = PrefStore::open(path, &log);
        // If the store refused the file with its extra table and triggers, it would run in memory
        // and the "nothing was written" checks would pass for the wrong reason.
        ASSERT_TRUE(log.lines().empty());
        // Taken after the store is open, so that anything opening writes does not count as a later
        // commit.
        version = dataVersion();
    }
    // Changes whenever another connection committed to the file.
    std::string dataVersion() { return raw->value("PRAGMA data_version"); }
    // Returns the changes recorded since the last call and empties the table, so each call covers
    // one stretch of the test. The version is read again because the store may have committed in
    // between; commits made by raw do not change the data_version that raw itself sees.
    std::vector<std::vector<std::string>> audit() {
        auto rows = raw->rows("SELECT op, key FROM audit ORDER BY rowid");
        raw->exec("DELETE FROM audit");
        version = dataVersion();
        return rows;
    }

    // Members are destroyed in reverse order: the store goes first and may still commit and log,
    // then the raw connection, then the log, and the folder last. Keep this order when adding
    // members.
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    Log log;
    std::unique_ptr<RawDb> raw;
    std::unique_ptr<PrefStore> store;
    std::string version;
};

TEST_F(PrefStoreCommit, CommitWithoutChangesWritesNothing) {
    // In WAL mode a commit puts its pages in the -wal file first. An unchanged size and an
    // unchanged data_version together show that no commit took place.
    const auto walSize = fs::file_size(path + "-wal");
    store->commit();
    EXPECT_EQ(dataVersion(), version);
    EXPECT_EQ(fs::file_size(path + "-wal"), walSize);

    // Sets that leave every value as it was, and a key created and deleted within the frame, are no change.
    store->setInt("k1", 1);
    store->setInt("fresh", 3);
    store->deleteKey("fresh");
    store->deleteKey("absent");
    store->commit();
    EXPECT_EQ(dataVersion(), version);
    EXPECT_EQ(fs::file_size(path + "-wal"), walSize);
    // An UPDATE trigger fires even when the new value equals the old one, so this would also catch
    // a row rewritten with the same content.
    EXPECT_TRUE(audit().empty());

    // It does not even start a transaction: with another writer holding the file it still succeeds.
    raw->exec("BEGIN IMMEDIATE");
    store->setInt("k1", 1);
    store->setString("fresh", "x");
    store->deleteKey("fresh");
    store->commit();
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
    EXPECT_FALSE(store->hasPendingChanges());
    raw->exec("ROLLBACK");

    // The same observers do see a real change.
    store->setInt("k1", 11);
    store->commit();
    EXPECT_NE(dataVersion(), version);
    EXPECT_GT(fs::file_size(path + "-wal"), walSize);
}

TEST_F(PrefStoreCommit, OnlyChangedKeysAreWritten) {
    store->setInt("k1", 100);
    store->setInt("k1", 101);  // twice in a frame: one write
    store->setInt("k2", 2);    // unchanged
    store->deleteKey("k3");
    store->setFloat("new", 0.5f);
    store->setFloat("k4", 4.f);  // same number, other type: a change
    store->commit();
    auto rows = audit();
    // Sorted by operation and then key, since the order of writes within one commit is not part of
    // what is expected.
    std::sort(rows.begin(), rows.end());
    // k1 must appear as an update: INSERT OR REPLACE would fire the insert trigger instead. k4
    // counts as changed although 4 equals 4.0, because its type moved from int to float. k0 and k2
    // must not appear.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"delete", "k3"}, {"insert", "new"}, {"update", "k1"}, {"update", "k4"}}));
    EXPECT_EQ(raw->rows("SELECT key, type, value FROM prefs ORDER BY key"),
              (std::vector<std::vector<std::string>>{{"k0", "int", "0"},
                                                     {"k1", "int", "101"},
                                                     {"k2", "int", "2"},
                                                     {"k4", "float", "4.0"},
                                                     {"new", "float", "0.5"}}));
    // The next frame without changes writes nothing again.
    store->commit();
    EXPECT_TRUE(audit().empty());
}

TEST_F(PrefStoreCommit, FailedCommitKeepsChangesAndRetries) {
    raw->exec("BEGIN IMMEDIATE");  // another writer holds the file
    store->setInt("k1", 42);
    store->commit();
    store->setInt("k2", 43);
    store->commit();
    // Both commits above failed on the same lock, and the second had two keys waiting. Without
    // this rule a store that commits once a frame would fill the log for as long as the lock
    // lasted.
    EXPECT_EQ(errorLines(log).size(), 1u) << "a failing streak is logged once";
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_EQ(store->getInt("k1"), 42);
    raw->exec("ROLLBACK");

    // One commit after the lock is released must write both keys, which shows that the second
    // failure did not displace the change kept from the first.
    store->commit();
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(raw->rows("SELECT key, value FROM prefs WHERE key IN ('k1','k2') ORDER BY key"),
              (std::vector<std::vector<std::string>>{{"k1", "42"}, {"k2", "43"}}));
    EXPECT_EQ(errorLines(log).size(), 1u);
}

// --- Damaged and unusable files ---------------------------------------------------------------------

std::string validDatabase(const std::string& path, int rows) {
    {
        auto store = PrefStore::open(path, nullptr);
        for (int i = 0; i < rows; ++i) store->setString(numbered("key", i), std::string(200, 'a' + i % 26));
    }
    // Read only after the store has closed. Closing the last connection copies the WAL back into
    // the main file, so these bytes hold the complete database without its side files.
    std::string bytes = readBytes(path);
    fs::remove(path);
    return bytes;
}

TEST(PrefStore, UnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
    TempDir dir;
    const std::string sample = validDatabase(dir.file("sample.db"), 300);
    // Makes sure that the sample has more than four pages of 4096 bytes, so the damage below falls
    // inside the file.
    ASSERT_GT(sample.size(), 16384u);

    std::string pageDamage = sample;
    // Overwrites bytes 4104 to 8191, which is the second page except for its first 8 bytes. The
    // file header in the first page stays whole, so the file still looks like a database until its
    // content is checked.
    std::memcpy(pageDamage.data() + 4096 + 8, garbage(4096 - 8, 7).data(), 4096 - 8);  // a b-tree page
    std::string headerDamage = sample;
    // The first 100 bytes are SQLite's file header, including the signature that identifies a
    // database.
    std::memcpy(headerDamage.data(), garbage(100, 11).data(), 100);

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The truncated case keeps half of the sample plus 1000 bytes. Half of a whole number of
    // 4096-byte pages is a multiple of 2048, so the cut falls inside a page and not on its edge.
    const Case cases[] = {
        {"garbage", garbage(5000, 3)},
        {"short text", "hello, this is not a database\n"},
        {"damaged header", headerDamage},
        {"damaged page", pageDamage},
        {"truncated", sample.substr(0, sample.size() / 2 + 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the first free name is .corrupt-1 every time.
        TempDir d;
        const std::string path = d.file("prefs.db");
        writeBytes(path, c.bytes);
        Log log;
        {
            auto store = PrefStore::open(path, &log);
            EXPECT_TRUE(store->durable());
            EXPECT_TRUE(store->entries().empty());
            // Must be an ASSERT: it leaves the test when the log is empty, before the lines below
            // index into it.
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
            // The trailing space matters. Without it, the search would also be satisfied by the
            // path inside the ".corrupt-1" name.
            EXPECT_NE(log.lines()[0].text.find(path + " "), std::string::npos) << log.lines()[0].text;
            EXPECT_NE(log.lines()[0].text.find(path + ".corrupt-1"), std::string::npos) << log.lines()[0].text;
            EXPECT_EQ(log.lines()[0].text.find('\n'), std::string::npos) << "one line, however many problems";
            EXPECT_TRUE(holdsBytes(path + ".corrupt-1", c.bytes)) << "moved aside untouched";
            store->setInt("fresh", 1);
        }
        // The fresh file works from then on.
        log.clear();
        auto store = PrefStore::open(path, &log);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(store->getInt("fresh"), 1);
        EXPECT_TRUE(holdsBytes(path + ".corrupt-1", c.bytes));
    }
}

TEST(PrefStore, ADamagedFilesVerdictIsOneLineWithTheCountOfProblems) {
    TempDir dir;
    std::string bytes = validDatabase(dir.file("sample.db"), 300);
    // Damages the second to the sixth page, each with its own seed, while the first page stays
    // whole. Several bad pages give the integrity check more than one problem, which is what the
    // counted message needs.
    for (size_t page = 1; page < 6; ++page) std::memcpy(bytes.data() + 4096 * page + 8, garbage(4096 - 8, int(page)).data(), 4096 - 8);
    const std::string path = dir.file("prefs.db");
    writeBytes(path, bytes);
    Log log;
    auto store = PrefStore::open(path, &log);
    ASSERT_EQ(errorLines(log).size(), 1u);
    const std::string line = errorLines(log)[0];
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_THAT(line, ::testing::ContainsRegex("integrity check: [0-9]+ problems, the first: "));
    EXPECT_THAT(line, ::testing::HasSubstr("moved it to " + path + ".corrupt-1 and started empty"));
}

TEST(PrefStore, AnotherApplicationsDatabaseIsLeftUntouched) {
    struct Case {
        const char* name;
        const char* sql;
        const char* holds;
    };
    // Each fragment names what gave the file away. With five objects the message lists three and
    // counts the other 2, and 1234 is printed in hexadecimal as 0x000004d2. The last two cases
    // hold a prefs table of the store's own columns, so the shape alone must not be enough to
    // claim a file.
    const Case cases[] = {
        {"other tables", "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO users VALUES(1, 'ann');",
         "it holds users"},
        {"a prefs table of other columns", "CREATE TABLE prefs(name TEXT, data BLOB); INSERT INTO prefs VALUES('a', x'00');",
         "it holds prefs(name,data)"},
        {"many tables", "CREATE TABLE a(x); CREATE TABLE b(x); CREATE VIEW c AS SELECT 1; CREATE TABLE d(x); CREATE TABLE e(x);",
         "it holds a, b, c and 2 more"},
        {"a prefs table of our shape beside tables of its own",
         "CREATE TABLE prefs(key TEXT PRIMARY KEY, type TEXT NOT NULL, value); INSERT INTO prefs VALUES('k', 'int', 7);"
         "CREATE TABLE orders(id INTEGER PRIMARY KEY, total REAL); INSERT INTO orders VALUES(1, 9.5);",
         "it holds orders beside a prefs table"},
        {"our table alone, but another application's mark",
         "PRAGMA application_id = 1234; CREATE TABLE prefs(key TEXT PRIMARY KEY, type TEXT NOT NULL, value);"
         "INSERT INTO prefs VALUES('k', 'int', 7);",
         "it holds application id 0x000004d2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("app.db");
        {
            RawDb raw(path);
            raw.exec(c.sql);
        }
        const std::string before = readBytes(path);
        Log log;
        {
            auto store = PrefStore::open(path, &log);
            ASSERT_EQ(errorLines(log).size(), 1u);
            EXPECT_THAT(errorLines(log)[0], ::testing::HasSubstr("preference store " + path + " cannot be used (it is "
                                                                 "another application's database (" + c.holds));
            EXPECT_FALSE(store->durable());
            // The logged line has to begin with exactly the text of unusableReason(), so the two
            // cannot drift apart.
            EXPECT_THAT(errorLines(log)[0], ::testing::StartsWith(store->unusableReason() + "; "));
            // Two of the cases do hold a row "k", so this fails if the store loads anything before
            // it rejects the file.
            EXPECT_FALSE(store->hasKey("k")) << "nothing is read from it either";
            store->deleteAll();     // what a fresh start asks for: never reaches the file
            store->setInt("k", 1);  // kept in memory only
            store->commit();
            EXPECT_EQ(store->getInt("k"), 1);
        }
        // Compared after the store is gone, so the destructor's commit is covered as well. Even a
        // switch to WAL mode would show, because it changes bytes in the database header.
        EXPECT_TRUE(holdsBytes(path, before));
        EXPECT_FALSE(fs::exists(path + "-wal"));
        EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
    }
    // A database with nothing in it yet is ours to fill.
    TempDir dir;
    { RawDb raw(dir.file("empty.db")); raw.exec("PRAGMA user_version = 0"); }
    Log log;
    auto store = PrefStore::open(dir.file("empty.db"), &log);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(store->durable());
}

TEST(PrefStore, AFileThatCannotBeCreatedIsSaidSo) {
    // /proc takes no new files, whoever asks.
    Log log;
    auto store = PrefStore::open("/proc/self/prefs.db", &log);
    ASSERT_EQ(errorLines(log).size(), 1u);
    EXPECT_THAT(errorLines(log)[0], ::testing::StartsWith("preference store /proc/self/prefs.db cannot be created ("));
    EXPECT_THAT(errorLines(log)[0], ::testing::Not(::testing::HasSubstr("does not exist")));
    EXPECT_FALSE(store->durable());
}

TEST(PrefStore, StoresAreMarkedAsOursAndAnUnmarkedStoreOfOurShapeIsAdopted) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    { PrefStore::open(path, nullptr)->setInt("k", 1); }
    {
        RawDb raw(path);
        EXPECT_EQ(raw.value("PRAGMA application_id"), std::to_string(0x564D4B31));
        // Zero is also what SQLite reports for a file on which no application id was ever set.
        raw.exec("PRAGMA application_id = 0");  // as a store written before files were marked
    }
    Log log;
    {
        auto store = PrefStore::open(path, &log);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_TRUE(store->durable());
        EXPECT_EQ(store->getInt("k"), 1);
    }
    RawDb raw(path);
    // Opening alone must have put the mark back, since the adopted store was given no changes to
    // commit.
    EXPECT_EQ(raw.value("PRAGMA application_id"), std::to_string(0x564D4B31));
}

// Runs `body` in a child process and gives back its exit status (the body returns it).
template <class Body>
int inChild(Body body) {
    // The bodies change the user id and the resource limits. Those apply to a whole process and
    // cannot always be undone, so they must not happen in the test process itself.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the buffered output inherited from the parent, which would
    // otherwise run or be printed a second time.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus the signal number, for example 137 for SIGKILL, so
    // a crash cannot be mistaken for the codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PrefStore, AHealthyStoreThatCannotBeOpenedNowIsLeftAsItIs) {
    // No permission to read it, and a disk with no room left (here: the file-size limit, which fails
    // the writes that opening makes, as a full disk does). Neither says the file is damaged: it must
    // not be moved aside, or the next run would start as a new player.
    struct Case {
        const char* name;
        bool needsOtherUser;
        // Runs in the child, where a failed expectation would not reach the parent, so the result
        // is an exit code: 0 as expected, 90 the setup failed, 91 the store came up durable, 92
        // the error reporting was not as expected. The lambdas capture nothing, which lets them
        // convert to this plain function pointer.
        int (*openIn)(const std::string& path);
    };
    const Case cases[] = {
        {"no permission", true,
         [](const std::string& path) {
             if (::geteuid() == 0 && ::setuid(65534) != 0) return 90;  // root reads anything: open as nobody
             Log log;
             auto store = PrefStore::open(path, &log);
             return store->durable() ? 91 : errorLines(log).size() == 1 && !store->unusableReason().empty() ? 0 : 92;
         }},
        {"full disk", false,
         [](const std::string& path) {
             ::signal(SIGXFSZ, SIG_IGN);
             // Sets the soft and the hard limit to one byte. With SIGXFSZ ignored, a write beyond
             // the limit fails with an error; by default the signal would kill the child.
             const rlimit tiny{1, 1};
             if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) return 90;
             Log log;
             auto store = PrefStore::open(path, &log);
             return store->durable() ? 91 : errorLines(log).size() == 1 ? 0 : 92;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("prefs.db");
        {
            auto store = PrefStore::open(path, nullptr);
            for (int i = 0; i < 50; ++i) store->setInt(numbered("coins", i), i);
        }
        // Without the side files, the main file is the whole store, and opening it has to create
        // them again. Nothing is lost, as closing the store has already merged the WAL; fs::remove
        // accepts a file that is not there.
        fs::remove(path + "-wal");
        fs::remove(path + "-shm");
        const std::string before = readBytes(path);
        // The folder is open to everyone, so moving the file aside would have been allowed.
        fs::permissions(dir.file(""), fs::perms::all);
        // mkdtemp creates a folder that only its owner can enter. Opening it up above means that
        // the child's failure comes from the file's own permissions and not from the folder.
        fs::permissions(path, c.needsOtherUser ? fs::perms::none : fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(inChild([&] { return c.openIn(path); }), 0);
        EXPECT_TRUE(holdsBytes(path, before));
        EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        // Equal bytes show that the file was not touched; loading the last of the 50 keys shows
        // that it is still a working store.
        auto store = PrefStore::open(path, nullptr);
        EXPECT_EQ(store->getInt("coins49"), 49) << "the player's coins are still there";
    }
}

TEST(PrefStore, MovingAsideTakesTheJournalFilesAndPicksAFreeName) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    const std::string taken = "an older damaged file";
    writeBytes(path + ".corrupt-1", taken);
    writeBytes(path + ".corrupt-2-shm", taken);  // a name is free only when all three files are
    // Each file gets its own size and seed, so the checks below would notice if two of the three
    // were swapped when moved.
    const std::string bad = garbage(3000, 5), badWal = garbage(2000, 6), badShm = garbage(32768, 9);
    writeBytes(path, bad);
    writeBytes(path + "-wal", badWal);
    writeBytes(path + "-shm", badShm);

    Log log;
    {
        auto store = PrefStore::open(path, &log);
        ASSERT_EQ(errorLines(log).size(), 1u);
        // Number 1 is taken by a main file and number 2 only by a -shm file, so 3 is the first
        // number with all three names free.
        EXPECT_NE(errorLines(log)[0].find(path + ".corrupt-3"), std::string::npos) << errorLines(log)[0];
        store->setString("k", "v");
    }
    EXPECT_TRUE(holdsBytes(path + ".corrupt-1", taken));
    EXPECT_TRUE(holdsBytes(path + ".corrupt-2-shm", taken));
    EXPECT_TRUE(holdsBytes(path + ".corrupt-3", bad));
    EXPECT_TRUE(holdsBytes(path + ".corrupt-3-wal", badWal));
    EXPECT_TRUE(holdsBytes(path + ".corrupt-3-shm", badShm));

    // Damaged once more: the next free name.
    writeBytes(path, bad);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    log.clear();
    auto store = PrefStore::open(path, &log);
    ASSERT_EQ(errorLines(log).size(), 1u);
    EXPECT_NE(errorLines(log)[0].find(path + ".corrupt-4"), std::string::npos) << errorLines(log)[0];
    EXPECT_TRUE(holdsBytes(path + ".corrupt-4", bad));
    // "k" was saved in the fresh file that the bad bytes then replaced, so the new store must not
    // know it.
    EXPECT_FALSE(store->hasKey("k"));
}

TEST(PrefStore, RowsOfUnknownTypeAreSkippedWithoutDiscardingTheFile) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    {
        RawDb raw(path);
        // Three of the five rows are unusable: the type "bool" is unknown, 'abc' is not a number,
        // and 9000000000 exceeds the int maximum of 2147483647. The value column has no declared
        // type, so SQLite keeps each value as given.
        raw.exec(
            "CREATE TABLE prefs(key TEXT PRIMARY KEY, type TEXT NOT NULL, value);"
            "INSERT INTO prefs VALUES('good', 'int', 3), ('bool', 'bool', 1), ('mistyped', 'int', 'abc'),"
            "  ('huge', 'int', 9000000000), ('s', 'string', 'ok');");
    }
    Log log;
    {
        auto store = PrefStore::open(path, &log);
        ASSERT_EQ(errorLines(log).size(), 1u);
        EXPECT_NE(errorLines(log)[0].find("3 row"), std::string::npos) << errorLines(log)[0];
        EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
        EXPECT_EQ(store->entries(), (std::vector<PrefStore::Entry>{{"good", "int", "3"}, {"s", "string", "ok"}}));
        // The store does not know the keys of the skipped rows, so deleting only the keys it has
        // loaded would leave three rows behind.
        store->deleteAll();
    }
    RawDb raw(path);
    EXPECT_EQ(raw.value("SELECT count(*) FROM prefs"), "0") << "deleteAll also clears the skipped rows";
}

TEST(PrefStore, LockedFileIsLeftAloneAndTheStoreRunsInMemory) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    {
        auto store = PrefStore::open(path, nullptr);
        store->setInt("kept", 1);
    }
    {
        RawDb holder(path);  // another process holding the file exclusively
        // In WAL mode an exclusive transaction still lets other connections read. The exclusive
        // locking mode, set before the file is first accessed, is what shuts them out.
        holder.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM prefs;");
        Log log;
        auto store = PrefStore::open(path, &log);
        EXPECT_EQ(errorLines(log).size(), 1u);
        EXPECT_FALSE(store->durable());
        EXPECT_FALSE(fs::exists(path + ".corrupt-1")) << "a busy file is not damaged";
        store->setInt("kept", 2);
        store->commit();
        EXPECT_EQ(store->getInt("kept"), 2);
    }
    Log log;
    auto store = PrefStore::open(path, &log);
    EXPECT_TRUE(log.lines().empty());
    // The file still holds 1, so the 2 set while it was locked stayed in memory and neither
    // commit() nor the destructor wrote it.
    EXPECT_EQ(store->getInt("kept"), 1);
}

TEST(PrefStore, AFolderNamedAsTheFileIsNotMovedAside) {
    TempDir dir;
    const std::string path = dir.file("prefs.db");
    // A rename works on a folder as well as on a file, so finding "inside" at its old path shows
    // that the store did not try to move it.
    fs::create_directories(path + "/inside");
    Log log;
    auto store = PrefStore::open(path, &log);
    EXPECT_EQ(errorLines(log).size(), 1u);
    EXPECT_FALSE(store->durable());
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
}

TEST(PrefStore, FolderThatCannotBeCreatedGivesOneErrorAndAMemoryStore) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the path fails whatever
    // rights the user has.
    writeBytes(dir.file("plainfile"), "x");
    Log log;
    auto store = PrefStore::open(dir.file("plainfile/sub/prefs.db"), &log);
    EXPECT_EQ(errorLines(log).size(), 1u);
    EXPECT_FALSE(store->durable());
    store->setString("k", "v");
    store->commit();
    EXPECT_EQ(store->getString("k"), "v");
}

// --- Killed writer ----------------------------------------------------------------------------------

struct Killed {
    int lastReported = 0;  // the last frame the writer said was committed
    // True only if SIGKILL ended the writer. A writer that exits by itself or crashes leaves it
    // false, and stderrText then helps to explain why.
    bool killedBySignal = false;
    std::string stderrText;
};

// Starts the writer, waits until it reports frame `killAfter`, lets it run on for `extraMicros`, kills it.
Killed runAndKillWriter(const std::string& path, int keysPerType, int killAfter, int extraMicros) {
    Killed result;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The writer's standard output and error go into the two pipes. The read ends are closed on
    // its side, as only this process reads them.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    const std::string exe = std::string(VM_TEST_BIN_DIR) + "/prefs_writer";
    const std::string keys = std::to_string(keysPerType);
    // The array must end with a null pointer, and the strings it points to have to live until
    // posix_spawn returns.
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(path.c_str()),
                               const_cast<char*>(keys.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawn returns the error number instead of setting errno. The write ends were closed
    // just above on purpose: while this process held them, the reads below would never see EOF
    // after the writer's death.
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
    }

    // Holds the unfinished last line, since a read may end in the middle of a number: after
    // "12\n13" frame 12 counts and "13" waits for its newline.
    std::string pending;
    bool killed = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;  // EOF once the writer is gone
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            result.lastReported = std::max(result.lastReported, std::atoi(pending.substr(0, nl).c_str()));
            pending.erase(0, nl + 1);
        }
        // After the kill, the loop goes on to drain the pipe. Frames reported during the extra
        // wait must be counted too, or lastReported would lag behind the file and the upper bound
        // in the test would fail.
        if (!killed && result.lastReported >= killAfter) {
            if (extraMicros > 0) ::usleep(static_cast<useconds_t>(extraMicros));
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    for (;;) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        result.stderrText.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::close(err[0]);
    // Collects the exit status, which also keeps the dead writer from staying behind as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.killedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

TEST(PrefStore, KilledWriterLeavesTheLastCommittedFrameWholeAndTheFileIntact) {
    struct KillPoint {
        int afterFrame;
        int extraMicros;
    };
    // Early and late, right at a report and some way into the following frames (which covers kills
    // during sets, during commits and during WAL checkpoints).
    const KillPoint points[] = {{1, 0}, {3, 150}, {25, 40}, {120, 0}, {400, 700}, {1500, 90}, {3000, 2500}};
    const int keysPerType = 10;
    for (const auto& kp : points) {
        SCOPED_TRACE(::testing::Message() << "kill after frame " << kp.afterFrame << " + " << kp.extraMicros << " us");
        TempDir dir;
        const std::string path = dir.file("prefs.db");
        const Killed k = runAndKillWriter(path, keysPerType, kp.afterFrame, kp.extraMicros);
        ASSERT_TRUE(k.killedBySignal) << k.stderrText;
        ASSERT_GE(k.lastReported, kp.afterFrame);
        EXPECT_EQ(k.stderrText, "");

        {
            RawDb raw(path);
            // The first connection after the kill recovers the committed frames from the WAL. A
            // sound file gives a single row reading "ok".
            EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
        }
        Log log;
        auto store = PrefStore::open(path, &log);
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0].text;
        EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
        // Ten keys for each of the three types make 30 entries; fewer would mean that a frame was
        // stored in part.
        ASSERT_EQ(store->entries().size(), static_cast<std::size_t>(3 * keysPerType));

        // The frame number of one key becomes the reference for the others, so a mixture of two
        // frames shows up in the loop below.
        const int frame = store->getInt("i0");
        // The writer reports a frame after committing it, so the kill can fall between the two.
        // With 25 as the last report, the file may hold 25 or 26, but nothing older or newer.
        EXPECT_GE(frame, k.lastReported) << "a reported frame was lost";
        EXPECT_LE(frame, k.lastReported + 1) << "more than the frame in progress was committed";
        // The text expected for the whole frame: frame 25 gives "25:" followed by 120 times "x".
        const std::string text = std::to_string(frame) + ":" + std::string(120, 'x');
        for (int j = 0; j < keysPerType; ++j) {
            const std::string n = std::to_string(j);
            EXPECT_EQ(store->getInt("i" + n), frame) << n;
            EXPECT_EQ(store->getFloat("f" + n), static_cast<float>(frame)) << n;
            EXPECT_EQ(store->getString("s" + n), text) << n;
        }
    }
}

}  // namespace
}  // namespace vm
