#include "apps/file/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace dz {

namespace {

std::string dir_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symlinks ends at (which need not exist), or "" for a loop.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buf(PATH_MAX);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return path;
        std::string to(buf.data(), static_cast<size_t>(n));
        path = to.front() == '/' || path.find('/') == std::string::npos ? to : dir_of(path) + "/" + to;
    }
    errno = ELOOP;
    return "";
}

mode_t umask_now() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

bool output_file::open(const std::string& path) {
    abandon();
    const std::string real = follow_links(path);
    if (real.empty()) return false;
    struct stat old;
    const bool exists = ::stat(real.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
        // A FIFO, /dev/null, a terminal: there is nothing to keep, and renaming over it
        // would replace the device with a file; a file of several names would lose the others.
        stream_ = std::fopen(real.c_str(), "wb");
        return stream_ != nullptr;
    }
    if (exists && ::access(real.c_str(), W_OK) != 0) return false;  // errno: why it may not be written

    const std::string dir = dir_of(real);
    struct stat dir_st;
    // In a sticky directory only the owner may rename over a file: another user's file is
    // written in place, as before.
    const bool may_rename = !exists || ::stat(dir.c_str(), &dir_st) != 0 || !(dir_st.st_mode & S_ISVTX) ||
                            old.st_uid == ::geteuid() || dir_st.st_uid == ::geteuid() || ::geteuid() == 0;
    const auto slash = real.rfind('/');
    std::string temp = dir + "/." + (slash == std::string::npos ? real : real.substr(slash + 1)) + ".XXXXXX";
    const int fd = may_rename ? ::mkstemp(temp.data()) : -1;
    bool kept = fd >= 0;
    if (kept && exists) {
        // The group first: fchown may clear the set-group-id bit that fchmod then restores.
        kept = (old.st_gid == ::getegid() || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) &&
               ::fchmod(fd, old.st_mode & 07777) == 0;
    } else if (kept) {
        kept = ::fchmod(fd, 0666 & ~umask_now()) == 0;
    }
    if (kept) stream_ = ::fdopen(fd, "wb");
    if (stream_) {
        temp_ = temp;
        target_ = real;
        return true;
    }
    // No file beside it that others could use as they use the old one (a directory we may
    // not write, a group we are not in): written in place, as before.
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temp.c_str());
    }
    stream_ = std::fopen(real.c_str(), "wb");
    return stream_ != nullptr;
}

int output_file::commit() {
    if (!stream_) return EBADF;
    int error = 0;
    // A write that failed earlier leaves only the stream's error flag behind.
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno != 0 ? errno : EIO;
    if (error == 0 && !temp_.empty() && ::fsync(::fileno(stream_)) != 0) error = errno;
    if (std::fclose(stream_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    stream_ = nullptr;
    if (error == 0 && !temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = errno;
        } else {
            temp_.clear();
            // The rename itself survives a crash only once the directory is on disk.
            const int dir = ::open(dir_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                (void)::fsync(dir);
                ::close(dir);
            }
        }
    }
    abandon();
    return error;
}

void output_file::abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}

}  // namespace dz
