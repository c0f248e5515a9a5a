#include "runtime/data/engines/sqlite/record_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "runtime/data/record/engine_wait.h"
#include "runtime/platform/files.h"

namespace dz {

namespace {
using platform::lock_wait;

enum class attempt { TAKEN, HELD, FAILED };

// Record id's lock is the byte at offset id of the lock file.
attempt try_byte(int fd, int64_t id) {
    if (platform::ofd_lock(fd, F_WRLCK, id, 1, lock_wait::no_wait) == 0) return attempt::TAKEN;
    return errno == EAGAIN || errno == EACCES ? attempt::HELD : attempt::FAILED;
}
}  // namespace

std::string lock_file_name(const std::string& data_path) { return data_path + "-lck"; }

record_lock_file::~record_lock_file() { close(); }

bool record_lock_file::open(const std::string& path, unsigned mode, long group) {
    close();
    // Never through a symlink: in a shared directory it would make this user create or
    // lock a file wherever the link points.
    int fd = platform::open_shared_file(path, mode, group);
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

int16_t record_lock_file::wait_lock(int64_t id) {
    // Short attempts, so that a wait that lasts is told to the wait hook and can be left:
    // the kernel's own wait would sleep through an Esc.
    engine_wait wait;
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
        switch (try_byte(fd_, id)) {
            case attempt::TAKEN: return BS_OK;
            case attempt::FAILED: return BS_IO_ERROR;
            case attempt::HELD: break;
        }
        if (!wait.go_on()) return BS_RECORD_IN_USE;
        std::this_thread::sleep_for(std::min(pause, wait.until_ask()));
        pause = std::min<std::chrono::steady_clock::duration>(2 * pause, std::chrono::milliseconds(20));
    }
}

void record_lock_file::unlock(int64_t id) {
    // Giving a lock back cannot fail on a descriptor that took it.
    (void)platform::ofd_lock(fd_, F_UNLCK, id, 1, lock_wait::no_wait);
}

void record_lock_file::announce_waiting(bool on) {
    if (fd_ >= 0) (void)platform::ofd_lock(fd_, on ? F_RDLCK : F_UNLCK, 0, 1, lock_wait::no_wait);
}

bool record_lock_file::writer_waiting() const {
    if (fd_ < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace dz
