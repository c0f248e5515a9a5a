// A registry shared by the users of a group directory: the files the engine makes take the
// data file's own owner group and permission bits (never writable by others), a new data file
// the directory's group (group-writable only in a set-group-id, group-writable directory), a
// user who may only read opens for reading without making anything, and a file beside the
// registry that keeps this user from writing is named with its owner, never taken for a fault
// of the data. What a user must hear about is told on standard error once the program ends.
#pragma once
#include <sys/stat.h>

#include <string>

namespace dz::sqlite {

// The mode and group a create's data file takes in the directory of `data_path`.
struct create_shape {
    mode_t mode;
    long group;  // -1: the creator's own
};
create_shape shape_of_new_file(const std::string& data_path);
// Gives an open file that shape (a group this user is not in is kept as it was).
void give_shape(int fd, const create_shape& shape);

// Why this user may not read the data file (path and reason), or "" when it may.
std::string read_refusal(const std::string& data_path);

// What a read-write open of `data_path` (described by `data`) needs beside it: false when a
// file there keeps this user from writing, with `why` naming it and its owner; otherwise the
// write-ahead log and its index are made now, unless there, with the data file's group and
// bits, so that SQLite opens them as they are instead of making them under this user's.
bool prepare_companions(const std::string& data_path, const struct stat& data, std::string& why);
// After the open, the companions this user made are given the data file's group and bits
// (SQLite may have made them first).
void shape_companions(const std::string& data_path, const struct stat& data);

// Said on standard error once the program has ended (after its screen is gone), once:
// kept for the engine's exit_words, which gives it as a line ("" when there is none).
void tell_at_exit(const std::string& what);
std::string told_at_exit();
// The program has said it already (a tool, at once): nothing is told at exit.
void forget_told();

}  // namespace dz::sqlite
