// Where an export writes: a regular or absent file is written to a temporary file beside
// it (a symlink is followed to the file it names) with the old file's mode and group, made
// durable and renamed into place only when whole, so a failed export leaves the old file as
// it was; a FIFO, a device or a terminal is written in place. Standard output is taken as is.
#pragma once
#include <cstdio>
#include <string>

namespace dz {

class output_file {
public:
    output_file() = default;
    ~output_file() { abandon(); }
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // False with errno set when nothing could be opened.
    bool open(const std::string& path);
    std::FILE* stream() const { return stream_; }

    // Flushes and closes; a file written beside its target is synced and renamed over it.
    // 0, or the errno of the first failure (the temporary file is then removed).
    [[nodiscard]] int commit();
    // Closes and removes the temporary file, leaving the target as it was.
    void abandon();

    // The temporary file being written, "" when written in place (for tests).
    const std::string& temporary() const { return temp_; }

private:
    std::FILE* stream_ = nullptr;
    std::string target_;  // the file renamed over
    std::string temp_;
};

}  // namespace dz
