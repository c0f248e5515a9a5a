#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace dz::platform {

namespace {

// Splits "dir/name" into the directory to scan ("." for a bare name) and the name.
void split_path(const std::string& path, std::string& dir, std::string& name) {
    dir = directory_of(path);
    const auto slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists_exactly(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_lookup(const std::string& path) {
    if (path.empty() || exists_exactly(path)) return path;
    std::string dir, name;
    split_path(path, dir, name);
    if (name.empty() || name == "." || name == "..") return path;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    // Several names may differ only in case; the alphabetically first one is taken so that
    // every program of the system picks the same file.
    std::string best;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    ::closedir(d);
    if (best.empty()) return path;
    return path.substr(0, path.size() - name.size()) + best;
}

int file_open(const std::string& path, open_mode mode) {
    // Every open that may write or create a file refuses a symlink at the last component:
    // in a directory shared by several users a link there would make this user's program
    // create or change a file wherever the link points (and read a file of theirs back
    // into the help file).
    int flags = O_CLOEXEC;
    switch (mode) {
        case open_mode::read: flags |= O_RDONLY; break;
        case open_mode::read_write: flags |= O_RDWR | O_NOFOLLOW; break;
        case open_mode::create: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
        case open_mode::create_truncate: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    }
    std::string real = file_lookup(path);
    int fd;
    do {
        fd = ::open(real.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long file_read(int fd, void* buffer, long n) {
    auto* p = static_cast<char*>(buffer);
    long done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, p + done, static_cast<size_t>(n - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

long file_write(int fd, const void* buffer, long n) {
    const auto* p = static_cast<const char*>(buffer);
    long done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, p + done, static_cast<size_t>(n - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (put == 0) break;
        done += put;
    }
    return done;
}

long long file_seek(int fd, long long offset, int whence) {
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<long long>(r);
}

long long file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

int file_close(int fd) {
    // Linux closes the descriptor even when close reports EINTR; never retry.
    return ::close(fd) == 0 ? 0 : -1;
}

bool file_exists(const std::string& path) { return exists_exactly(file_lookup(path)); }

int file_delete(const std::string& path) { return ::unlink(file_lookup(path).c_str()) == 0 ? 0 : -1; }

int file_rename(const std::string& from, const std::string& to) {
    return ::rename(file_lookup(from).c_str(), file_lookup(to).c_str()) == 0 ? 0 : -1;
}

bool file_is(int fd, const std::string& path) {
    struct stat open_file, named;
    if (::fstat(fd, &open_file) != 0 || ::stat(file_lookup(path).c_str(), &named) != 0) return false;
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int create_shared_file(const std::string& real, unsigned mode, long group) {
    // The umask is not for files others must open too. It is set aside for the one call, so
    // that the file has its bits from its first moment: made 0600 and changed after, another
    // user could meet it in between and take it for one closed to them (this program is
    // single-threaded).
    const mode_t mask = ::umask(0);
    const int fd =
        ::open(real.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 0775));
    const int err = errno;
    ::umask(mask);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    // Its group is that of the files it serves (a group we are not in is not ours to give:
    // the file then keeps ours).
    if (group >= 0) (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group));
    return fd;
}

int open_shared_file(const std::string& real, unsigned mode, long group) {
    for (;;) {
        int fd = ::open(real.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || (errno != ENOENT && errno != EINTR)) return fd;
        if (errno == EINTR) continue;
        fd = create_shared_file(real, mode, group);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) return -1;
        // Someone else made it meanwhile: open theirs.
    }
}

unsigned shared_file_mode(const std::string& like) {
    struct stat st;
    if (!like.empty() && ::stat(file_lookup(like).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 0777;
    const size_t slash = like.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : like.substr(0, slash);
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return st.st_mode & 0666;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

long shared_file_group(const std::string& like) {
    struct stat st;
    if (!like.empty() && ::stat(file_lookup(like).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_gid;
    return ANY_GROUP;
}

int ofd_lock(int fd, short type, int64_t start, int64_t len, lock_wait how) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required for OFD locks
    int r;
    do {
        r = ::fcntl(fd, how == lock_wait::wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r;
}

file_lock::file_lock(const std::string& path, lock_wait how, const std::string& like) {
    const unsigned mode = shared_file_mode(like.empty() ? path : like);
    const long group = shared_file_group(like);
    for (;;) {
        std::string real = file_lookup(path);
        int fd = open_shared_file(real, mode, group);
        if (fd < 0) return;
        if (ofd_lock(fd, F_WRLCK, 0, 0, how) != 0) {
            int err = errno;
            ::close(fd);
            busy_ = how == lock_wait::no_wait && (err == EAGAIN || err == EACCES);
            errno = err;
            return;
        }
        // The holder before us removes the file before it lets go: a lock on a file no longer
        // at the path excludes nobody, so take the one there now.
        if (file_is(fd, real)) {
            fd_ = fd;
            path_ = real;
            return;
        }
        ::close(fd);
    }
}

void file_lock::release() {
    if (fd_ < 0) return;
    // Removed while still locked, so no newcomer can lock the old file and think it holds the lock.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace dz::platform
