#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "runtime/data/engines/sqlite/shared_files.h"
#include "runtime/data/engines/sqlite/sqlite_file.h"
#include "runtime/data/engines/sqlite/sqlite_history.h"
#include "runtime/platform/files.h"

namespace dz::sqlite {

namespace {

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
        st = read_description(tag, blob, sqlite3_column_bytes(s, 1), layout, fspec);
    } else if (rc != SQLITE_DONE) {
        st = status_of(rc);
    }
    sqlite3_finalize(s);
    return st;
}

bool is_our_file(const std::string& path) {
    sqlite3* db = nullptr;
    bool ours = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        wait_when_busy(db);
        file_layout layout;
        std::vector<uint8_t> fspec;
        ours = read_meta(db, layout, fspec) == BS_OK;
    }
    sqlite3_close_v2(db);
    return ours;
}

void sync_directory_of(const std::string& path) {
    const std::string dir = platform::directory_of(path);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A directory this user cannot write: neither our lock file nor SQLite's -wal and -shm can be
// made there (root writes anywhere, unless the file system is read-only).
bool directory_read_only(const std::string& path) {
    const std::string dir = platform::directory_of(path);
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EROFS || errno == EPERM);
}

// The process's umask replaced while it lives (the engine is single-threaded).
struct umask_while {
    explicit umask_while(mode_t mask) : old(::umask(mask)) {}
    ~umask_while() { ::umask(old); }
    umask_while(const umask_while&) = delete;
    umask_while& operator=(const umask_while&) = delete;
    mode_t old;
};

// The words for a write refused on a file opened for reading only, from the errno of the
// test that found it so.
std::string read_only_words(bool directory, int err) {
    if (err == EROFS) return "the file system is read-only";
    return directory ? "the directory is read-only" : "the file is read-only";
}

// A data file this user may read but not write (a colleague's, under a umask of 022): opened
// for reading only, like one in a read-only directory, so that nothing is made beside it that
// its owner could not write afterwards.
bool file_read_only(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EROFS || errno == EPERM);
}

// The name as an SQLite URI (every byte outside the unreserved set percent-encoded).
std::string uri_of(const std::string& path, const char* query) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[u >> 4];
            uri += HEX[u & 15];
        }
    }
    return uri + "?" + query;
}

// Opens the data file for reading only, where nothing can be made beside it: through the
// companion files when a writer has them in place (what it commits is seen), otherwise as
// an immutable file (the records as they stand at the open). SQLite never writes to either.
// A writer that comes or goes meanwhile can cost a reader an error, never the file.
int16_t open_for_reading(open_file& f) {
    const bool companions =
        ::access((f.path + "-wal").c_str(), F_OK) == 0 && ::access((f.path + "-shm").c_str(), F_OK) == 0;
    int16_t status = BS_IO_ERROR;
    for (const bool immutable : {false, true}) {
        if (!immutable && !companions) continue;
        if (f.db) sqlite3_close_v2(f.db);
        f.db = nullptr;
        const std::string name = immutable ? uri_of(f.path, "immutable=1") : f.path;
        if (sqlite3_open_v2(name.c_str(), &f.db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            continue;
        wait_when_busy(f.db);
        status = read_meta(f.db, f.layout, f.fspec);
        // The writer gone since (its companions with it): the file as it stands.
        if (status == BS_OK || status == BS_NOT_DATA_FILE) break;
    }
    return status;
}

}  // namespace

void sqlite_engine_impl::failure_reason_told() { forget_told(); }

int16_t sqlite_engine_impl::open(const std::string& name, engine_file*& file) {
    const busy_wait_end busy_told;  // a wait for another writer ends with the call
    const std::string path = platform::file_lookup(name);
    remove_leftovers(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return BS_FILE_NOT_FOUND;
        if (errno != EACCES) return BS_IO_ERROR;
        tell_at_exit(path + ": Permission denied");
        failure_ = "Permission denied";
        return BS_ACCESS_DENIED;
    }
    if (!S_ISREG(st.st_mode)) return BS_NOT_DATA_FILE;
    if (const std::string refused = read_refusal(path); !refused.empty()) {
        tell_at_exit(refused);
        failure_ = refused.starts_with(path + ": ") ? refused.substr(path.size() + 2) : refused;
        return BS_ACCESS_DENIED;
    }

    auto f = std::make_unique<open_file>();
    f->path = path;
    if (directory_read_only(path)) {
        f->reading_only = true;
        f->reading_why = read_only_words(true, errno);
    } else if (file_read_only(path)) {
        f->reading_only = true;
        f->reading_why = read_only_words(false, errno);
    }
    if (std::string why; !f->reading_only && !prepare_companions(path, st, why)) {
        tell_at_exit(why);
        f->reading_only = true;
        f->reading_why = why;
    }
    if (f->reading_only) {
        if (int16_t s = open_for_reading(*f); s != BS_OK) return s;
    } else {
        // SQLite makes the log and its index (at the first read, within this open, never
        // later while the file stays open) with the data file's bits less the umask and then
        // sets them: in between another user would meet them closed. Only writing for others
        // is masked meanwhile.
        const umask_while umask_guard(0002);
        // A symlink in the data file's place is refused (SQLite reports it as a file it cannot open).
        if (sqlite3_open_v2(path.c_str(), &f->db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return BS_IO_ERROR;
        wait_when_busy(f->db, &f->locks);
        // Nothing is written before the file is known to be ours: a foreign file stays as it was.
        if (int16_t s = read_meta(f->db, f->layout, f->fspec); s != BS_OK) return s;
        if (exec(f->db, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
            exec(f->db, "PRAGMA synchronous=FULL") != SQLITE_OK ||
            exec(f->db, "PRAGMA mmap_size=268435456") != SQLITE_OK)
            return BS_FILE_IN_USE;
        give_history_writer(f->db);
        shape_companions(path, st);
        if (!f->locks.open(lock_file_name(path), st.st_mode & 0777, st.st_gid)) return BS_IO_ERROR;
    }
    f->reads.assign(f->layout.keys.size(), {});
    f->batch_reads.assign(f->layout.keys.size(), {});

    file = f.get();
    open_files().push_back(std::move(f));
    return BS_OK;
}

int16_t sqlite_engine_impl::create(const std::string& name, const file_layout& layout,
                                   const std::vector<uint8_t>& stored) {
    const busy_wait_end busy_told;
    const std::string path = platform::file_lookup(name);
    struct stat st;
    // Never replace a file: two users may create at once, and the first may have records.
    if (::stat(path.c_str(), &st) == 0) return is_our_file(path) ? BS_OK : BS_NOT_DATA_FILE;

    remove_leftovers(path);
    const temp_file tmp_file(path);
    if (!tmp_file.made()) return BS_IO_ERROR;
    const std::string& tmp = tmp_file.path();
    // Published by a link, the temporary file is the data file: its group and bits are set now.
    give_shape(tmp_file.fd(), shape_of_new_file(path));

    const int keys = static_cast<int>(layout.keys.size());
    // Nobody sees the temporary file before it is published: it is made without a journal
    // or a sync of SQLite's, made a WAL file at the end, and synced once before its link.
    std::string sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN IMMEDIATE;"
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
    sql += HISTORY_SCHEMA_SQL;  // a new file keeps its history from its first record on

    sqlite3* db = nullptr;
    int16_t status = BS_OK;
    if (sqlite3_open_v2(tmp.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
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
        if (status == BS_OK && exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK) status = BS_IO_ERROR;
    }
    if (sqlite3_close(db) != SQLITE_OK) status = BS_IO_ERROR;
    if (status == BS_OK && ::fdatasync(tmp_file.fd()) != 0) status = BS_IO_ERROR;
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
    return status;
}

int16_t open_file::count(int64_t& records) {
    const busy_wait_end busy_told;
    int64_t seq = 0;
    return read_counters(seq, records);
}

int16_t sqlite_engine_impl::remove(const std::string& name) {
    const std::string path = platform::file_lookup(name);
    int16_t status = BS_OK;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) status = BS_IO_ERROR;
    // A stale write-ahead log beside a new file of the same name would be replayed into it.
    remove_companions(path);
    return status;
}

}  // namespace dz::sqlite
