// Record locks seen across processes: one byte per record id in a lock file beside the
// data file, taken with open-file-description locks, so each open of a file holds its
// own locks and the kernel drops them when the holder dies. Never the database file
// itself: SQLite's own locks on it would be lost by any extra open and close of ours.
#pragma once
#include <cstdint>
#include <string>

namespace dz {

class record_lock_file {
public:
    record_lock_file() = default;
    ~record_lock_file();
    record_lock_file(const record_lock_file&) = delete;
    record_lock_file& operator=(const record_lock_file&) = delete;

    // Opens (creating) the lock file, never through a symlink; false with errno set when
    // it cannot. A lock file made here gets the permission bits `mode` and the owner group
    // `group` (the data file's), so every user who may write the data file may lock its records.
    bool open(const std::string& path, unsigned mode, long group = -1);
    void close();
    // Identity of the lock file, so opens within one process can see each other.
    uint64_t device() const { return dev_; }
    uint64_t inode() const { return ino_; }

    // True when the lock on `id` was taken without waiting.
    bool try_lock(int64_t id);
    // Waits until the lock on `id` is taken, telling the wait hook when that takes half a
    // second (engine_wait.h): BS_OK, BS_RECORD_IN_USE when the hook asked to stop waiting,
    // BS_IO_ERROR on an unexpected error.
    int16_t wait_lock(int64_t id);
    void unlock(int64_t id);

    // Byte 0 (no record's): held shared by every open whose write waits for the database,
    // so a writer of a batch can see it and let that write go first.
    void announce_waiting(bool on);
    bool writer_waiting() const;

private:
    int fd_ = -1;
    uint64_t dev_ = 0, ino_ = 0;
};

// The lock file's name for a data file.
std::string lock_file_name(const std::string& data_path);

}  // namespace dz
