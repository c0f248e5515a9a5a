#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "runtime/data/engines/sqlite/sqlite_file.h"

namespace dz::sqlite {

namespace {

constexpr const char* COMPANIONS[] = {"-wal", "-shm", "-journal"};

// The creator's claim: byte 0 of its temporary file, which SQLite's own locks never touch.
struct flock claim_byte(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fl;
}

void split_path(const std::string& path, std::string& dir, std::string& base) {
    const auto slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pid in a leftover's name ".<base>.<pid>.new" (with a companion's suffix or not); 0
// when the name is none.
pid_t leftover_pid(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const char* p = name.c_str() + prefix.size();
    char* end = nullptr;
    if (*p < '1' || *p > '9') return 0;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (errno != 0 || pid <= 0 || pid != static_cast<pid_t>(pid)) return 0;
    std::string rest(end);
    if (rest.compare(0, 4, ".new") != 0) return 0;
    rest.erase(0, 4);
    if (rest.empty()) return static_cast<pid_t>(pid);
    for (const char* c : COMPANIONS)
        if (rest == c) return static_cast<pid_t>(pid);
    return 0;
}

bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True when a creator (in this or another process namespace) still holds its claim.
bool still_claimed(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // gone meanwhile, or a symlink: nobody's work
    struct flock fl = claim_byte(F_RDLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

void remove_companions(const std::string& path) {
    for (const char* suffix : COMPANIONS) ::unlink((path + suffix).c_str());
}

std::string temp_name(const std::string& path, pid_t pid) {
    std::string dir, base;
    split_path(path, dir, base);
    return dir + "." + base + "." + std::to_string(pid) + ".new";
}

void remove_leftovers(const std::string& path) {
    std::string dir, base;
    split_path(path, dir, base);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const std::string prefix = "." + base + ".";
    std::set<pid_t> pids;
    while (const struct dirent* e = ::readdir(d))
        if (const pid_t pid = leftover_pid(e->d_name, prefix); pid > 0) pids.insert(pid);
    ::closedir(d);
    for (const pid_t pid : pids) {
        if (pid == ::getpid() || !process_is_gone(pid)) continue;
        const std::string tmp = temp_name(path, pid);
        if (still_claimed(tmp)) continue;
        ::unlink(tmp.c_str());
        remove_companions(tmp);
    }
}

temp_file::temp_file(const std::string& data_path) : path_(temp_name(data_path, ::getpid())) {
    // O_EXCL never follows a symlink; one in our name's place (or a file a dead process of our
    // pid left) is removed once. In a sticky directory another user's link cannot be removed:
    // the create then fails.
    for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EEXIST && attempt == 0) {
            ::unlink(path_.c_str());
        } else if (fd_ < 0) {
            break;
        }
    }
    if (fd_ < 0) return;
    remove_companions(path_);
    struct flock fl = claim_byte(F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
}

temp_file::~temp_file() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    remove_companions(path_);
    // Closed last, after SQLite closed its connection: closing a descriptor of the file drops
    // every POSIX lock this process holds on it, SQLite's included.
    ::close(fd_);
}

}  // namespace dz::sqlite
