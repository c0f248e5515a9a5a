#include "runtime/data/engines/sqlite/shared_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/files.h"
#include "runtime/platform/secrets.h"

namespace dz::sqlite {

namespace {

// The files SQLite keeps beside a database in WAL mode; our lock file is made by its own open.
constexpr const char* WAL_COMPANIONS[] = {"-wal", "-shm"};

std::string user_name(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return "uid " + std::to_string(uid);
}

mode_t umask_now() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

bool may(const std::string& path, int how) { return ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0; }

// A database SQLite keeps in WAL mode: its header says so (file format versions 2).
bool is_wal_database(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char header[20] = {};
    const bool read = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    return read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

mode_t companion_mode(const struct stat& data) { return data.st_mode & 0664; }

// Never destroyed: asked for at exit, once every static object is gone.
std::string& told_state() {
    static auto* what = new std::string;
    return *what;
}

}  // namespace

create_shape shape_of_new_file(const std::string& data_path) {
    create_shape shape{static_cast<mode_t>(0666 & ~umask_now() & ~0022), -1};
    struct stat dir;
    if (::stat(platform::directory_of(data_path).c_str(), &dir) != 0) return shape;
    shape.group = dir.st_gid;
    // A set-group-id directory that its group may write is that group's shared place.
    if ((dir.st_mode & S_ISGID) && (dir.st_mode & S_IWGRP)) shape.mode |= 0060;
    return shape;
}

void give_shape(int fd, const create_shape& shape) {
    if (shape.group >= 0) (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(shape.group));
    (void)::fchmod(fd, shape.mode);
}

std::string read_refusal(const std::string& data_path) {
    if (may(data_path, R_OK) || errno != EACCES) return {};
    struct stat st;
    if (::stat(data_path.c_str(), &st) != 0) return data_path + ": Permission denied";
    const group* g = ::getgrgid(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return data_path + ": Permission denied (owner " + user_name(st.st_uid) + ", group " +
           (g ? std::string(g->gr_name) : "gid " + std::to_string(st.st_gid)) + ", mode " + mode + ")";
}

bool prepare_companions(const std::string& data_path, const struct stat& data, std::string& why) {
    for (const char* suffix : {"-wal", "-shm", "-lck"}) {
        const std::string name = data_path + suffix;
        struct stat st;
        // A symlink is refused by the open itself, never followed.
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || may(name, R_OK | W_OK)) continue;
        why = name + " belongs to " + user_name(st.st_uid) + " and cannot be written by " +
              user_name(::geteuid()) + ": the registry is open for reading only until it is removed";
        return false;
    }
    // Only a database that SQLite would give them anyway: a foreign file stays as it was.
    if (!is_wal_database(data_path)) return true;
    for (const char* suffix : WAL_COMPANIONS) {
        // Made only where missing: a descriptor of a file SQLite already uses here, once
        // closed, would drop the locks SQLite holds on it.
        const int fd = platform::create_shared_file(data_path + suffix, companion_mode(data), data.st_gid);
        if (fd >= 0) ::close(fd);
    }
    return true;
}

void shape_companions(const std::string& data_path, const struct stat& data) {
    for (const char* suffix : WAL_COMPANIONS) {
        // A path descriptor: closing it drops no lock SQLite holds on the file.
        const std::string name = data_path + suffix;
        const int fd = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            if (st.st_gid != data.st_gid)
                (void)::fchownat(fd, "", static_cast<uid_t>(-1), data.st_gid, AT_EMPTY_PATH);
            if ((st.st_mode & 07777) != companion_mode(data)) {
                const std::string self = "/proc/self/fd/" + std::to_string(fd);
                (void)::chmod(self.c_str(), companion_mode(data));
            }
        }
        ::close(fd);
    }
}

void tell_at_exit(const std::string& what) { told_state() = what; }

std::string told_at_exit() {
    const std::string& what = told_state();
    if (what.empty()) return {};
    return std::string(program_invocation_short_name) + ": " + platform::escaped_text(what) + "\n";
}

void forget_told() { told_state().clear(); }

}  // namespace dz::sqlite
