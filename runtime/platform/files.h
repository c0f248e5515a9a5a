// Files as the system expects them of DOS: names matched without regard to letter case,
// untranslated byte transfers, create without truncation, rename that replaces atomically.
// Descriptors are plain POSIX ones (the record file layer hands them to its callers).
#pragma once
#include <cstdint>
#include <string>

namespace dz::platform {

// The path to use for `path`: when a file whose last name component differs from the given
// one only in letter case exists in the same directory, that file's path; otherwise `path`
// unchanged (so a new file is created with the name as given). An exact match wins.
// Only the last component is matched; the directory part is used as given.
std::string file_lookup(const std::string& path);

// The directory part of a path: "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

// clang-format off
enum class open_mode {
    read,            // existing file, read only
    read_write,      // existing file, read and write
    create,          // read and write, created (0666 less umask) if missing, never truncated
    create_truncate, // read and write, created if missing, emptied if present
};
// clang-format on

// Opens the looked-up path. Returns the descriptor (close-on-exec), or -1 with errno set.
// Every mode but read refuses a symlink at the last component (ELOOP).
int file_open(const std::string& path, open_mode mode);

// Opens `real` (a path already looked up) for reading and writing, never through a symlink,
// creating it when missing with exactly the permission bits `mode` & 0777 less write for
// others, whatever the umask, and the owner group `group` (when given and this user is in
// it): the lock files beside shared files must be openable by everyone who may use those
// files (as SQLite makes its companions of a database). An existing file keeps its mode.
// Returns the descriptor (close-on-exec), or -1 with errno set.
constexpr long ANY_GROUP = -1;
int open_shared_file(const std::string& real, unsigned mode, long group = ANY_GROUP);
// The making half of open_shared_file: -1 with errno EEXIST when the file is there.
int create_shared_file(const std::string& real, unsigned mode, long group = ANY_GROUP);

// The permission bits a lock file made beside `like` takes: those of `like` when it names a
// file, else those of the directory of `like`'s path less its search bits (whoever may make
// files there), else 0666 less the umask.
unsigned shared_file_mode(const std::string& like);
// The owner group of the file `like` names, or ANY_GROUP.
long shared_file_group(const std::string& like);

// Transfers exactly n bytes unless the file ends (read) or a write fails; retries on EINTR
// and on partial transfers. Return the bytes moved, or -1 when nothing could be moved
// because of an error.
long file_read(int fd, void* buffer, long n);
long file_write(int fd, const void* buffer, long n);

// Positions like lseek (SEEK_SET, SEEK_CUR, SEEK_END); returns the new offset or -1.
long long file_seek(int fd, long long offset, int whence);

// Size in bytes of an open file, or -1.
long long file_size(int fd);

// Closes the descriptor; returns 0 or -1.
int file_close(int fd);

// True when the looked-up path names an existing file.
bool file_exists(const std::string& path);

// Removes the looked-up path; returns 0 or -1 with errno set.
int file_delete(const std::string& path);

// Renames `from` (looked up) to `to` (looked up, so an existing file that differs only in
// case is the one replaced). Replacing an existing target is atomic. Returns 0 or -1.
int file_rename(const std::string& from, const std::string& to);

// True when the open descriptor and the looked-up path are the same file (device and inode):
// false once the path was renamed over or removed since the descriptor was opened.
bool file_is(int fd, const std::string& path);

// An exclusive advisory lock on a lock file, held from construction until destruction, so
// that writers sharing a set of files in one directory take turns. The lock belongs to the
// open file description (fcntl F_OFD_SETLKW), so it excludes every other holder, in other
// processes and in this one; it vanishes with a process that dies holding it. Construction
// waits for the lock. The lock file exists only while held: the holder removes it before
// releasing, and a waiter that then finds its file gone from the path starts again on the new
// one. held() is false when the file could not be created or locked (errno kept), and for a
// symlink at the lock file's name, which is never followed.
// With lock_wait::no_wait construction does not wait: a lock that another holder has leaves
// held() false and busy() true.
enum class lock_wait { wait, no_wait };

// An open-file-description lock of len bytes from start (len 0: to the end of the file,
// however it grows): type F_WRLCK takes it, F_UNLCK gives it back. The lock belongs to the
// descriptor, not the process, so two opens in one program exclude each other as two users
// do. With lock_wait::wait it blocks until granted; a signal does not end the wait. 0, or
// -1 with errno (EAGAIN or EACCES: another holds it).
int ofd_lock(int fd, short type, int64_t start, int64_t len, lock_wait how);

class file_lock {
public:
    file_lock() = default;
    // A lock file made here takes shared_file_mode(like) and shared_file_group(like) (like
    // "": the lock file's own path, so its directory's bits).
    explicit file_lock(const std::string& path, lock_wait how = lock_wait::wait, const std::string& like = "");
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    ~file_lock() { release(); }

    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }
    void release();

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string path_;
};

// Owns one descriptor and closes it on scope exit.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) file_close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace dz::platform
