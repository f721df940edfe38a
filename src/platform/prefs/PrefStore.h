#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vm {

class Log;

/// The preference store: ints, floats and strings kept by key between runs, in an SQLite file.
///
/// Values live in memory; reads never touch the database. A set is visible at once and becomes durable
/// at `commit()`, which the engine calls at the end of every frame: a frame with changes writes exactly
/// the keys it changed (upserts and deletes with bound parameters) in one transaction, a frame without
/// changes writes nothing. Setting a key to the value and type it already holds is not a change.
///
/// Durability: the file runs in WAL mode with synchronous=NORMAL. A committed frame is in the WAL when
/// `commit()` returns, so a process that is killed (SIGKILL, crash) loses at most the frame in
/// progress, and the file is never left corrupt. That setting does not fsync on every commit, so a
/// power cut or OS crash may lose the last few committed frames (still without corruption).
///
/// Types: each key holds one type. A read with another type (getInt of a float key, getFloat of an
/// int key, ...) gives the default, exactly as an absent key does. Absent keys read 0 / 0.0 / "".
/// Floats round-trip bit-exactly (stored as REAL from the float's double value); NaN is stored as a
/// NULL value and reads back as a quiet NaN.
///
/// Opening: every row is loaded into memory. A store file is ours when its header carries our
/// application id, or when it is empty or holds nothing but the prefs(key, type, value) table (a store
/// written before files were marked; it is marked when opened). Only a file that SQLite itself reports
/// as damaged (not a database, a failed integrity check, a corrupt page) is moved aside to
/// `<path>.corrupt-<n>` (the first n for which no such file, nor its -wal/-shm, exists; the -wal and
/// -shm files go along); one error line naming both files is logged, and the store starts empty on a
/// fresh file. Rows with an unknown type or a value of the wrong kind are skipped (one error line) and
/// left in the file until overwritten or deleted.
/// A file that cannot be used (another application's database, no permission, locked by another
/// writer, a full or read-only disk, an I/O error, a folder that cannot be created) is left exactly as
/// it is: the store logs one error line naming the file (also kept as `unusableReason()`) and keeps
/// working in memory only; callers that must not run without their store refuse to start on it.
/// During a run, a commit that fails (a full disk, a lock) keeps the changes in memory and pending,
/// says so once, and is retried by every later commit.
///
/// Single-threaded: all calls come from the engine's main thread.
class PrefStore : public Service {
public:
    using Entry = std::tuple<std::string, std::string /*type: int|float|string*/, std::string /*value*/>;

    /// A store backed by the SQLite file at `path`; missing parent folders are created.
    /// `log` receives error lines and may be null.
    static std::unique_ptr<PrefStore> open(const std::string& path, Log* log);
    /// A store that keeps nothing between runs (an SQLite in-memory database behind the same code path).
    static std::unique_ptr<PrefStore> inMemory();

    ~PrefStore() override;
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    void setInt(std::string_view key, int v);
    int getInt(std::string_view key, int def = 0) const;
    void setFloat(std::string_view key, float v);
    float getFloat(std::string_view key, float def = 0.f) const;
    void setString(std::string_view key, std::string_view v);
    std::string getString(std::string_view key, std::string def = "") const;
    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();

    /// As the engine's service: this frame's changes are made durable at its end.
    void onEndOfFrame() override { commit(); }
    /// And what the last objects' destroy steps wrote when the engine shuts down.
    void onObjectsDestroyed() override { commit(); }

    /// Make this frame's changes durable: one transaction if anything changed, nothing otherwise.
    /// If the write fails the changes stay pending (and visible) and the next commit tries again.
    void commit();

    /// Every key with its type name and its value as text, sorted by key.
    std::vector<Entry> entries() const;

    /// The file path given to open(); empty for an in-memory store.
    const std::string& path() const { return path_; }
    /// False when the store could not use its file and keeps values for this run only.
    bool durable() const { return db_ != nullptr && !path_.empty(); }
    /// When the store could not use its file (see Opening): the one error line it logged, naming the
    /// file and why; empty when the file is in use (or was damaged, moved aside and started afresh).
    const std::string& unusableReason() const { return unusable_; }
    /// True while changes are waiting for commit().
    bool hasPendingChanges() const { return pendingDeleteAll_ || !dirty_.empty(); }

private:
    enum class Kind : std::uint8_t { Absent, Int, Float, String };
    struct Slot {
        Kind kind = Kind::Absent;
        bool dirty = false;   // listed in dirty_
        bool onDisk = false;  // the file holds a row for this key (as of the last commit)
        int i = 0;
        float f = 0.f;
        std::string s;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>{}(k); }
    };
    // Looked up by string_view without building a string; node addresses stay valid across rehashes.
    using Map = std::unordered_map<std::string, Slot, KeyHash, std::equal_to<>>;
    using Node = Map::value_type;

    enum class OpenResult { Ok, Unreadable, Unavailable };

    PrefStore(std::string path, Log* log);
    void openFile();
    OpenResult tryOpen(const char* target, std::string& why);
    int prepareStatements();
    int loadRows(int& skipped);
    bool moveAside(std::string& movedTo, std::string& why);
    void closeDb();
    void logError(const std::string& text) const;
    void cannotUse(std::string text);

    Node& slotFor(std::string_view key);
    void markDirty(Node& node);
    void finishCommit();
    bool writePending(std::string& why);

    std::string path_;
    Log* log_ = nullptr;
    Map map_;
    std::vector<Node*> dirty_;  // changed since the last commit, in the order first changed
    bool pendingDeleteAll_ = false;
    bool strayRowsOnDisk_ = false;  // skipped rows that only a deleteAll removes
    bool commitFailing_ = false;    // the last commit failed and was logged
    bool marked_ = false;           // the file carries our application id
    std::string unusable_;          // why the file could not be used (empty when it can)

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* deleteAll_ = nullptr;
};

}  // namespace vm
