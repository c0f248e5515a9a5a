#include "runtime/data/sqlite/record_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "runtime/data/engine_wait.h"
#include "runtime/platform/files.h"

namespace dz {

namespace {
struct flock byte_at(int64_t id, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(id);
    fl.l_len = 1;
    fl.l_pid = 0;  // required for OFD locks
    return fl;
}

enum class attempt { TAKEN, HELD, FAILED };

attempt try_byte(int fd, int64_t id) {
    struct flock fl = byte_at(id, F_WRLCK);
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return attempt::TAKEN;
    return errno == EAGAIN || errno == EACCES ? attempt::HELD : attempt::FAILED;
}
}  // namespace

std::string lock_file_name(const std::string& data_path) { return data_path + "-lck"; }

record_lock_file::~record_lock_file() { close(); }

bool record_lock_file::open(const std::string& path, unsigned mode) {
    close();
    // Never through a symlink: in a shared directory it would make this user create or
    // lock a file wherever the link points.
    int fd = platform::open_shared_file(path, mode);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    return true;
}

void record_lock_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool record_lock_file::try_lock(int64_t id) { return try_byte(fd_, id) == attempt::TAKEN; }

bool record_lock_file::wait_lock(int64_t id) {
    // The first half second in short attempts, so that a wait that lasts is told to the
    // wait hook; from then on the kernel's own wait, which wakes the moment the lock is
    // given back.
    engine_wait wait;
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    while (!wait.check()) {
        switch (try_byte(fd_, id)) {
            case attempt::TAKEN: return true;
            case attempt::FAILED: return false;
            case attempt::HELD: break;
        }
        std::this_thread::sleep_for(std::min(pause, wait.until_notice()));
        pause = std::min<std::chrono::steady_clock::duration>(2 * pause, std::chrono::milliseconds(10));
    }
    struct flock fl = byte_at(id, F_WRLCK);
    int r;
    // A window-size signal interrupts the wait; the wait goes on.
    do {
        r = ::fcntl(fd_, F_OFD_SETLKW, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

void record_lock_file::unlock(int64_t id) {
    struct flock fl = byte_at(id, F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

}  // namespace dz
