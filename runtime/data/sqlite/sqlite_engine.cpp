#include <sqlite3.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/data/sqlite/sqlite_engine.h"

#include "runtime/data/btrv.h"
#include "runtime/data/file_layout.h"
#include "runtime/data/sqlite/record_lock.h"
#include "runtime/data/sqlite/record_sql.h"
#include "runtime/platform/files.h"

namespace dz {

namespace {

constexpr const char* FORMAT_TAG = "DIALZONE KEYED FILE 1";
// Writers hold the database for microseconds; a long wait means something is wrong.
constexpr int BUSY_TIMEOUT_MS = 15000;
constexpr uint8_t PB_MAGIC[4] = {'D', 'Z', 'P', 'B'};
constexpr int16_t BS_BAD_OPERATION = 1;
constexpr int16_t BS_KEY_BUFFER_SHORT = 21;

int16_t status_of(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return BS_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return BS_FILE_IN_USE;
        case SQLITE_CONSTRAINT: return BS_DUPLICATE;
        case SQLITE_NOTADB: return BS_NOT_DATA_FILE;
        default: return BS_IO_ERROR;
    }
}

// Resets a cached statement when the call that used it ends: no statement stays open
// between calls (an open read would pin an old snapshot and hold back checkpoints).
struct stmt_use {
    sqlite3_stmt* s;
    explicit stmt_use(sqlite3_stmt* st) : s(st) {}
    ~stmt_use() {
        if (s) sqlite3_reset(s);
    }
    stmt_use(const stmt_use&) = delete;
    stmt_use& operator=(const stmt_use&) = delete;
};

std::string column_list(int keys, const char* prefix_k, const char* prefix_s) {
    std::string out;
    for (int k = 0; k < keys; ++k) {
        out += ", ";
        out += prefix_k + std::to_string(k);
        out += ", ";
        out += prefix_s + std::to_string(k);
    }
    return out;
}

// A record as a read statement returned it.
struct found_row {
    int64_t id = 0;
    key_bytes k;
    int64_t s = 0;
    uint8_t rec[MAX_RECORD_LENGTH];
};

void copy_row(found_row& to, const found_row& from, int16_t reclen) {
    to.id = from.id;
    to.s = from.s;
    to.k.length = from.k.length;
    std::memcpy(to.k.bytes, from.k.bytes, static_cast<size_t>(from.k.length));
    std::memcpy(to.rec, from.rec, static_cast<size_t>(reclen));
}

struct open_file {
    uint32_t generation = 0;
    sqlite3* db = nullptr;
    std::string path;
    file_layout layout;
    std::vector<uint8_t> fspec;
    record_lock_file locks;
    std::vector<std::array<sqlite3_stmt*, READ_KINDS>> reads;
    sqlite3_stmt* by_id = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* meta_get = nullptr;
    sqlite3_stmt* meta_put = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* data_version = nullptr;

    // A locked next or previous read also reads the record after the one it returns, in the
    // snapshot it checked under the lock. The following read of the walk takes that record
    // as its candidate (no read before its lock) when it goes on from the same place and
    // nothing was committed since that snapshot: by another connection (the count of
    // foreign commits then is `version`) or by this one (every write drops it).
    struct read_ahead {
        bool valid = false;
        read_kind kind = READ_NEXT;
        int16_t key = 0;
        key_bytes from_k;
        int64_t from_s = 0;
        int64_t version = -1;
        found_row row;
    } ahead;

    // Position: the key and its (value, sequence) stay valid after the record is gone,
    // so next and previous go on from where it stood.
    bool positioned = false;
    bool on_record = false;
    int16_t pos_key = 0;
    key_bytes pos_k;
    int64_t pos_s = 0;
    int64_t pos_id = 0;
    int64_t locked = -1;

    ~open_file() {
        for (auto& per_key : reads)
            for (auto* s : per_key) sqlite3_finalize(s);
        for (auto* s : {by_id, insert, update, remove, meta_get, meta_put, begin, commit, rollback, data_version})
            sqlite3_finalize(s);
        if (db) sqlite3_close_v2(db);
    }

    sqlite3_stmt* prepare(sqlite3_stmt*& slot, const char* sql) {
        if (!slot) sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        return slot;
    }
    // The statement text is built only the first time: these run on every call.
    template <typename Build>
    sqlite3_stmt* prepare_built(sqlite3_stmt*& slot, Build build) {
        if (!slot) {
            const std::string sql = build();
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        }
        return slot;
    }
    int key_count() const { return static_cast<int>(layout.keys.size()); }

    // The per-file counters in dz_meta: the last record id (also the last duplicate
    // sequence) and the number of records.
    int16_t read_counters(int64_t& seq, int64_t& count) {
        auto* s = prepare(meta_get, "SELECT seq, count FROM dz_meta WHERE id = 1");
        if (!s) return BS_IO_ERROR;
        stmt_use u(s);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
        seq = sqlite3_column_int64(s, 0);
        count = sqlite3_column_int64(s, 1);
        return BS_OK;
    }
    int16_t write_counters(int64_t seq, int64_t count) {
        auto* s = prepare(meta_put, "UPDATE dz_meta SET seq = ?1, count = ?2 WHERE id = 1");
        if (!s) return BS_IO_ERROR;
        stmt_use u(s);
        sqlite3_bind_int64(s, 1, seq);
        sqlite3_bind_int64(s, 2, count);
        return status_of(sqlite3_step(s));
    }
};

struct engine_state {
    std::vector<std::unique_ptr<open_file>> files;
    uint32_t next_generation = 1;
};
engine_state& state() {
    static engine_state s;
    return s;
}

std::string bounded_name(const void* key_buffer) {
    if (!key_buffer) return {};
    const char* p = static_cast<const char*>(key_buffer);
    return std::string(p, strnlen(p, MAX_KEY_LENGTH));
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One read snapshot over several statements, begun by reading SQLite's own count of commits
// by other connections: the count moves for every such commit, also one by a process that
// died right after it. The count's statement stays on its row, so the implicit read
// transaction it began lasts (and the statements stepped meanwhile read in it) until the
// scope ends and it is reset: nothing stays open beyond the call.
class snapshot {
public:
    explicit snapshot(open_file& f) : s_(f.prepare(f.data_version, "PRAGMA data_version")) {
        if (s_ && sqlite3_step(s_) == SQLITE_ROW) commits_ = sqlite3_column_int64(s_, 0);
    }
    ~snapshot() {
        if (s_) sqlite3_reset(s_);
    }
    // -1 when it could not be read (the statements then read without a common snapshot).
    int64_t foreign_commits() const { return commits_; }
    snapshot(const snapshot&) = delete;
    snapshot& operator=(const snapshot&) = delete;

private:
    sqlite3_stmt* s_;
    int64_t commits_ = -1;
};

// Reads and checks the metadata of an opened database; 0 when it is a file of ours.
int16_t read_meta(sqlite3* db, file_layout& layout, std::vector<uint8_t>& fspec) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT format, fspec FROM dz_meta WHERE id = 1", -1, &s, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        // "no such table" (an empty file, another database) or a header that is not SQLite's.
        if (rc == SQLITE_ERROR || rc == SQLITE_NOTADB) return BS_NOT_DATA_FILE;
        // A file that cannot be read here (a read-only directory, an I/O fault) may well be
        // ours: calling it foreign would invite its deletion.
        return status_of(rc);
    }
    int16_t st = BS_NOT_DATA_FILE;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const auto* tag = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
        const int n = sqlite3_column_bytes(s, 1);
        if (tag && std::strcmp(tag, FORMAT_TAG) == 0 && blob &&
            parse_file_spec(blob, n, layout) == BS_OK) {
            fspec.assign(blob, blob + n);
            st = BS_OK;
        }
    } else if (rc != SQLITE_DONE) {
        st = status_of(rc);
    }
    sqlite3_finalize(s);
    return st;
}

bool is_our_file(const std::string& path) {
    sqlite3* db = nullptr;
    bool ours = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
        file_layout layout;
        std::vector<uint8_t> fspec;
        ours = read_meta(db, layout, fspec) == BS_OK;
    }
    sqlite3_close_v2(db);
    return ours;
}

void remove_companions(const std::string& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

void sync_directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

class sqlite_engine_impl final : public record_engine {
public:
    int16_t call(int16_t operation, void* position_block, void* data, int16_t* data_length,
                 void* key_buffer, int16_t key_number) override;
    int16_t remove_file(const char* name) override;
    int16_t integrity_check(void* position_block, char* report, size_t report_size) override;

private:
    int16_t open(uint8_t* pb, void* key_buffer);
    int16_t create(void* data, int16_t* data_length, void* key_buffer);
    int16_t close(uint8_t* pb, open_file& f);
    int16_t stat(open_file& f, void* data, int16_t* data_length);
    int16_t insert(open_file& f, void* data, int16_t* data_length, void* key_buffer, int16_t key);
    int16_t update(open_file& f, void* data, int16_t* data_length, void* key_buffer, int16_t key);
    int16_t remove(open_file& f);
    int16_t get(open_file& f, read_kind kind, bool lock, void* data, int16_t* data_length,
                void* key_buffer, int16_t key);

    open_file* lookup(const uint8_t* pb);
    bool held_elsewhere(const open_file& f, int64_t id) const;
    void release(open_file& f) {
        if (f.locked >= 0) f.locks.unlock(f.locked);
        f.locked = -1;
    }
    // Takes the lock a write needs when the read did not: 0, or 84 when another holds it.
    int16_t lock_for_write(open_file& f, int64_t id, bool& temporary);
    int16_t begin(open_file& f);
    void end(open_file& f, bool commit_it, int16_t& status);
    void reply_key(open_file& f, int key, const uint8_t* record, void* key_buffer);
};

open_file* sqlite_engine_impl::lookup(const uint8_t* pb) {
    if (!pb || std::memcmp(pb, PB_MAGIC, 4) != 0) return nullptr;
    uint32_t index, generation;
    std::memcpy(&index, pb + 4, 4);
    std::memcpy(&generation, pb + 8, 4);
    auto& files = state().files;
    if (index >= files.size() || !files[index] || files[index]->generation != generation) return nullptr;
    return files[index].get();
}

bool sqlite_engine_impl::held_elsewhere(const open_file& f, int64_t id) const {
    for (const auto& other : state().files) {
        if (!other || other.get() == &f || other->locked != id) continue;
        if (other->locks.device() == f.locks.device() && other->locks.inode() == f.locks.inode())
            return true;
    }
    return false;
}

int16_t sqlite_engine_impl::lock_for_write(open_file& f, int64_t id, bool& temporary) {
    temporary = false;
    if (f.locked == id) return BS_OK;
    // Waiting on a lock that this same process holds through another open would never end.
    if (held_elsewhere(f, id) || !f.locks.try_lock(id)) return BS_RECORD_IN_USE;
    temporary = true;
    return BS_OK;
}

int16_t sqlite_engine_impl::begin(open_file& f) {
    auto* s = f.prepare(f.begin, "BEGIN IMMEDIATE");
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    return status_of(sqlite3_step(s));
}

void sqlite_engine_impl::end(open_file& f, bool commit_it, int16_t& status) {
    if (commit_it) {
        auto* s = f.prepare(f.commit, "COMMIT");
        stmt_use u(s);
        const int rc = s ? sqlite3_step(s) : SQLITE_ERROR;
        if (rc == SQLITE_DONE) return;
        status = status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
    }
    if (sqlite3_get_autocommit(f.db)) return;
    auto* s = f.prepare(f.rollback, "ROLLBACK");
    stmt_use u(s);
    if (s) sqlite3_step(s);
}

void sqlite_engine_impl::reply_key(open_file& f, int key, const uint8_t* record, void* key_buffer) {
    if (!key_buffer) return;
    key_bytes v;
    key_value(f.layout.keys[static_cast<size_t>(key)], record, v);
    std::memcpy(key_buffer, v.bytes, static_cast<size_t>(v.length));
}

int16_t sqlite_engine_impl::call(int16_t operation, void* position_block, void* data,
                                 int16_t* data_length, void* key_buffer, int16_t key_number) {
    auto* pb = static_cast<uint8_t*>(position_block);
    bool lock = false;
    int16_t op = operation;
    if (op >= B_LOCK_BIAS && op < 2 * B_LOCK_BIAS) {
        lock = true;
        op = static_cast<int16_t>(op - B_LOCK_BIAS);
    }
    if (op == B_OPEN) return lock ? BS_BAD_OPERATION : open(pb, key_buffer);
    if (op == B_CREATE) return lock ? BS_BAD_OPERATION : create(data, data_length, key_buffer);
    open_file* f = lookup(pb);
    if (!f) return BS_NOT_OPEN;
    switch (op) {
        case B_CLOSE: return close(pb, *f);
        case B_STAT: return stat(*f, data, data_length);
        case B_INSERT: return insert(*f, data, data_length, key_buffer, key_number);
        case B_UPDATE: return update(*f, data, data_length, key_buffer, key_number);
        case B_DELETE: return remove(*f);
        case B_UNLOCK: release(*f); return BS_OK;
        case B_GET_EQUAL: return get(*f, READ_EQUAL, lock, data, data_length, key_buffer, key_number);
        case B_GET_NEXT: return get(*f, READ_NEXT, lock, data, data_length, key_buffer, key_number);
        case B_GET_PREV: return get(*f, READ_PREV, lock, data, data_length, key_buffer, key_number);
        case B_GET_GE: return get(*f, READ_GE, lock, data, data_length, key_buffer, key_number);
        case B_GET_FIRST: return get(*f, READ_FIRST, lock, data, data_length, key_buffer, key_number);
        case B_GET_LAST: return get(*f, READ_LAST, lock, data, data_length, key_buffer, key_number);
        default: return BS_BAD_OPERATION;
    }
}

int16_t sqlite_engine_impl::open(uint8_t* pb, void* key_buffer) {
    if (!pb) return BS_NOT_OPEN;
    const std::string name = bounded_name(key_buffer);
    if (name.empty()) return BS_BAD_FILE_NAME;
    const std::string path = platform::file_lookup(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? BS_FILE_NOT_FOUND : BS_IO_ERROR;
    if (!S_ISREG(st.st_mode)) return BS_NOT_DATA_FILE;

    if (open_file* old = lookup(pb)) close(pb, *old);
    auto f = std::make_unique<open_file>();
    f->path = path;
    if (sqlite3_open_v2(path.c_str(), &f->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return BS_IO_ERROR;
    sqlite3_busy_timeout(f->db, BUSY_TIMEOUT_MS);
    // Nothing is written before the file is known to be ours: a foreign file stays as it was.
    if (int16_t s = read_meta(f->db, f->layout, f->fspec); s != BS_OK) return s;
    if (exec(f->db, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
        exec(f->db, "PRAGMA synchronous=FULL") != SQLITE_OK ||
        exec(f->db, "PRAGMA mmap_size=268435456") != SQLITE_OK)
        return BS_FILE_IN_USE;
    if (!f->locks.open(lock_file_name(path))) return BS_IO_ERROR;
    f->reads.assign(f->layout.keys.size(), {});

    auto& s = state();
    size_t index = 0;
    while (index < s.files.size() && s.files[index]) ++index;
    if (index == s.files.size()) s.files.emplace_back();
    f->generation = s.next_generation++;
    std::memset(pb, 0, POSITION_BLOCK_SIZE);
    std::memcpy(pb, PB_MAGIC, 4);
    const auto idx32 = static_cast<uint32_t>(index);
    std::memcpy(pb + 4, &idx32, 4);
    std::memcpy(pb + 8, &f->generation, 4);
    s.files[index] = std::move(f);
    return BS_OK;
}

int16_t sqlite_engine_impl::create(void* data, int16_t* data_length, void* key_buffer) {
    if (!data || !data_length) return BS_BUFFER_SHORT;
    file_layout layout;
    const auto* fspec = static_cast<const uint8_t*>(data);
    if (int16_t s = parse_file_spec(fspec, *data_length, layout); s != BS_OK) return s;
    const std::string name = bounded_name(key_buffer);
    if (name.empty()) return BS_BAD_FILE_NAME;
    const std::string path = platform::file_lookup(name);
    struct stat st;
    // Never replace a file: two users may create at once, and the first may have records.
    if (::stat(path.c_str(), &st) == 0) return is_our_file(path) ? BS_OK : BS_NOT_DATA_FILE;

    auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string tmp = dir + "." + base + "." + std::to_string(::getpid()) + ".new";
    ::unlink(tmp.c_str());
    remove_companions(tmp);

    std::vector<uint8_t> stored(fspec, fspec + spec_used_length(layout));
    std::memset(stored.data() + SPEC_RECORD_COUNT, 0, 4);
    const int keys = static_cast<int>(layout.keys.size());
    std::string sql =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE;"
        "CREATE TABLE dz_meta(id INTEGER PRIMARY KEY CHECK (id = 1), format TEXT NOT NULL,"
        " fspec BLOB NOT NULL, seq INTEGER NOT NULL, count INTEGER NOT NULL);"
        "CREATE TABLE dz_records(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
    for (int k = 0; k < keys; ++k)
        sql += ", k" + std::to_string(k) + " BLOB NOT NULL, s" + std::to_string(k) + " INTEGER NOT NULL";
    sql += ");";
    // Unique keys keep sequence 0, so the index on (key, sequence) also refuses duplicates.
    for (int k = 0; k < keys; ++k)
        sql += std::string("CREATE ") + (layout.keys[static_cast<size_t>(k)].duplicates ? "" : "UNIQUE ") +
               "INDEX dz_key" + std::to_string(k) + " ON dz_records(k" + std::to_string(k) + ", s" +
               std::to_string(k) + ");";

    sqlite3* db = nullptr;
    int16_t status = BS_OK;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        exec(db, sql.c_str()) != SQLITE_OK) {
        status = BS_IO_ERROR;
    } else {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO dz_meta(id, format, fspec, seq, count) VALUES (1, ?1, ?2, 0, 0)", -1,
                           &s, nullptr);
        if (!s) {
            status = BS_IO_ERROR;
        } else {
            sqlite3_bind_text(s, 1, FORMAT_TAG, -1, SQLITE_STATIC);
            sqlite3_bind_blob(s, 2, stored.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE) status = BS_IO_ERROR;
            sqlite3_finalize(s);
        }
        if (status == BS_OK && exec(db, "COMMIT") != SQLITE_OK) status = BS_IO_ERROR;
    }
    if (sqlite3_close(db) != SQLITE_OK) status = BS_IO_ERROR;
    if (status == BS_OK) {
        // link() publishes the finished file under its name, or fails if one appeared.
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            sync_directory_of(path);
        } else if (errno == EEXIST) {
            status = is_our_file(path) ? BS_OK : BS_NOT_DATA_FILE;
        } else {
            status = BS_IO_ERROR;
        }
    }
    ::unlink(tmp.c_str());
    remove_companions(tmp);
    return status;
}

int16_t sqlite_engine_impl::close(uint8_t* pb, open_file& f) {
    release(f);
    auto& files = state().files;
    for (auto& slot : files)
        if (slot.get() == &f) slot.reset();
    std::memset(pb, 0, 12);
    return BS_OK;
}

int16_t sqlite_engine_impl::stat(open_file& f, void* data, int16_t* data_length) {
    const int used = spec_used_length(f.layout);
    if (!data || !data_length || *data_length < used) return BS_BUFFER_SHORT;
    int64_t seq = 0, records = 0;
    if (int16_t st = f.read_counters(seq, records); st != BS_OK) return st;
    const auto count = static_cast<uint32_t>(records);
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, f.fspec.data(), static_cast<size_t>(used));
    std::memcpy(out + SPEC_RECORD_COUNT, &count, 4);
    *data_length = static_cast<int16_t>(used);
    return BS_OK;
}

int16_t sqlite_engine_impl::insert(open_file& f, void* data, int16_t* data_length, void* key_buffer,
                                   int16_t key) {
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (!data || !data_length || *data_length < reclen) return BS_BUFFER_SHORT;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    const auto* rec = static_cast<const uint8_t*>(data);
    const int keys = f.key_count();
    std::vector<key_bytes> enc(static_cast<size_t>(keys));
    for (int k = 0; k < keys; ++k) {
        key_bytes raw;
        key_value(f.layout.keys[static_cast<size_t>(k)], rec, raw);
        encode_key(f.layout.keys[static_cast<size_t>(k)], raw.bytes, enc[static_cast<size_t>(k)]);
    }
    auto* ins = f.prepare_built(f.insert, [&] {
        std::string sql = "INSERT INTO dz_records(id, data" + column_list(keys, "k", "s") + ") VALUES (?1, ?2";
        for (int k = 0; k < keys; ++k) sql += ", ?" + std::to_string(3 + 2 * k) + ", ?" + std::to_string(4 + 2 * k);
        return sql + ")";
    });
    if (!ins) return BS_IO_ERROR;

    int16_t status = begin(f);
    if (status != BS_OK) return status;
    int64_t seq = 0, count = 0;
    status = f.read_counters(seq, count);
    ++seq;
    ++count;
    if (status == BS_OK) {
        stmt_use u(ins);
        sqlite3_bind_int64(ins, 1, seq);
        sqlite3_bind_blob(ins, 2, rec, reclen, SQLITE_STATIC);
        for (int k = 0; k < keys; ++k) {
            const auto& e = enc[static_cast<size_t>(k)];
            sqlite3_bind_blob(ins, 3 + 2 * k, e.bytes, e.length, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 4 + 2 * k, f.layout.keys[static_cast<size_t>(k)].duplicates ? seq : 0);
        }
        status = status_of(sqlite3_step(ins));
    }
    if (status == BS_OK) status = f.write_counters(seq, count);
    end(f, status == BS_OK, status);
    if (status != BS_OK) return status;

    const auto& kd = f.layout.keys[static_cast<size_t>(key)];
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = enc[static_cast<size_t>(key)];
    f.pos_s = kd.duplicates ? seq : 0;
    f.pos_id = seq;
    reply_key(f, key, rec, key_buffer);
    return BS_OK;
}

int16_t sqlite_engine_impl::update(open_file& f, void* data, int16_t* data_length, void* key_buffer,
                                   int16_t key) {
    f.ahead.valid = false;
    const int16_t reclen = f.layout.record_length;
    if (!f.on_record) return BS_NO_POSITION;
    if (!data || !data_length || *data_length < reclen) return BS_BUFFER_SHORT;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    const int keys = f.key_count();
    const int64_t id = f.pos_id;
    bool temporary = false;
    if (int16_t s = lock_for_write(f, id, temporary); s != BS_OK) return s;

    const auto* rec = static_cast<const uint8_t*>(data);
    auto* old = f.prepare_built(
        f.by_id, [&] { return "SELECT data" + column_list(keys, "k", "s") + " FROM dz_records WHERE id = ?1"; });
    auto* upd = f.prepare_built(f.update, [&] {
        std::string set = "UPDATE dz_records SET data = ?2";
        for (int k = 0; k < keys; ++k)
            set += ", k" + std::to_string(k) + " = ?" + std::to_string(3 + 2 * k) + ", s" + std::to_string(k) +
                   " = ?" + std::to_string(4 + 2 * k);
        return set + " WHERE id = ?1";
    });
    int16_t status = (old && upd) ? begin(f) : BS_IO_ERROR;

    std::vector<key_bytes> enc(static_cast<size_t>(keys));
    std::vector<int64_t> seqs(static_cast<size_t>(keys));
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) {
        stmt_use u(old);
        sqlite3_bind_int64(old, 1, id);
        const int rc = sqlite3_step(old);
        if (rc == SQLITE_DONE) {
            status = BS_NO_POSITION;  // deleted by another user meanwhile
        } else if (rc != SQLITE_ROW) {
            status = status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
        } else {
            for (int k = 0; k < keys && status == BS_OK; ++k) {
                const auto& kd = f.layout.keys[static_cast<size_t>(k)];
                key_bytes raw;
                key_value(kd, rec, raw);
                auto& e = enc[static_cast<size_t>(k)];
                encode_key(kd, raw.bytes, e);
                const void* was = sqlite3_column_blob(old, 1 + 2 * k);
                const int was_n = sqlite3_column_bytes(old, 1 + 2 * k);
                const bool same = was_n == e.length && (e.length == 0 || std::memcmp(was, e.bytes, static_cast<size_t>(e.length)) == 0);
                if (same) {
                    seqs[static_cast<size_t>(k)] = sqlite3_column_int64(old, 2 + 2 * k);
                } else if (!kd.modifiable) {
                    status = BS_NOT_MODIFIABLE;
                } else {
                    // A changed key goes behind the records that already have the new value.
                    seqs[static_cast<size_t>(k)] = kd.duplicates ? ++seq : 0;
                }
            }
        }
    }
    if (status == BS_OK) {
        stmt_use u(upd);
        sqlite3_bind_int64(upd, 1, id);
        sqlite3_bind_blob(upd, 2, rec, reclen, SQLITE_STATIC);
        for (int k = 0; k < keys; ++k) {
            const auto& e = enc[static_cast<size_t>(k)];
            sqlite3_bind_blob(upd, 3 + 2 * k, e.bytes, e.length, SQLITE_STATIC);
            sqlite3_bind_int64(upd, 4 + 2 * k, seqs[static_cast<size_t>(k)]);
        }
        status = status_of(sqlite3_step(upd));
    }
    if (status == BS_OK) status = f.write_counters(seq, count);
    end(f, status == BS_OK, status);
    if (status != BS_OK) {
        if (temporary) f.locks.unlock(id);
        return status;
    }
    if (temporary) f.locks.unlock(id);
    release(f);
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = enc[static_cast<size_t>(key)];
    f.pos_s = seqs[static_cast<size_t>(key)];
    reply_key(f, key, rec, key_buffer);
    return BS_OK;
}

int16_t sqlite_engine_impl::remove(open_file& f) {
    f.ahead.valid = false;
    if (!f.on_record) return BS_NO_POSITION;
    const int64_t id = f.pos_id;
    bool temporary = false;
    if (int16_t s = lock_for_write(f, id, temporary); s != BS_OK) return s;
    auto* del = f.prepare(f.remove, "DELETE FROM dz_records WHERE id = ?1");
    int16_t status = del ? begin(f) : BS_IO_ERROR;
    int64_t seq = 0, count = 0;
    if (status == BS_OK) status = f.read_counters(seq, count);
    if (status == BS_OK) {
        stmt_use u(del);
        sqlite3_bind_int64(del, 1, id);
        status = status_of(sqlite3_step(del));
        if (status == BS_OK && sqlite3_changes(f.db) == 0) status = BS_NO_POSITION;
    }
    if (status == BS_OK) status = f.write_counters(seq, count > 0 ? count - 1 : 0);
    end(f, status == BS_OK, status);
    if (temporary) f.locks.unlock(id);
    if (status != BS_OK) return status;
    release(f);
    f.on_record = false;  // the position stays: next and previous go on from here
    return BS_OK;
}

// Steps the read of `kind` by `key` from (search, search_s) once: BS_OK with `found` set
// and `out` filled, BS_OK with `found` clear at the end of the key, or the error.
int16_t read_one(open_file& f, read_kind kind, int16_t key, const key_bytes& search, int64_t search_s,
                 found_row& out, bool& found) {
    found = false;
    auto& slot = f.reads[static_cast<size_t>(key)][kind];
    auto* s = f.prepare_built(slot, [&] { return read_sql(kind, key); });
    if (!s) return BS_IO_ERROR;
    stmt_use u(s);
    if (kind != READ_FIRST && kind != READ_LAST)
        sqlite3_bind_blob(s, 1, search.bytes, search.length, SQLITE_STATIC);
    if (kind == READ_NEXT || kind == READ_PREV) sqlite3_bind_int64(s, 2, search_s);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return BS_OK;
    if (rc != SQLITE_ROW) return status_of(rc) == BS_OK ? BS_IO_ERROR : status_of(rc);
    const int16_t reclen = f.layout.record_length;
    out.id = sqlite3_column_int64(s, 0);
    if (sqlite3_column_bytes(s, 1) != reclen) return BS_IO_ERROR;
    std::memcpy(out.rec, sqlite3_column_blob(s, 1), static_cast<size_t>(reclen));
    out.k.length = sqlite3_column_bytes(s, 2);
    if (out.k.length > MAX_KEY_LENGTH) return BS_IO_ERROR;
    std::memcpy(out.k.bytes, sqlite3_column_blob(s, 2), static_cast<size_t>(out.k.length));
    out.s = sqlite3_column_int64(s, 3);
    found = true;
    return BS_OK;
}

int16_t sqlite_engine_impl::get(open_file& f, read_kind kind, bool lock, void* data, int16_t* data_length,
                                void* key_buffer, int16_t key) {
    // Taken by this read or dropped: a read-ahead is only ever good for the very next read.
    const bool had_ahead = f.ahead.valid;
    f.ahead.valid = false;
    if (key < 0 || key >= f.key_count()) return BS_BAD_KEY_NUMBER;
    if (kind == READ_NEXT || kind == READ_PREV) {
        if (!f.positioned) return BS_NO_POSITION;
        if (key != f.pos_key) return BS_DIFFERENT_KEY;
    }
    if (!data || !data_length) return BS_BUFFER_SHORT;
    const auto& kd = f.layout.keys[static_cast<size_t>(key)];
    key_bytes search;
    if (kind == READ_EQUAL || kind == READ_GE) {
        if (!key_buffer) return BS_KEY_BUFFER_SHORT;
        encode_key(kd, static_cast<const uint8_t*>(key_buffer), search);
    } else if (kind == READ_NEXT || kind == READ_PREV) {
        search = f.pos_k;
    }
    const int64_t search_s = f.pos_s;
    const int16_t reclen = f.layout.record_length;
    const int16_t not_found = kind == READ_EQUAL ? BS_KEY_NOT_FOUND : BS_END_OF_FILE;
    found_row row;
    bool found = false;

    if (!lock) {
        if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
        if (!found) return not_found;
    } else {
        // The record found is locked, then judged in a read transaction begun under the
        // lock: writers change a record only under its lock, so when no other connection
        // committed since the snapshot the record was read in (a whole update can slip in
        // between read and lock, its writer may even have died since), what we read is
        // what is stored. Otherwise, or after a wait, it is read again in that transaction,
        // and a different record found there is locked in turn.
        // Foreign commits counted at or before the snapshot `row` was read in (earlier only
        // costs a needless second read); -1 when unknown.
        int64_t read_version = -1;
        bool have = false;
        if (had_ahead && f.ahead.kind == kind && f.ahead.key == key && f.ahead.from_s == search_s &&
            f.ahead.from_k.length == search.length &&
            std::memcmp(f.ahead.from_k.bytes, search.bytes, static_cast<size_t>(search.length)) == 0) {
            copy_row(row, f.ahead.row, reclen);
            read_version = f.ahead.version;
            have = true;
        }
        if (!have) {
            const snapshot t(f);
            read_version = t.foreign_commits();
            if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
            if (!found) return not_found;
        }
        for (;;) {
            // A record locked by this open since before it was read is fresh.
            if (row.id == f.locked) break;
            release(f);
            if (held_elsewhere(f, row.id)) return BS_RECORD_IN_USE;
            const bool at_once = f.locks.try_lock(row.id);
            if (!at_once && !f.locks.wait_lock(row.id)) return BS_IO_ERROR;
            f.locked = row.id;

            const snapshot t(f);
            const int64_t now = t.foreign_commits();
            if (!(at_once && read_version >= 0 && now == read_version)) {
                const int64_t locked_id = row.id;
                if (int16_t st = read_one(f, kind, key, search, search_s, row, found); st != BS_OK) return st;
                if (!found) {
                    release(f);
                    return not_found;
                }
                read_version = now;
                if (row.id != locked_id) continue;  // another record took its place
            }
            // Fresh under the lock; a walk's next step reads ahead in the same snapshot.
            if ((kind == READ_NEXT || kind == READ_PREV) && now >= 0) {
                bool next_found = false;
                if (read_one(f, kind, key, row.k, row.s, f.ahead.row, next_found) == BS_OK && next_found) {
                    f.ahead.valid = true;
                    f.ahead.kind = kind;
                    f.ahead.key = key;
                    f.ahead.from_k = row.k;
                    f.ahead.from_s = row.s;
                    f.ahead.version = now;
                }
            }
            break;
        }
    }

    const int16_t room = *data_length;
    const int16_t n = room < reclen ? room : reclen;
    std::memcpy(data, row.rec, static_cast<size_t>(n > 0 ? n : 0));
    *data_length = n > 0 ? n : 0;
    f.positioned = f.on_record = true;
    f.pos_key = key;
    f.pos_k = row.k;
    f.pos_s = row.s;
    f.pos_id = row.id;
    reply_key(f, key, row.rec, key_buffer);
    return room < reclen ? BS_BUFFER_SHORT : BS_OK;
}

int16_t sqlite_engine_impl::remove_file(const char* name) {
    if (!name || !*name) return BS_BAD_FILE_NAME;
    const std::string path = platform::file_lookup(name);
    int16_t status = BS_OK;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) status = BS_IO_ERROR;
    // A stale write-ahead log beside a new file of the same name would be replayed into it.
    remove_companions(path);
    return status;
}

// SQLite's own check of pages and indexes, then what it cannot know: the counters, each
// record's length and its key columns against the record, all in one snapshot.
int16_t sqlite_engine_impl::integrity_check(void* position_block, char* report, size_t report_size) {
    open_file* f = lookup(static_cast<const uint8_t*>(position_block));
    if (!f) return BS_NOT_OPEN;
    constexpr int MAX_FINDINGS = 20;
    std::vector<std::string> findings;
    int16_t status = BS_OK;
    auto note = [&](std::string what) {
        if (findings.size() < MAX_FINDINGS) findings.push_back(std::move(what));
    };
    {
        const snapshot t(*f);
        sqlite3_stmt* s = nullptr;
        const std::string pragma = "PRAGMA integrity_check(" + std::to_string(MAX_FINDINGS) + ")";
        if (sqlite3_prepare_v2(f->db, pragma.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            note(sqlite3_errmsg(f->db));
        } else {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                if (line && std::strcmp(line, "ok") != 0) note(line);
            }
            if (rc != SQLITE_DONE) note(sqlite3_errmsg(f->db));
        }
        sqlite3_finalize(s);

        int64_t seq = 0, count = 0;
        if (int16_t st = f->read_counters(seq, count); st != BS_OK) {
            note("the file's counters cannot be read");
            if (st != BS_IO_ERROR) status = st;
        }
        const int keys = f->key_count();
        const int16_t reclen = f->layout.record_length;
        const std::string sql = "SELECT id, data" + column_list(keys, "k", "s") + " FROM dz_records";
        s = nullptr;
        int64_t rows = 0, highest = 0;
        if (sqlite3_prepare_v2(f->db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            note(sqlite3_errmsg(f->db));
        } else {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                ++rows;
                const int64_t id = sqlite3_column_int64(s, 0);
                if (id > highest) highest = id;
                const std::string which = "record " + std::to_string(id);
                if (sqlite3_column_bytes(s, 1) != reclen) {
                    note(which + ": " + std::to_string(sqlite3_column_bytes(s, 1)) + " bytes, records of this file have " +
                         std::to_string(reclen));
                    continue;
                }
                const auto* rec = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
                for (int k = 0; k < keys; ++k) {
                    const auto& kd = f->layout.keys[static_cast<size_t>(k)];
                    key_bytes raw, enc;
                    key_value(kd, rec, raw);
                    encode_key(kd, raw.bytes, enc);
                    const int n = sqlite3_column_bytes(s, 2 + 2 * k);
                    if (n != enc.length ||
                        std::memcmp(sqlite3_column_blob(s, 2 + 2 * k), enc.bytes, static_cast<size_t>(n)) != 0)
                        note(which + ": key " + std::to_string(k + 1) + " does not match the record");
                    const int64_t dup = sqlite3_column_int64(s, 3 + 2 * k);
                    if (kd.duplicates ? (dup < 1 || dup > seq) : dup != 0)
                        note(which + ": key " + std::to_string(k + 1) + " has a sequence out of range");
                }
            }
            if (rc != SQLITE_DONE) note(sqlite3_errmsg(f->db));
        }
        sqlite3_finalize(s);
        if (rows != count)
            note(std::to_string(rows) + " records stored, the file counts " + std::to_string(count));
        if (highest > seq)
            note("record id " + std::to_string(highest) + " above the file's last id " + std::to_string(seq));
    }
    std::string words;
    for (const auto& w : findings) words += (words.empty() ? "" : "; ") + w;
    if (report && report_size > 0) {
        const size_t n = words.size() < report_size - 1 ? words.size() : report_size - 1;
        std::memcpy(report, words.data(), n);
        report[n] = '\0';
    }
    if (findings.empty()) return BS_OK;
    return status == BS_OK ? BS_IO_ERROR : status;
}

}  // namespace

std::string read_sql(read_kind kind, int key) {
    const std::string k = "k" + std::to_string(key), s = "s" + std::to_string(key);
    std::string sql = "SELECT id, data, " + k + ", " + s + " FROM dz_records";
    switch (kind) {
        case READ_FIRST: sql += " ORDER BY " + k + ", " + s; break;
        case READ_LAST: sql += " ORDER BY " + k + " DESC, " + s + " DESC"; break;
        case READ_EQUAL: sql += " WHERE " + k + " = ?1 ORDER BY " + s; break;
        case READ_GE: sql += " WHERE " + k + " >= ?1 ORDER BY " + k + ", " + s; break;
        case READ_NEXT: sql += " WHERE (" + k + ", " + s + ") > (?1, ?2) ORDER BY " + k + ", " + s; break;
        case READ_PREV:
            sql += " WHERE (" + k + ", " + s + ") < (?1, ?2) ORDER BY " + k + " DESC, " + s + " DESC";
            break;
        default: break;
    }
    return sql + " LIMIT 1";
}

record_engine& sqlite_engine() {
    static sqlite_engine_impl engine;
    return engine;
}

}  // namespace dz
