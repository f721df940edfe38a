#include "platform/prefs/PrefStore.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/core/Log.h"

namespace vm {

namespace {

// These names are stored in the type column and also returned by `entries()`. Changing one would
// make rows already saved under the old name load as unknown and be skipped.
constexpr const char* kTypeInt = "int";
constexpr const char* kTypeFloat = "float";
constexpr const char* kTypeString = "string";

// Uses lstat, so a symbolic link counts as existing even when its target is gone. `moveAside`
// relies on this to see such a name as taken.
bool pathExists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// SQLite can fail to open without giving a handle, for example when memory runs out, so the text
// then comes from the code alone. With a handle, call this before another SQLite call replaces its
// last message.
std::string dbError(sqlite3* db, int rc) {
    if (db) return fmt::format("{} (code {})", sqlite3_errmsg(db), rc);
    return fmt::format("{} (code {})", sqlite3_errstr(rc), rc);
}

// Only SQLite's own verdict that a file is damaged (or is not a database at all) lets the store move
// it aside. Everything else (no permission, a full or read-only disk, a lock held by another process,
// an I/O error, no memory) says nothing about the file's contents: the file is left exactly as it is.
bool isDamage(int rc) {
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

// Marks a preference store as ours in the database header, so that another application's file that
// happens to hold a table of the same shape is never taken for one ("VMK1").
constexpr int kApplicationId = 0x564D4B31;

// Runs one statement that returns nothing we need.
int execSql(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Steps a kept statement once to completion and resets it.
int stepReset(sqlite3_stmt* st) {
    // The step's result is saved first because it decides success. Clearing the bindings matters
    // as well: text is bound without a copy, and a kept statement must not hold pointers to
    // strings that may later change or go away.
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Text form used by `entries()` that stays recognisable as a float: 1 formats as "1" and becomes
// "1.0", while "0.1" and "1e+20" already hold a '.' or an 'e' and are left alone.
std::string floatText(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", f);  // shortest text that reads back to the same float
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// False for an existing, non-empty regular file that does not start with the SQLite header. An empty or
// missing file is a new database; anything that is not a regular file is left to SQLite to judge.
bool headerLooksLikeDatabase(const char* path) {
    static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with the terminating NUL
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
    // A 40-byte text file is refused here without being opened; a zero-byte file has already
    // passed above as a new database.
    if (st.st_size < 100) return false;  // shorter than the header itself
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return true;  // let SQLite report why it cannot be read
    char head[sizeof kMagic] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A short read counts as a mismatch. The comparison covers all 16 bytes, including the final
    // NUL.
    return n == sizeof head && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

// Compares representation, not value: 0.0 and -0.0 differ, so that change is saved, while a NaN
// equals the same NaN, so setting it again each frame does not cause a write each frame.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

PrefStore::PrefStore(std::string path, Log* log) : path_(std::move(path)), log_(log) {}

// Does not return null on a database failure. The caller gets a working store either way and can
// ask `durable()` whether it has a file behind it.
std::unique_ptr<PrefStore> PrefStore::open(const std::string& path, Log* log) {
    std::unique_ptr<PrefStore> store(new PrefStore(path, log));
    store->openFile();
    return store;
}

std::unique_ptr<PrefStore> PrefStore::inMemory() {
    std::unique_ptr<PrefStore> store(new PrefStore(std::string(), nullptr));
    std::string why;
    // Closing after a failed open leaves `db_` null, which `commit()` takes as "nothing to write
    // to".
    if (store->tryOpen(":memory:", why) != OpenResult::Ok) store->closeDb();  // values still kept in memory
    return store;
}

// Changes made since the last commit get one final attempt here, which must come before the close.
// If that write fails there is no later retry.
PrefStore::~PrefStore() {
    commit();
    closeDb();
}

void PrefStore::logError(const std::string& text) const {
    if (log_) log_->error(text);
}

void PrefStore::cannotUse(std::string text) {
    logError(text + "; preferences will not be kept this run");
    unusable_ = std::move(text);
}

void PrefStore::openFile() {
    namespace fs = std::filesystem;
    if (path_.empty()) {
        cannotUse("preference store: no file given");
        return;
    }
    const fs::path parent = fs::path(path_).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            cannotUse(fmt::format("preference store {}: cannot create folder {} ({})",
                                  path_, parent.string(), ec.message()));
            return;
        }
    }

    std::string why;
    const bool existed = pathExists(path_);
    OpenResult r = tryOpen(path_.c_str(), why);
    if (r == OpenResult::Ok) return;
    closeDb();
    if (!existed && !pathExists(path_)) {
        cannotUse(fmt::format("preference store {} cannot be created ({})", path_, why));
        return;
    }
    if (r == OpenResult::Unavailable) {
        cannotUse(fmt::format("preference store {} cannot be used ({})", path_, why));
        return;
    }

    map_.clear();  // whatever was read from a damaged file is not used
    std::string movedTo, moveWhy;
    if (!moveAside(movedTo, moveWhy)) {
        cannotUse(fmt::format("preference store {} is damaged ({}) and could not be moved aside ({})", path_, why,
                              moveWhy));
        return;
    }
    std::string freshWhy;
    if (tryOpen(path_.c_str(), freshWhy) != OpenResult::Ok) {
        closeDb();
        cannotUse(fmt::format("preference store {} is damaged ({}); moved it to {}, but a new file cannot be "
                              "created ({})",
                              path_, why, movedTo, freshWhy));
        return;
    }
    logError(fmt::format("preference store {} is damaged ({}); moved it to {} and started empty", path_, why,
                         movedTo));
}

PrefStore::OpenResult PrefStore::tryOpen(const char* target, std::string& why) {
    map_.clear();
    dirty_.clear();
    pendingDeleteAll_ = false;
    strayRowsOnDisk_ = false;

    auto fail = [&](int rc, const char* what) {
        why = fmt::format("{}: {}", what, dbError(db_, rc));
        return isDamage(rc) ? OpenResult::Unreadable : OpenResult::Unavailable;
    };

    // A file without the database header is rejected before SQLite sees it: once opened, SQLite would
    // reset or delete a -wal/-shm lying next to it, and those are to be moved aside as found.
    if (std::strcmp(target, ":memory:") != 0 && !headerLooksLikeDatabase(target)) {
        why = "not a database file";
        return OpenResult::Unreadable;
    }

    int rc = sqlite3_open_v2(target, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "open");
    sqlite3_extended_result_codes(db_, 1);
    // Closing a connection normally checkpoints the WAL into the file; while the file is unchecked a close
    // must leave both as they are. Switched back on once the file has been loaded.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Only another process using the same file can hold a lock; do not stall a frame for long on it.
    sqlite3_busy_timeout(db_, 100);

    // Check before anything is written, so that a damaged file is moved aside exactly as it was found
    // (switching the journal mode rewrites the header). A file that is not a database fails here.
    {
        // The verdict is "ok", or one problem per row (a row may hold several lines): one line for the log.
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &check, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "integrity check");
        std::vector<std::string> problems;
        while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(check, 0);
            std::string_view text = t ? reinterpret_cast<const char*>(t) : "";
            while (!text.empty()) {
                size_t end = text.find('\n');
                std::string_view line = text.substr(0, end);
                if (!line.empty() && !line.starts_with("*** in database")) problems.emplace_back(line);
                text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            }
        }
        sqlite3_finalize(check);
        if (rc != SQLITE_DONE) return fail(rc, "integrity check");
        if (problems.size() != 1 || problems[0] != "ok") {
            why = problems.empty() ? std::string("integrity check failed")
                                   : fmt::format("integrity check: {} problem{}, the first: {}", problems.size(),
                                                 problems.size() == 1 ? "" : "s", problems[0]);
            return OpenResult::Unreadable;
        }
    }

    // Another application's database is left exactly as it is. A store is ours when its header carries
    // our application id, or (a file written before stores were marked, or a new empty file) when it
    // holds nothing but our prefs table with its three columns. Anything else belongs to someone else,
    // whatever tables it also holds.
    {
        int appId = 0;
        sqlite3_stmt* q = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA application_id", -1, &q, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "schema");
        if ((rc = sqlite3_step(q)) == SQLITE_ROW) appId = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
        if (rc != SQLITE_ROW) return fail(rc, "schema");

        rc = sqlite3_prepare_v2(db_,
                                "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                "ORDER BY name",
                                -1, &q, nullptr);
        if (rc != SQLITE_OK) return fail(rc, "schema");
        std::vector<std::string> others;  // every schema object but our prefs table
        bool hasPrefs = false;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(q, 0);
            const unsigned char* n = sqlite3_column_text(q, 1);
            const std::string type = t ? reinterpret_cast<const char*>(t) : "";
            const std::string name = n ? reinterpret_cast<const char*>(n) : "";
            if (type == "table" && name == "prefs") hasPrefs = true;
            else others.push_back(name);
        }
        sqlite3_finalize(q);
        if (rc != SQLITE_DONE) return fail(rc, "schema");

        std::string foreign;
        if (appId != 0 && appId != kApplicationId) foreign = fmt::format("application id {:#010x}", static_cast<unsigned>(appId));
        if (foreign.empty() && hasPrefs) {
            rc = sqlite3_prepare_v2(db_, "SELECT group_concat(name, ',') FROM pragma_table_info('prefs')", -1, &q, nullptr);
            if (rc != SQLITE_OK) return fail(rc, "schema");
            std::string columns;
            if ((rc = sqlite3_step(q)) == SQLITE_ROW && sqlite3_column_text(q, 0))
                columns = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            sqlite3_finalize(q);
            if (rc != SQLITE_ROW) return fail(rc, "schema");
            if (columns != "key,type,value") foreign = "prefs(" + columns + ")";
        }
        if (foreign.empty() && appId != kApplicationId && !others.empty()) {
            for (size_t i = 0; i < others.size() && i < 3; ++i) foreign += (i ? ", " : "") + others[i];
            if (others.size() > 3) foreign += fmt::format(" and {} more", others.size() - 3);
            if (hasPrefs) foreign += " beside a prefs table";
        }
        if (!foreign.empty()) {
            why = fmt::format("it is another application's database (it holds {}); it is left as it is", foreign);
            return OpenResult::Unavailable;
        }
        marked_ = appId == kApplicationId;
    }

    // Until the file is known to be ours and readable nothing is written to it: the statements are
    // prepared and the rows loaded first, and only then is the journal mode switched.
    bool hasTable = false;
    int skipped = 0;
    {
        sqlite3_stmt* q = nullptr;
        rc = sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'prefs'", -1, &q,
                                nullptr);
        if (rc != SQLITE_OK) return fail(rc, "schema");
        rc = sqlite3_step(q);
        sqlite3_finalize(q);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc, "schema");
        hasTable = rc == SQLITE_ROW;
    }
    if (hasTable) {
        if ((rc = prepareStatements()) != SQLITE_OK) return fail(rc, "prepare");
        if ((rc = loadRows(skipped)) != SQLITE_OK) return fail(rc, "load");
    }

    if ((rc = execSql(db_, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(rc, "journal mode");
    if ((rc = execSql(db_, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc, "synchronous");
    if (!marked_) {
        const std::string mark = fmt::format("PRAGMA application_id = {}", kApplicationId);
        if ((rc = execSql(db_, mark.c_str())) != SQLITE_OK) return fail(rc, "mark");
        marked_ = true;
    }

    if (!hasTable) {
        rc = execSql(db_, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)");
        if (rc != SQLITE_OK) return fail(rc, "create table");
        if ((rc = prepareStatements()) != SQLITE_OK) return fail(rc, "prepare");
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (skipped > 0) {
        strayRowsOnDisk_ = true;
        logError(fmt::format("preference store {}: ignored {} row(s) with an unknown type or a value of the wrong "
                             "kind",
                             path_, skipped));
    }
    return OpenResult::Ok;
}

// Stops at the first failure and leaves the statements prepared so far in their members, where
// `closeDb` releases them. BEGIN IMMEDIATE takes the write lock at once, so a competing writer
// shows up before any row is changed.
int PrefStore::prepareStatements() {
    struct Prep {
        sqlite3_stmt** st;
        const char* sql;
    };
    const Prep preps[] = {
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
        {&upsert_,
         "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
         "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
        {&delete_, "DELETE FROM prefs WHERE key = ?1"},
        {&deleteAll_, "DELETE FROM prefs"},
    };
    for (const Prep& p : preps) {
        const int rc = sqlite3_prepare_v3(db_, p.sql, -1, SQLITE_PREPARE_PERSISTENT, p.st, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Fills `map_` with clean slots marked as on disk. A row that fits none of the branches keeps
// Kind::Absent, which marks it as skipped.
int PrefStore::loadRows(int& skipped) {
    sqlite3_stmt* load = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT key, type, value FROM prefs", -1, &load, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(load)) == SQLITE_ROW) {
        const char* k = reinterpret_cast<const char*>(sqlite3_column_text(load, 0));
        // The byte count is asked after the text, so it measures the UTF-8 form. Passing it
        // explicitly keeps keys with embedded NUL bytes whole.
        std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(load, 0)));
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(load, 1));
        const std::string_view type = t ? t : "";
        const int vt = sqlite3_column_type(load, 2);
        Slot slot;
        slot.onDisk = true;
        if (type == kTypeInt && vt == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(load, 2);
            // SQLite integers have 64 bits: a stored 3000000000 does not fit a 32-bit int, so the
            // row is skipped instead of being cut to another number.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                slot.kind = Kind::Int;
                slot.i = static_cast<int>(v);
            }
        } else if (type == kTypeFloat && (vt == SQLITE_FLOAT || vt == SQLITE_NULL)) {
            slot.kind = Kind::Float;
            slot.f = vt == SQLITE_NULL ? std::numeric_limits<float>::quiet_NaN()
                                       : static_cast<float>(sqlite3_column_double(load, 2));
        } else if (type == kTypeString && vt == SQLITE_TEXT) {
            const char* v = reinterpret_cast<const char*>(sqlite3_column_text(load, 2));
            slot.kind = Kind::String;
            slot.s.assign(v ? v : "", static_cast<std::size_t>(sqlite3_column_bytes(load, 2)));
        }
        if (slot.kind == Kind::Absent) {
            ++skipped;
            continue;
        }
        map_.insert_or_assign(std::move(key), std::move(slot));
    }
    sqlite3_finalize(load);
    // The loop ended on an error, not at the end of the table, so the partial result is thrown
    // away.
    if (rc != SQLITE_DONE) {
        map_.clear();
        return rc;
    }
    return SQLITE_OK;
}

// Expects the connection to be closed. The main file is renamed first; if that fails, nothing has
// been moved and the journals stay with it.
bool PrefStore::moveAside(std::string& movedTo, std::string& why) {
    struct stat st;
    if (::lstat(path_.c_str(), &st) != 0) {
        why = "the file does not exist";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {  // never move a folder or a device that was named by mistake
        why = "not a regular file";
        return false;
    }
    std::string base;
    for (int n = 1;; ++n) {
        base = fmt::format("{}.corrupt-{}", path_, n);
        // All three names must be free because rename silently replaces an existing target. With
        // only a leftover ".corrupt-1-wal" present, n = 1 is passed over and 2 is tried.
        if (!pathExists(base) && !pathExists(base + "-wal") && !pathExists(base + "-shm")) break;
        if (n == 100000) {
            why = "no free name";
            return false;
        }
    }
    if (std::rename(path_.c_str(), base.c_str()) != 0) {
        why = fmt::format("rename to {}: {}", base, std::strerror(errno));
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = path_ + suffix;
        // A journal left behind must not be applied to the fresh file; if it cannot move, drop it.
        if (pathExists(from) && std::rename(from.c_str(), (base + suffix).c_str()) != 0) std::remove(from.c_str());
    }
    movedTo = base;
    return true;
}

// Statements go first, since sqlite3_close refuses a connection that still has some. Finalizing
// null does nothing, so this works after a partial open and can be called again.
void PrefStore::closeDb() {
    for (sqlite3_stmt** st : {&begin_, &commit_, &rollback_, &upsert_, &delete_, &deleteAll_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// A new key starts as Kind::Absent, which matches no setter's "unchanged" test. Callers therefore
// go on to give it a value and mark it dirty.
PrefStore::Node& PrefStore::slotFor(std::string_view key) {
    auto it = map_.find(key);
    if (it == map_.end()) it = map_.emplace(std::string(key), Slot{}).first;
    return *it;
}

// The flag keeps a node in the queue at most once, however often it changes in a frame.
// `finishCommit` depends on this, because it erases deleted nodes while walking the queue.
void PrefStore::markDirty(Node& node) {
    if (!node.second.dirty) {
        node.second.dirty = true;
        dirty_.push_back(&node);
    }
}

void PrefStore::setInt(std::string_view key, int v) {
    Node& node = slotFor(key);
    Slot& s = node.second;
    // The kind is part of the test because `deleteKey` leaves the old number in the slot. With 5
    // stored, a delete followed by setInt(5) finds Absent and is queued as a change.
    if (s.kind == Kind::Int && s.i == v) return;
    // Swapping with an empty string releases the buffer, which clear() would normally keep for as
    // long as the key exists.
    if (s.kind == Kind::String) std::string().swap(s.s);
    s.kind = Kind::Int;
    s.i = v;
    markDirty(node);
}

void PrefStore::setFloat(std::string_view key, float v) {
    Node& node = slotFor(key);
    Slot& s = node.second;
    if (s.kind == Kind::Float && sameBits(s.f, v)) return;
    if (s.kind == Kind::String) std::string().swap(s.s);
    s.kind = Kind::Float;
    s.f = v;
    markDirty(node);
}

void PrefStore::setString(std::string_view key, std::string_view v) {
    Node& node = slotFor(key);
    Slot& s = node.second;
    if (s.kind == Kind::String && s.s == v) return;
    s.kind = Kind::String;
    s.s.assign(v);
    markDirty(node);
}

int PrefStore::getInt(std::string_view key, int def) const {
    auto it = map_.find(key);
    return it != map_.end() && it->second.kind == Kind::Int ? it->second.i : def;
}

float PrefStore::getFloat(std::string_view key, float def) const {
    auto it = map_.find(key);
    return it != map_.end() && it->second.kind == Kind::Float ? it->second.f : def;
}

std::string PrefStore::getString(std::string_view key, std::string def) const {
    auto it = map_.find(key);
    // A key deleted but not yet committed is still in the map as Absent, so the kind test gives
    // the default for it as well.
    return it != map_.end() && it->second.kind == Kind::String ? it->second.s : def;
}

bool PrefStore::hasKey(std::string_view key) const {
    auto it = map_.find(key);
    return it != map_.end() && it->second.kind != Kind::Absent;
}

// The node stays in the map until the commit, because its key is needed to delete the row.
// `onDisk` is left as it was and tells the commit whether there is a row to remove.
void PrefStore::deleteKey(std::string_view key) {
    auto it = map_.find(key);
    if (it == map_.end() || it->second.kind == Kind::Absent) return;
    it->second.kind = Kind::Absent;
    std::string().swap(it->second.s);
    markDirty(*it);
}

// Drops queued single changes too, since the wipe covers them. If no row is on disk, as after
// setting "a" in an empty store, nothing is left to write. A wipe already pending stays pending.
void PrefStore::deleteAll() {
    bool anyOnDisk = strayRowsOnDisk_;
    for (const auto& [key, slot] : map_) anyOnDisk = anyOnDisk || slot.onDisk;
    if (anyOnDisk) pendingDeleteAll_ = true;
    // Must be emptied along with the map, or it would point at destroyed nodes.
    dirty_.clear();
    map_.clear();
}

// Writes the queue in one transaction without touching the flags or the queue, so a failed attempt
// can be repeated in full by the next commit.
bool PrefStore::writePending(std::string& why) {
    int rc = stepReset(begin_);
    if (rc != SQLITE_OK) {
        why = "begin: " + dbError(db_, rc);
        return false;
    }
    auto failed = [&](const char* what, int code) {
        why = fmt::format("{}: {}", what, dbError(db_, code));
        // The message is taken before this because the rollback would replace it. Some errors,
        // such as a full disk, can make SQLite roll back by itself; autocommit is then on again
        // and a ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(db_)) stepReset(rollback_);
        return false;
    };
    // Comes before the single changes: what is in `dirty_` was set after the wipe, and the reverse
    // order would delete it again.
    if (pendingDeleteAll_ && (rc = stepReset(deleteAll_)) != SQLITE_OK) return failed("delete all", rc);
    for (const Node* node : dirty_) {
        const std::string& key = node->first;
        const Slot& s = node->second;
        if (s.kind == Kind::Absent) {
            // Set and deleted again before it was ever saved, so there is no row to remove.
            if (!s.onDisk) continue;
            sqlite3_bind_text(delete_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if ((rc = stepReset(delete_)) != SQLITE_OK) return failed("delete", rc);
            continue;
        }
        // SQLITE_STATIC means SQLite does not copy the text. The strings live in map nodes that
        // stay unchanged until `stepReset` has run and cleared the bindings.
        sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        switch (s.kind) {
            case Kind::Int:
                sqlite3_bind_text(upsert_, 2, kTypeInt, -1, SQLITE_STATIC);
                sqlite3_bind_int(upsert_, 3, s.i);
                break;
            case Kind::Float:
                sqlite3_bind_text(upsert_, 2, kTypeFloat, -1, SQLITE_STATIC);
                sqlite3_bind_double(upsert_, 3, static_cast<double>(s.f));  // NaN is bound as NULL
                break;
            case Kind::String:
                sqlite3_bind_text(upsert_, 2, kTypeString, -1, SQLITE_STATIC);
                sqlite3_bind_text(upsert_, 3, s.s.data(), static_cast<int>(s.s.size()), SQLITE_STATIC);
                break;
            case Kind::Absent:
                break;
        }
        if ((rc = stepReset(upsert_)) != SQLITE_OK) return failed("write", rc);
    }
    // A failed COMMIT can leave the transaction open; `failed` then rolls it back so that the next
    // BEGIN is not refused.
    if ((rc = stepReset(commit_)) != SQLITE_OK) return failed("commit", rc);
    return true;
}

void PrefStore::commit() {
    if (!hasPendingChanges()) return;
    // A queue holding only keys that were created and deleted within the frame needs no
    // transaction and goes straight to the cleanup.
    bool needsWrite = pendingDeleteAll_;
    for (const Node* node : dirty_)
        needsWrite = needsWrite || node->second.kind != Kind::Absent || node->second.onDisk;
    if (db_ && needsWrite) {
        std::string why;
        if (!writePending(why)) {
            // Keep everything pending; the next frame's commit tries again. Log once per failing streak.
            if (!commitFailing_)
                logError(fmt::format("preference store {}: cannot save ({}); will retry",
                                     path_.empty() ? ":memory:" : path_, why));
            commitFailing_ = true;
            return;
        }
        commitFailing_ = false;
    }
    // Also reached without a database, so the queue is emptied and deleted keys leave the map in
    // memory-only mode too.
    finishCommit();
}

// Turns the pending state into the settled one. Call it only once the changes are written or need
// no write, because afterwards nothing remembers them.
void PrefStore::finishCommit() {
    if (pendingDeleteAll_) strayRowsOnDisk_ = false;
    pendingDeleteAll_ = false;
    for (Node* node : dirty_) {
        if (node->second.kind == Kind::Absent) {
            // This destroys the node that the queue entry points to. The entry is not used again
            // before the queue is cleared.
            map_.erase(map_.find(node->first));
        } else {
            node->second.dirty = false;
            node->second.onDisk = true;
        }
    }
    dirty_.clear();
}

// Sorts pointers so that strings are copied only once, into the result. Uncommitted values are
// included and keys awaiting deletion are left out.
std::vector<PrefStore::Entry> PrefStore::entries() const {
    std::vector<const Node*> nodes;
    nodes.reserve(map_.size());
    for (const Node& node : map_)
        if (node.second.kind != Kind::Absent) nodes.push_back(&node);
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->first < b->first; });
    std::vector<Entry> out;
    out.reserve(nodes.size());
    for (const Node* node : nodes) {
        const Slot& s = node->second;
        switch (s.kind) {
            case Kind::Int:
                out.emplace_back(node->first, kTypeInt, std::to_string(s.i));
                break;
            case Kind::Float:
                out.emplace_back(node->first, kTypeFloat, floatText(s.f));
                break;
            case Kind::String:
                out.emplace_back(node->first, kTypeString, s.s);
                break;
            case Kind::Absent:
                break;
        }
    }
    return out;
}

}  // namespace vm
